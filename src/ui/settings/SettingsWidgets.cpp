#include "ui/settings/SettingsWidgets.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace pellix {

namespace settingsui {

QColor orange()
{
    return QColor(255, 149, 0);
}

void setTextStyle(QWidget *widget, TextStyle style)
{
    QFont font = widget->font();
    const qreal base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10.0;
    font.setPointSizeF(base * (style == TextStyle::caption ? 0.9 : 0.82));
    widget->setFont(font);
}

QLabel *caption(const QString &text, TextStyle style, QWidget *parent, bool secondary)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // Never squeezed below the height its wrapped lines need.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setTextStyle(label, style);
    if (secondary) {
        QPalette palette = label->palette();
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
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    line->setPalette(palette);
    return line;
}

QIcon symbolIcon(const QString &name, const QColor &color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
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
    } else {
        return {};
    }
    painter.end();
    return QIcon(pixmap);
}

QAbstractButton *linkButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    button->setStyleSheet(u"QPushButton { border: none; padding: 0px; text-align: left; }"_s);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    setTextStyle(button, TextStyle::caption);
    return button;
}

} // namespace settingsui

ElidedLabel::ElidedLabel(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

QString ElidedLabel::displayedText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(u"…"_s) * 3, fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, displayedText());
}

StepperRow::StepperRow(const QString &title, std::function<void(int direction)> onStep, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(title, this));
    row->addStretch(1);

    m_value = new QLabel(this);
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
        button->setFixedSize(18, 11);
        button->setAutoRaise(true);
        arrows->addWidget(button);
    }
    row->addLayout(arrows);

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
