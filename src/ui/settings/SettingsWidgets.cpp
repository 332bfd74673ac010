/*
 * Supplies the look shared by the settings pages: contrast-checked text colours, small text
 * styles, dividers, link buttons and icons painted from code by name. It also implements three
 * small widgets: a two-colour status dot, a label that shortens long text in the middle, and a
 * titled value with up and down arrows. The widgets hold display state only; callers push new
 * state in through setters, and the arrow row reports clicks through a callback.
 */
#include "ui/settings/SettingsWidgets.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace pellix {

namespace settingsui {

QColor orange()
{
    return QColor(255, 149, 0);
}

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by its
// share of perceived brightness. The weights add up to 1, so black gives 0 and white gives 1.
// Alpha is ignored.
qreal relativeLuminance(const QColor &color)
{
    const auto channel = [](qreal value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

// The order of the arguments does not matter, since the lighter colour always goes on top. The
// 0.05 terms keep the divisor above zero: black and white give 1.05 / 0.05 = 21, and two equal
// colours give 1.
qreal contrastRatio(const QColor &first, const QColor &second)
{
    const qreal a = relativeLuminance(first);
    const qreal b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Takes the first colour that reaches the threshold, not the one with the most contrast, so the
// order of the fallbacks is an order of preference. For example, orange() on white reaches only
// about 2.2 and is passed over, while on black it reaches about 9.6 and is kept.
QColor readableOn(const QColor &background, const QColor &preferred, const QList<QColor> &fallbacks)
{
    constexpr qreal kSmallTextContrast = 4.5;
    if (contrastRatio(preferred, background) >= kSmallTextContrast)
        return preferred;
    for (const QColor &fallback : fallbacks) {
        if (contrastRatio(fallback, background) >= kSmallTextContrast)
            return fallback;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // One of the two always reaches 4.5: black does from a background luminance of 0.175 upwards,
    // white up to about 0.183, and these ranges overlap.
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

void setTextStyle(QWidget *widget, TextStyle style)
{
    QFont font = widget->font();
    // Scales from the application's default font, not the widget's own, so styling a widget twice
    // does not shrink it twice. The point size is -1 for a font set in pixels, hence the fallback
    // of 10, which gives 9 for a caption and 8.2 for the smaller style.
    const qreal base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10.0;
    font.setPointSizeF(base * (style == TextStyle::caption ? 0.9 : 0.82));
    widget->setFont(font);
}

QLabel *caption(const QString &text, TextStyle style, QWidget *parent, bool secondary)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text keeps characters such as "<" in the message from being read as markup.
    label->setTextFormat(Qt::PlainText);
    // Never squeezed below the height its wrapped lines need.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setTextStyle(label, style);
    if (secondary) {
        QPalette palette = label->palette();
        // WindowText is the role a QLabel draws its text with, so replacing it greys this label
        // alone.
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain frame line is drawn in WindowText, which would be as strong as the text; Mid makes
    // it fainter.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    line->setPalette(palette);
    return line;
}

// Draws in fractions of the size, so the shapes scale with it. The colour is baked into the
// pixels, so an icon has to be made again to change colour. An unknown name gives a null icon.
QIcon symbolIcon(const QString &name, const QColor &color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    // Twice the pixels at a ratio of 2 keeps the icon sharp on dense screens, while drawing still
    // uses coordinates from 0 to size: a size of 16 has 32 x 32 pixels behind it.
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, size / 12.0);
    painter.setPen(pen);
    const qreal s = size;
    const QRectF box(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
    if (name == u"gear"_s) {
        const QPointF centre = box.center();
        QPainterPath teeth;
        // Eight teeth, 45 degrees apart. They start at 0.28 of the size from the centre, just
        // where the ring of radius 0.27 is drawn over their inner ends.
        for (int i = 0; i < 8; ++i) {
            const qreal angle = i * std::numbers::pi / 4;
            const QPointF dir(std::cos(angle), std::sin(angle));
            teeth.moveTo(centre + dir * s * 0.28);
            teeth.lineTo(centre + dir * s * 0.44);
        }
        painter.setPen(QPen(color, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(teeth);
        painter.setPen(QPen(color, s * 0.09));
        painter.drawEllipse(centre, s * 0.27, s * 0.27);
        painter.drawEllipse(centre, s * 0.1, s * 0.1);
    } else if (name == u"puzzlepiece.extension"_s) {
        QPainterPath piece;
        piece.addRoundedRect(QRectF(s * 0.15, s * 0.3, s * 0.55, s * 0.55), s * 0.06, s * 0.06);
        piece.addEllipse(QPointF(s * 0.42, s * 0.27), s * 0.1, s * 0.1);
        piece.addEllipse(QPointF(s * 0.73, s * 0.58), s * 0.1, s * 0.1);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawPath(piece.simplified());
    } else if (name == u"info.circle"_s) {
        painter.drawEllipse(box);
        // With a round cap, a single point comes out as a disc as wide as the pen, which makes the
        // dot of the "i".
        painter.setPen(QPen(color, s * 0.1, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.7));
        painter.drawPoint(QPointF(s * 0.5, s * 0.3));
    } else if (name == u"externaldrive"_s) {
        painter.drawRoundedRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.42), s * 0.08, s * 0.08);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(s * 0.76, s * 0.51), s * 0.05, s * 0.05);
    } else if (name == u"doc.text"_s) {
        QPainterPath page;
        page.moveTo(s * 0.22, s * 0.08);
        page.lineTo(s * 0.6, s * 0.08);
        page.lineTo(s * 0.8, s * 0.28);
        page.lineTo(s * 0.8, s * 0.92);
        page.lineTo(s * 0.22, s * 0.92);
        page.closeSubpath();
        painter.drawPath(page);
        for (const qreal y : { 0.45, 0.6, 0.75 })
            painter.drawLine(QPointF(s * 0.34, s * y), QPointF(s * 0.68, s * y));
    } else if (name == u"keyboard"_s) {
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.24, s * 0.88, s * 0.52), s * 0.08, s * 0.08);
        painter.setPen(QPen(color, s * 0.07, Qt::SolidLine, Qt::RoundCap));
        // Two rows of six dots stand for the keys, from x = 0.2 to 0.2 + 5 * 0.12 = 0.8; the line
        // below them is the space bar.
        for (const qreal y : { 0.37, 0.5 }) {
            for (int key = 0; key < 6; ++key)
                painter.drawPoint(QPointF(s * (0.2 + key * 0.12), s * y));
        }
        painter.drawLine(QPointF(s * 0.3, s * 0.63), QPointF(s * 0.7, s * 0.63));
    } else if (name == u"trash"_s) {
        painter.drawLine(QPointF(s * 0.15, s * 0.25), QPointF(s * 0.85, s * 0.25));
        painter.drawLine(QPointF(s * 0.4, s * 0.12), QPointF(s * 0.6, s * 0.12));
        QPainterPath can;
        can.moveTo(s * 0.25, s * 0.25);
        can.lineTo(s * 0.3, s * 0.9);
        can.lineTo(s * 0.7, s * 0.9);
        can.lineTo(s * 0.75, s * 0.25);
        painter.drawPath(can);
    } else if (name == u"safari"_s) {
        painter.drawEllipse(box);
        QPainterPath needle;
        needle.moveTo(s * 0.68, s * 0.32);
        needle.lineTo(s * 0.55, s * 0.55);
        needle.lineTo(s * 0.32, s * 0.68);
        needle.lineTo(s * 0.45, s * 0.45);
        needle.closeSubpath();
        painter.setBrush(color);
        painter.drawPath(needle);
    } else if (name == u"envelope"_s) {
        painter.drawRoundedRect(QRectF(s * 0.08, s * 0.22, s * 0.84, s * 0.56), s * 0.05, s * 0.05);
        painter.drawPolyline(QPolygonF({ QPointF(s * 0.1, s * 0.25), QPointF(s * 0.5, s * 0.55),
            QPointF(s * 0.9, s * 0.25) }));
    } else if (name == u"hand.raised"_s) {
        painter.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap));
        // Four fingers at x = 0.3, 0.43, 0.56 and 0.69; the outer two start 0.08 lower, so they
        // look shorter.
        for (int finger = 0; finger < 4; ++finger) {
            const qreal x = s * (0.3 + finger * 0.13);
            painter.drawLine(QPointF(x, s * (0.15 + (finger == 0 || finger == 3 ? 0.08 : 0.0))), QPointF(x, s * 0.6));
        }
        painter.drawLine(QPointF(s * 0.17, s * 0.5), QPointF(s * 0.3, s * 0.68));
        // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock:
        // starting at 180 and spanning 180 gives the lower half of the ellipse, the palm.
        painter.drawArc(QRectF(s * 0.25, s * 0.45, s * 0.5, s * 0.45), 180 * 16, 180 * 16);
    } else if (name == u"arrow.uturn.backward"_s) {
        painter.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap));
        QPainterPath turn;
        turn.moveTo(s * 0.2, s * 0.35);
        turn.lineTo(s * 0.62, s * 0.35);
        // arcTo() takes whole degrees, unlike drawArc(). Starting at the top (90) and sweeping
        // -180 runs clockwise to the bottom at y = 0.75, where the lower line continues.
        turn.arcTo(QRectF(s * 0.45, s * 0.35, s * 0.4, s * 0.4), 90, -180);
        turn.lineTo(s * 0.4, s * 0.75);
        painter.drawPath(turn);
        painter.drawPolyline(QPolygonF({ QPointF(s * 0.35, s * 0.2), QPointF(s * 0.2, s * 0.35),
            QPointF(s * 0.35, s * 0.5) }));
    } else {
        return {};
    }
    // Painting ends before the icon takes its copy of the pixmap.
    painter.end();
    return QIcon(pixmap);
}

