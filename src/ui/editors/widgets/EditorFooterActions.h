#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace pellix {

class AppActionRegistry;
class HintTargetModifier;
class ShortcutActionButton;

/// The last line of an editor card: an optional status button, then Close and the submit button,
/// each showing the key of the UI action that does the same (read from the catalogue) and Close
/// and submit reachable in hint mode. One row with the buttons at the trailing edge when it fits,
/// else a column at the trailing edge.
///
/// The submit hint target runs `onConfirm` whether the button is enabled or not: the card's owner
/// checks the draft again before it commits.
class EditorFooterActions : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSpacing = 8;
    static constexpr int kTopPadding = 4;
    static constexpr int kHintPriority = 30;

    struct Options
    {
        QString cancelHintID;
        QString confirmHintID;
        QString submitTitle;
        bool isValid = false;
        /// Shown only when the key label, the title and the action are all there.
        std::optional<QString> statusKeyLabel;
        std::optional<QString> statusTitle;
        std::optional<QColor> statusColor;
        std::function<void()> onStatusAction;
        std::function<void()> onCancel;
        std::function<void()> onConfirm;
    };

    EditorFooterActions(AppActionRegistry &registry, Options options, QWidget *parent = nullptr);
    ~EditorFooterActions() override;

    void setValid(bool valid);
    bool isValid() const { return m_options.isValid; }
    void setSubmitTitle(const QString &title);
    /// The status button's title and colour; nothing without a status button.
    void setStatus(const QString &title, const QColor &color);

    /// Null while the status button is not shown.
    ShortcutActionButton *statusButton() const { return m_statusButton; }
    ShortcutActionButton *cancelButton() const { return m_cancelButton; }
    ShortcutActionButton *confirmButton() const { return m_confirmButton; }
    /// Whether the buttons stand in one row at the current width.
    bool isHorizontal() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QList<ShortcutActionButton *> buttons() const;
    int horizontalWidth() const;
    void applyKeyLabels();
    void arrange();
    void remakeConfirmHint();

    QPointer<AppActionRegistry> m_registry;
    Options m_options;
    ShortcutActionButton *m_statusButton = nullptr;
    ShortcutActionButton *m_cancelButton = nullptr;
    ShortcutActionButton *m_confirmButton = nullptr;
    QPointer<HintTargetModifier> m_cancelHint;
    QPointer<HintTargetModifier> m_confirmHint;
};

} // namespace pellix
