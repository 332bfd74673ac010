#pragma once

#include <QColor>
#include <QList>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QFrame;
class QToolButton;

namespace pellix {

/// Small building blocks shared by the settings sections.
namespace settingsui {

/// The system orange of captions and the storage card.
QColor orange();
/// The WCAG contrast ratio of two opaque colours, from 1 (same luminance) to 21 (black on white).
qreal contrastRatio(const QColor &first, const QColor &second);
/// The first of `preferred`, then `fallbacks`, that reads on `background` (4.5:1, the ratio for
/// small text); else black or white, whichever reads better.
QColor readableOn(const QColor &background, const QColor &preferred, const QList<QColor> &fallbacks = {});

enum class TextStyle {
    /// Smaller than the body text.
    caption,
    /// Smaller still.
    caption2,
};

/// A wrapped caption; `secondary` uses the palette's placeholder colour.
QLabel *caption(const QString &text, TextStyle style, QWidget *parent, bool secondary = true);
void setTextStyle(QWidget *widget, TextStyle style);
QFrame *divider(QWidget *parent);

/// Glyphs drawn in code, since no icon theme is guaranteed: "gear", "puzzlepiece.extension",
/// "info.circle", "externaldrive", "doc.text", "keyboard", "trash", "safari", "envelope",
/// "hand.raised", "arrow.uturn.backward". Unknown names give an empty icon.
QIcon symbolIcon(const QString &name, const QColor &color, int size = 16);

/// A push button drawn as a link (flat, link colour, pointing-hand cursor).
QAbstractButton *linkButton(const QString &title, QWidget *parent);

} // namespace settingsui

/// A 12-point dot, green when granted and red otherwise, with a faint outline.
class StatusIndicator final : public QWidget
{
    Q_OBJECT

public:
    explicit StatusIndicator(QWidget *parent = nullptr);

    bool isGranted() const { return m_granted; }
    void setGranted(bool granted);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_granted = false;
};

/// One line of text elided in the middle to the width it gets; the tooltip holds the full text.
class SettingsElidedLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

/// A stepper row: the title, flexible space, the value text in secondary monospaced digits, and
/// up/down arrows. The arrows call `onStep` with +1 or -1; the owner writes and then calls
/// `setValueText` with the value to show.
class StepperRow final : public QWidget
{
    Q_OBJECT

public:
    StepperRow(const QString &title, std::function<void(int direction)> onStep, QWidget *parent = nullptr);

    void setValueText(const QString &text);
    QString valueText() const;
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

private:
    QLabel *m_value = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
};

} // namespace pellix