QAbstractButton *linkButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    // Inside a dialog, an auto-default button could be pressed by Return; a link should react only
    // when it is used itself.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // The Maximum policy stops a layout from stretching the button, so the empty space beside the
    // text is not clickable.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    button->setStyleSheet(u"QPushButton { border: none; padding: 0px; text-align: left; }"_s);
    QPalette palette = button->palette();
    // The style sheet names no text colour, so the palette's ButtonText still decides it.
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    setTextStyle(button, TextStyle::caption);
    return button;
}

} // namespace settingsui

StatusIndicator::StatusIndicator(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(12, 12);
}

void StatusIndicator::setGranted(bool granted)
{
    if (m_granted == granted)
        return;
    m_granted = granted;
    update();
}

void StatusIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the one-pixel outline, which is centred on the circle's edge,
    // is not cut off at the widget's border.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_granted ? QColor(52, 199, 89) : QColor(255, 59, 48));
    painter.drawEllipse(circle);
    QColor outline = palette().color(QPalette::WindowText);
    // A tenth of the text colour gives a faint rim on light and dark backgrounds alike.
    outline.setAlphaF(0.1);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}

SettingsElidedLabel::SettingsElidedLabel(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsElidedLabel::setText(const QString &text)
{
    m_text = text;
    // The size hint depends on the text, so the layout has to ask for it again; update() alone
    // would only repaint.
    updateGeometry();
    update();
}

QString SettingsElidedLabel::displayedText() const
{
    // Worked out from the current width on each call, so a resize needs no handling of its own.
    // Cutting in the middle keeps both ends of the text visible.
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, contentsRect().width());
}

