#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>

#include <optional>

class QVariantAnimation;

namespace pellix {

/// A button for a UI action that shows the key triggering it as a key cap, "[E]", followed by its
/// title while expanded. Colours: the override when set, else red for a destructive button, the
/// accent colour for a prominent one and the secondary colour otherwise. Expanding and collapsing
/// animate for 0.12 s (0.3 s in demonstration mode) while the button is on screen; the action is
/// the `clicked` signal.
class ShortcutActionButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(qreal expansion READ expansion WRITE setExpansion)

public:
    enum class Role {
        none,
        /// Destroys data: the button is red.
        destructive,
    };

    static constexpr int kMinimumSide = 28;
    static constexpr int kExpandedInset = 8;
    static constexpr int kSpacing = 5;
    static constexpr int kCornerRadius = 4;

    explicit ShortcutActionButton(QWidget *parent = nullptr);
    ShortcutActionButton(const QString &keyLabel, const QString &title, QWidget *parent = nullptr);
    ~ShortcutActionButton() override;

    QString keyLabel() const { return m_keyLabel; }
    void setKeyLabel(const QString &keyLabel);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    Role role() const { return m_role; }
    void setRole(Role role);
    bool isProminent() const { return m_isProminent; }
    void setProminent(bool prominent);
    std::optional<QColor> foregroundColorOverride() const { return m_foregroundColorOverride; }
    void setForegroundColorOverride(const std::optional<QColor> &color);
    /// The tooltip, shown as plain text even when it looks like markup.
    QString helpTitle() const { return m_helpTitle; }
    void setHelpTitle(const QString &helpTitle);

    /// Whether the key cap is drawn; a card hides it while the key would type text instead.
    bool isKeyCapShown() const { return m_isKeyCapShown; }
    void setKeyCapShown(bool shown);
    /// The key cap as printed: "[" + key label + "]", or nothing while it is hidden.
    QString keyCapText() const;
    /// The colour of the key cap and the title.
    QColor foregroundColor() const;
    /// The title as it fits beside the key cap now; empty while collapsed.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static QFont keyCapFont();
    static QFont titleFont();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal expansion() const { return m_expansion; }
    void setExpansion(qreal expansion);
    void contentChanged();

    QString m_keyLabel;
    QString m_title;
    bool m_isExpanded = false;
    bool m_isKeyCapShown = true;
    Role m_role = Role::none;
    bool m_isProminent = false;
    std::optional<QColor> m_foregroundColorOverride;
    QString m_helpTitle;
    /// 0 collapsed, 1 expanded; between while the change animates.
    qreal m_expansion = 0;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace pellix
