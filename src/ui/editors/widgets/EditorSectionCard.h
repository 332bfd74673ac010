#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace pellix {

class EditorCardHelpIcon;

/// One titled section of an editor card: a title line (title, optional help icon, a flexible space
/// and an optional trailing control) over the content, on a rounded control-coloured card.
class EditorSectionCard : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPadding = 12;
    static constexpr qreal kCornerRadius = 10;

    explicit EditorSectionCard(const QString &title, QWidget *parent = nullptr);

    /// Adds the help icon, or changes the text of the one there is.
    void setHelpText(const QString &helpText);
    void setTrailingControl(QWidget *control);
    /// Leading aligned, spacing 8.
    QVBoxLayout *contentLayout() const { return m_content; }
    EditorCardHelpIcon *helpIcon() const { return m_helpIcon; }
    QLabel *titleLabel() const { return m_title; }
    /// Tinted with the accent colour instead of the control background (the block has the keyboard).
    bool isHighlighted() const { return m_isHighlighted; }
    void setHighlighted(bool highlighted);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QHBoxLayout *m_titleLine = nullptr;
    QVBoxLayout *m_content = nullptr;
    EditorCardHelpIcon *m_helpIcon = nullptr;
    bool m_isHighlighted = false;
};

/// A labelled on/off switch.
class EditorSwitch : public QWidget
{
    Q_OBJECT

public:
    explicit EditorSwitch(const QString &text, QWidget *parent = nullptr);

    bool isChecked() const { return m_checked; }
    /// Changes the state without emitting `toggled`.
    void setChecked(bool checked);
    const QString &text() const { return m_text; }
    /// A click: flips the state and reports it.
    void toggle();

    QSize sizeHint() const override;

Q_SIGNALS:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_text;
    bool m_checked = false;
};

} // namespace pellix
