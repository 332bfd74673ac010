#include "navigation/widgets/ConfirmationModalSurface.h"

#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/OverlayPainting.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellix {

using namespace Qt::StringLiterals;
using namespace overlaypainting;

namespace {

constexpr int kIconSize = 22;

class ModalPanel final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        drawPanel(painter, rect(), 20, *this);
    }
};

/// A warning triangle or a question-mark circle, drawn in code: no icon theme is guaranteed.
class ModalIcon final : public QWidget
{
public:
    explicit ModalIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kIconSize, kIconSize);
    }

    bool isWarning = false;
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        if (isWarning) {
            shape.moveTo(box.center().x(), box.top());
            shape.lineTo(box.right(), box.bottom());
            shape.lineTo(box.left(), box.bottom());
            shape.closeSubpath();
        } else {
            shape.addEllipse(box);
        }
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(shape);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(kIconSize * 6 / 10);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QRectF textBox = isWarning ? box.adjusted(0, box.height() * 0.25, 0, 0) : box;
        painter.drawText(textBox, Qt::AlignCenter, isWarning ? u"!"_s : u"?"_s);
    }
};

QFont scaledFont(qreal pointSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

/// The text with a break opportunity (a zero-width space) between the characters of every word too
/// wide for `width`: a label wraps only between words, so such a word, a long item name, was cut at
/// the panel's edge with its end unseen.
QString breakingLongWords(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= width) {
            result += word;
        } else {
            for (qsizetype at = 0; at < word.size(); ++at) {
                result += word.at(at);
                const bool surrogatePair = word.at(at).isHighSurrogate();
                if (at + 1 < word.size() && !surrogatePair)
                    result += QChar(0x200B);
            }
        }
        while (end < text.size() && text.at(end).isSpace())
            result += text.at(end++);
        start = end;
    }
    return result;
}

} // namespace

ConfirmationModalSurface::ConfirmationModalSurface(
    AppActionRegistry &registry, const ConfirmationRequest &request, QWidget *parent)
    : QWidget(parent)
    , m_registry(&registry)
{
    setObjectName(u"ConfirmationModalSurface"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);

    m_panel = new ModalPanel(this);
    m_panel->setFixedWidth(kPanelWidth);
    addShadow(*m_panel, 0.2, 30, 14);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *messageRow = new QHBoxLayout;
    messageRow->setSpacing(12);
    m_icon = new ModalIcon(m_panel);
    messageRow->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = new QLabel(m_panel);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(scaledFont(15, QFont::DemiBold));
    m_message = new QLabel(m_panel);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(scaledFont(13, QFont::Normal));
    QPalette secondary = m_message->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_message->setPalette(secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    messageRow->addLayout(texts, 1);
    column->addLayout(messageRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new QPushButton(m_panel);
    m_confirm = new QPushButton(m_panel);
    // The key router answers return and escape; a default button would fire before it.
    for (QPushButton *button : { m_cancel, m_confirm }) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
    }
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] { perform(false); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { perform(true); });
    setRequest(request);
}

void ConfirmationModalSurface::setRequest(const ConfirmationRequest &request)
{
    m_request = request;
    // The texts' column: the panel less its padding, the icon and the row's spacing.
    const int textWidth = kPanelWidth - 2 * 24 - kIconSize - 12;
    m_title->setText(breakingLongWords(request.title, m_title->font(), textWidth));
    m_title->setAccessibleName(request.title);
    m_message->setText(breakingLongWords(request.message, m_message->font(), textWidth));
    m_message->setAccessibleName(request.message);
    m_message->setVisible(!request.message.isEmpty());
    m_cancel->setText(request.cancelTitle);
    m_confirm->setText(request.confirmTitle);
    auto *icon = static_cast<ModalIcon *>(m_icon);
    icon->isWarning = request.confirmIsDestructive;
    icon->color = iconColor();
    icon->update();
    const QColor fill = confirmColor();
    m_confirm->setStyleSheet(u"QPushButton { background-color: %1; color: white; border: none; border-radius: 6px;"
                             " padding: 4px 14px; } QPushButton:pressed { background-color: %2; }"_s.arg(
                                 fill.name(), fill.darker(120).name()));
    layoutPanel();
}

bool ConfirmationModalSurface::shows(const ConfirmationRequest &request) const
{
    return m_request.id == request.id && m_request.title == request.title && m_request.message == request.message
        && m_request.confirmTitle == request.confirmTitle && m_request.cancelTitle == request.cancelTitle
        && m_request.confirmIsDestructive == request.confirmIsDestructive;
}

QColor ConfirmationModalSurface::iconColor() const
{
    return m_request.confirmIsDestructive ? kOrange : palette().color(QPalette::Highlight);
}

QColor ConfirmationModalSurface::confirmColor() const
{
    return m_request.confirmIsDestructive ? kRed : palette().color(QPalette::Highlight);
}

void ConfirmationModalSurface::perform(bool confirm)
{
    // The registry clears the request (which removes this surface) before running its action.
    if (m_registry)
        m_registry->perform(confirm ? AppActionID::confirm : AppActionID::cancel);
}

void ConfirmationModalSurface::layoutPanel()
{
    m_panel->layout()->activate();
    const int height
        = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(kPanelWidth) : m_panel->sizeHint().height();
    m_panel->setFixedHeight(std::max(height, m_panel->minimumSizeHint().height()));
    m_panel->move((width() - kPanelWidth) / 2, (this->height() - m_panel->height()) / 2);
}

void ConfirmationModalSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(Qt::black, 0.35));
}

void ConfirmationModalSurface::keyPressEvent(QKeyEvent *event)
{
    // Reached only when the key router is not running; it takes these keys first otherwise.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Escape)
            return perform(false);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            return perform(true);
    }
    QWidget::keyPressEvent(event);
}

void ConfirmationModalSurface::mousePressEvent(QMouseEvent *event)
{
    // A click beside the panel neither cancels nor confirms, and reaches nothing beneath.
    event->accept();
}

void ConfirmationModalSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

} // namespace pellix
