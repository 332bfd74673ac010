/*
 * Stacks the list screen under a transparent strip that shows the last trigger message and the
 * current debug tokens. Signals from the hotkey manager and the registry lead to syncStrip, which
 * copies the state into the strip; the strip then works out its capsule positions afresh on each
 * paint. The view also sets the registry's keyboard scope when its window becomes the key window.
 */
#include "app/ContentView.h"

#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/WindowKeyObserver.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pellix {

namespace {

constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 4;
constexpr int kLineSpacing = 6;
constexpr int kChipSpacing = 8;
constexpr int kBottomPadding = 12;

QFont messageFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

QFont chipFont(const QFont &base)
{
    QFont font = base;
    font.setFamilies({ QStringLiteral("monospace") });
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize capsuleSize(const QFontMetrics &metrics, const QString &text)
{
    // Padding goes on both sides: text 40 wide and 15 high gives a capsule of 56 by 23.
    return { metrics.horizontalAdvance(text) + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding };
}

} // namespace

DebugStrip::DebugStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("main.debugStrip"));
    // The strip covers the whole view, so without this it would take the clicks meant for the list
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves the area around the capsules unpainted, so the list stays visible there.
    setAttribute(Qt::WA_NoSystemBackground);
}

void DebugStrip::setMessage(const std::optional<QString> &message)
{
    m_message = message;
    update();
}

void DebugStrip::setTokens(const QStringList &tokens)
{
    m_tokens = tokens;
    update();
}

// Lays out from the bottom up, but returns the message's rectangle first, if there is one, then
// one per token in order. paintEvent matches rectangles to texts by that order, so the two must
// change together.
QList<QRect> DebugStrip::capsuleRects() const
{
    QList<QRect> rects;
    int bottom = height() - kBottomPadding;
    if (!m_tokens.isEmpty()) {
        const QFontMetrics metrics(chipFont(font()));
        QList<QSize> sizes;
        int total = 0;
        for (const QString &token : m_tokens) {
            sizes.append(capsuleSize(metrics, token));
            total += sizes.last().width();
        }
        // There is one gap fewer than there are chips. In a width of 400, chips of 60 and 40 make
        // 108, so the first starts at 146 and the second at 214.
        total += kChipSpacing * (static_cast<int>(sizes.size()) - 1);
        int x = (width() - total) / 2;
        // All chips share one font and so one height; the first stands for the row.
        const int rowHeight = sizes.first().height();
        QList<QRect> chips;
        for (const QSize &size : sizes) {
            chips.append(QRect(QPoint(x, bottom - rowHeight), size));
            x += size.width() + kChipSpacing;
        }
        // Lifts the message above the chips: at a height of 300 with chips 23 high, the row spans
        // 265 to 288 and the message ends at 259. Without tokens the message takes the bottom
        // place itself.
        bottom -= rowHeight + kLineSpacing;
        rects = chips;
    }
    if (m_message) {
        const QSize size = capsuleSize(QFontMetrics(messageFont(font())), *m_message);
        rects.prepend(QRect(QPoint((width() - size.width()) / 2, bottom - size.height()), size));
    }
    return rects;
}

void DebugStrip::paintEvent(QPaintEvent *)
{
    const QList<QRect> rects = capsuleRects();
    if (rects.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A thin translucent material: the window colour, mostly opaque, over the list.
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.85);
    const QColor border = palette().color(QPalette::Mid);
    qsizetype index = 0;
    const auto drawCapsule = [&](const QRect &rect, const QString &text, const QFont &font) {
        QPainterPath path;
        // The half-pixel inset keeps the outline inside the rectangle, and a radius of half the
        // height makes the ends fully round.
        path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2.0, rect.height() / 2.0);
        painter.fillPath(path, material);
        painter.setPen(QPen(border, 0.5));
        painter.drawPath(path);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect, Qt::AlignCenter, text);
    };
    // Uses up the first rectangle only when there is a message, so index then points at the first
    // chip in either case.
    if (m_message)
        drawCapsule(rects.at(index++), *m_message, messageFont(font()));
    for (const QString &token : m_tokens)
        drawCapsule(rects.at(index++), token, chipFont(font()));
}

ContentView::ContentView(
    HotkeyManager &hotkeyManager, AppActionRegistry &registry, QWidget *listScreen, MainExecutor *executor, QWidget *parent)
    : QWidget(parent)
    , m_hotkeyManager(&hotkeyManager)
    , m_registry(&registry)
    , m_listScreen(listScreen)
{
    setObjectName(QStringLiteral("main.content"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (listScreen)
        stack->addWidget(listScreen, 1);
    else
        stack->addStretch(1);

    // Kept out of the layout so that it can overlap the list; its geometry therefore has to be set
    // here and again on each resize.
    m_strip = new DebugStrip(this);
    m_strip->setGeometry(rect());
    connect(&registry, &AppActionRegistry::isDebugUIVisibleChanged, this, &ContentView::syncStrip);
    connect(&hotkeyManager, &HotkeyManager::lastTriggerInfoChanged, this, &ContentView::syncStrip);
    connect(&hotkeyManager, &HotkeyManager::debugTokensChanged, this, &ContentView::syncStrip);
    // The signals report only later changes, so the state that already exists is copied once here.
    syncStrip();

    new WindowKeyObserver(this, [this] { handleWindowBecameKey(); }, executor);
}

void ContentView::handleWindowBecameKey()
{
    // An active config editor scope is left alone, so returning to this window does not take the
    // keyboard away from it.
    if (!m_registry || m_registry->currentScope() == AppKeyboardScope::configEditor)
        return;
    // The scope is worked out again from whether the inline editor is showing, so focus returns to
    // that editor if it was left open.
    m_registry->setCurrentScope(
        m_registry->isInlineEditorPresented() ? AppKeyboardScope::inlineEditor : AppKeyboardScope::mainList);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_strip->setGeometry(rect());
}

void ContentView::syncStrip()
{
    if (!m_registry || !m_hotkeyManager)
        return;
    // Message and tokens are copied even while the strip is hidden, so it is up to date as soon as
    // it is shown.
    m_strip->setMessage(m_hotkeyManager->lastTriggerInfo());
    m_strip->setTokens(m_hotkeyManager->debugTokens());
    m_strip->setVisible(m_registry->isDebugUIVisible());
    // Keeps the strip above the list screen, its sibling, which would otherwise cover it if it had
    // been raised in the meantime.
    m_strip->raise();
}

} // namespace pellix