QSize SettingsElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize SettingsElidedLabel::minimumSizeHint() const
{
    // Far narrower than the full text on purpose: the layout may squeeze the label, and the text
    // is shortened to fit, instead of a long text forcing the window wider.
    return QSize(fontMetrics().horizontalAdvance(u"…"_s) * 3, fontMetrics().height());
}

void SettingsElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, displayedText());
}

// The row knows neither the value nor its limits. A click passes +1 or -1 to onStep, and the owner
// works out the new value and shows it with setValueText(). onStep must hold a callable, since
// calling an empty std::function throws.
StepperRow::StepperRow(const QString &title, std::function<void(int direction)> onStep, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(title, this));
    row->addStretch(1);

    m_value = new QLabel(this);
    // Digits of equal width keep the number from shifting sideways as it changes.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF());
    m_value->setFont(digits);
    // Room for the widest value, so a row shown later never clips its text.
    m_value->setMinimumWidth(QFontMetrics(digits).horizontalAdvance(u"30000 ms"_s));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = m_value->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    m_value->setPalette(palette);
    row->addWidget(m_value);

    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton *button : { m_up, m_down }) {
        // With no spacing between them, the two arrows make a block 22 pixels high.
        button->setFixedSize(18, 11);
        button->setAutoRaise(true);
        // The arrows are Tab stops; an outline shows which one Space will press.
        button->setStyleSheet(u"QToolButton { border: 1px solid transparent; border-radius: 3px; }"
                              "QToolButton:focus { border-color: palette(highlight); }"_s);
        arrows->addWidget(button);
    }
    row->addLayout(arrows);

    // Each connection keeps its own copy of the callback, so whatever onStep refers to must live
    // as long as the row can be clicked.
    connect(m_up, &QToolButton::clicked, this, [onStep] { onStep(+1); });
    connect(m_down, &QToolButton::clicked, this, [onStep] { onStep(-1); });
}

void StepperRow::setValueText(const QString &text)
{
    m_value->setText(text);
}

QString StepperRow::valueText() const
{
    return m_value->text();
}

} // namespace pellix
