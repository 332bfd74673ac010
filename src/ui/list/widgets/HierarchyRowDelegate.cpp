/*
 * Draws one row of the hierarchy list and answers tooltip requests over it. Painting and hit
 * testing both derive their rectangles from the same pure layout function, so the pause mark
 * reacts where it is drawn. Row content comes from the row model by row number, while the two
 * callbacks supply the highlight strength and the hint input. One chip widget and one badge widget
 * are shared by all rows: paint loads them with a row's data, sizes them and only then has them
 * drawn, the chips by way of a pixmap cache.
 */
#include "ui/list/widgets/HierarchyRowDelegate.h"

#include "ui/editors/widgets/EditorStyle.h"
#include "ui/editors/widgets/ShortcutRowHintBadge.h"
#include "ui/editors/widgets/TokenSequenceView.h"
#include "ui/list/HierarchyRowPresentation.h"
#include "ui/list/widgets/ConfigListRowModel.h"
#include "ui/list/widgets/ListSymbols.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// Paints a part of the row as the widget that shows it elsewhere paints itself (its own painter
/// starts without antialiasing and is clipped to the widget), at `at`. Rendering the widget itself
/// cost a paint event and a painter per part and row: most of a repaint of the list.
template <typename Draw> void drawInRow(QPainter &painter, QPoint at, QSize size, Draw draw)
{
    painter.save();
    // Translating first makes the part's top left the origin, so the clip below can start at (0,
    // 0). Intersecting keeps whatever clip the painter already had, so a part cannot draw outside
    // the area being repainted.
    painter.translate(at);
    painter.setClipRect(QRect(QPoint(), size), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    draw(painter);
    painter.restore();
}

} // namespace

// Works inwards from both ends: `x` advances from the left edge past each part, `textRight`
// retreats from the right edge, and the text gets what lies between. Parts a row lacks keep their
// default empty rectangle, which paint tests before drawing the key path and the pause mark.
HierarchyRowLayout HierarchyRowLayout::make(const QRectF &row, int depth, bool hasItem, bool isDisabled)
{
    HierarchyRowLayout layout;
    const qreal centreY = row.center().y();
    qreal x = row.left();
    layout.hintColumn = QRectF(x, row.top(), kHintColumnWidth, row.height());
    x += kHintColumnWidth + kSpacing;
    // The extra gap comes once, not per level: for a row starting at 0 the icon sits at 64 at
    // depth 0, at 96 at depth 1 and at 116 at depth 2.
    if (depth > 0) {
        layout.indentation = QRectF(x, row.top(), depth * kIndentPerLevel, row.height());
        x += layout.indentation.width() + kSpacing;
    }
    layout.icon = QRectF(x, centreY - kIconSide / 2, kIconSide, kIconSide);
    x += kIconSide + kSpacing;

    layout.actionColumn = QRectF(row.right() - kActionColumnWidth, row.top(), kActionColumnWidth, row.height());
    qreal textRight = layout.actionColumn.left() - kSpacing;
    if (hasItem) {
        // The key path takes what the title leaves, between its minimum and maximum width.
        const qreal pause = isDisabled ? kPauseSide + 6 : 0;
        const qreal room = textRight - x - kSpacing - pause;
        // For an enabled item at depth 0 in a row 900 wide, `x` is 92 and `textRight` 720, so the
        // room is 616 and the key path gets 308. At 600 wide the room is 316, and its half, 158,
        // is raised to 220.
        const qreal width = std::clamp(room / 2, kKeyPathMinimumWidth, kKeyPathMaximumWidth);
        const qreal left = textRight - pause - width;
        layout.keyPath = QRectF(left, row.top(), width, row.height());
        if (isDisabled)
            layout.pauseMark = QRectF(textRight - kPauseSide, centreY - kPauseSide / 2, kPauseSide, kPauseSide);
        textRight = left - kSpacing;
    }
    // The key path's minimum can use up the space in a narrow or deeply nested row; the text then
    // gets width 0, not a negative one.
    layout.text = QRectF(x, row.top(), std::max<qreal>(0, textRight - x), row.height());
    return layout;
}

// `rows` is held by reference and must outlive the delegate. Either callback may be empty, and
// paint then falls back to plain selection and to no hint input.
HierarchyRowDelegate::HierarchyRowDelegate(const ConfigListRowModel &rows,
    std::function<qreal(int row, bool isActive)> emphasis, std::function<std::pair<QString, bool>()> rowHintState,
    QObject *parent)
    : QAbstractItemDelegate(parent)
    , m_rows(rows)
    , m_emphasis(std::move(emphasis))
    , m_rowHintState(std::move(rowHintState))
    , m_tokens(std::make_unique<TokenSequenceView>())
    , m_badge(std::make_unique<ShortcutRowHintBadge>())
{
    // Both widgets have no parent, so showing one would open a window of its own; the attribute
    // keeps them off the screen.
    m_tokens->setAttribute(Qt::WA_DontShowOnScreen);
    m_badge->setAttribute(Qt::WA_DontShowOnScreen);
}

// Defined here because the header only forward-declares the two widget types, and
// `std::unique_ptr` needs them complete to delete them.
HierarchyRowDelegate::~HierarchyRowDelegate() = default;

QSize HierarchyRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Comes to 420 by 40: the two fixed columns plus 200 for everything between them.
    return { int(HierarchyRowLayout::kHintColumnWidth + HierarchyRowLayout::kActionColumnWidth + 200),
        HierarchyRowLayout::kRowHeight };
}

void HierarchyRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.rowCount())
        return;
    const int row = index.row();
    const FlatNode &flat = m_rows.node(row);
    const HierarchyNode &node = flat.node;
    const QPalette &palette = option.palette;
    const bool isSelected = option.state.testFlag(QStyle::State_Selected);

    const QRectF rect(option.rect);
    const bool isDisabled = node.item && !node.item->isEnabled;
    const HierarchyRowLayout layout = HierarchyRowLayout::make(rect, flat.depth, node.item.has_value(), isDisabled);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF shape = rect.adjusted(2, 1, -2, -1);
    // 1 once the row looks selected (or hovered); the change to and from it animates.
    const qreal emphasis = m_emphasis ? m_emphasis(row, isSelected) : (isSelected ? 1.0 : 0.0);
    // The selection state picks the look and `emphasis` only its opacity, so a row that is no
    // longer selected but still has some emphasis fades in the neutral hover fill. The inner save
    // and restore keep that opacity off the icon and text.
    if (emphasis > 0) {
        painter->save();
        painter->setOpacity(emphasis);
        painter->setPen(Qt::NoPen);
        if (isSelected) {
            painter->setBrush(EditorStyle::withOpacity(EditorStyle::accent(palette), 0.12));
            painter->drawRoundedRect(shape, 8, 8);
            painter->setPen(QPen(EditorStyle::withOpacity(EditorStyle::accent(palette), 0.5), 1));
            painter->setBrush(Qt::NoBrush);
            // Half a unit inwards, the one-unit outline lies wholly inside the filled shape
            // instead of straddling its edge.
            painter->drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            // With an inset of 56 and a width of 4, the stripe falls in the gap between the hint
            // column, which ends at 52, and the next part at 64.
            const QRectF stripe(rect.left() + HierarchyRowLayout::kSelectionStripeLeadingInset, rect.top() + 6, 4,
                rect.height() - 12);
            painter->setPen(Qt::NoPen);
            painter->setBrush(EditorStyle::accent(palette));
            painter->drawRoundedRect(stripe, 2, 2);
        } else {
            painter->setBrush(EditorStyle::withOpacity(palette.color(QPalette::WindowText), 0.05));
            painter->drawRoundedRect(shape, 8, 8);
        }
        painter->restore();
    }

    if (const std::optional<ShortcutRowHintBinding> binding = m_rows.rowHintBinding(row)) {
        const auto [input, isActive] = m_rowHintState ? m_rowHintState() : std::pair<QString, bool> {};
        // The badge still holds the previous row's state, so palette, binding and input are all
        // set before its size is asked for.
        m_badge->setPalette(palette);
        m_badge->setBinding(*binding);
        m_badge->setInput(input, isActive);
        const QSize size = m_badge->sizeHint();
        m_badge->resize(std::min(size.width(), int(layout.hintColumn.width())), size.height());
        const QPoint at(int(layout.hintColumn.left()), int(layout.hintColumn.center().y() - size.height() / 2.0));
        drawInRow(*painter, at, m_badge->size(), [this](QPainter &into) { m_badge->draw(into); });
    }

    const HierarchyRowKind kind = hierarchyRowKind(node);
    const QColor foreground = palette.color(QPalette::Text);
    const QColor secondary = EditorStyle::secondary(palette);
    listsymbols::drawRowIcon(
        *painter, kind, layout.icon, kind == HierarchyRowKind::intermediateGroup ? secondary : foreground);

    const QString title = m_rows.title(row);
    const std::optional<QString> subtitle = m_rows.subtitle(row);
    const QFont titleFont = option.font;
    const QFont subtitleFont = EditorStyle::caption();
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    // An empty subtitle counts as none, so the title is centred alone. With heights of 17 and 14
    // the block is 33 high and starts 3.5 below the top of a 40-high row.
    const bool hasSubtitle = subtitle && !subtitle->isEmpty();
    const qreal textHeight = titleMetrics.height() + (hasSubtitle ? 2 + subtitleMetrics.height() : 0);
    qreal y = layout.text.center().y() - textHeight / 2;
    painter->setFont(titleFont);
    painter->setPen(foreground);
    painter->drawText(QRectF(layout.text.left(), y, layout.text.width(), titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(title, Qt::ElideRight, layout.text.width()));
    if (hasSubtitle) {
        y += titleMetrics.height() + 2;
        painter->setFont(subtitleFont);
        painter->setPen(secondary);
        painter->drawText(QRectF(layout.text.left(), y, layout.text.width(), subtitleMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            subtitleMetrics.elidedText(*subtitle, Qt::ElideRight, layout.text.width()));
    }

    if (node.item && !layout.keyPath.isEmpty()) {
        m_tokens->setPalette(palette);
        m_tokens->setTokens(node.item->keys);
        const QSize size = m_tokens->sizeHint();
        // The size has to be final before `keyPathPixmap` runs, since it goes into both the cache
        // key and the pixmap. Chips wider than the key path are cut off at its width.
        m_tokens->resize(std::min(size.width(), int(layout.keyPath.width())), size.height());
        const QPoint at(int(layout.keyPath.left()), int(layout.keyPath.center().y() - size.height() / 2.0));
        painter->drawPixmap(at, keyPathPixmap(palette, painter->device()->devicePixelRatio()));
    }
    if (!layout.pauseMark.isEmpty())
        listsymbols::draw(*painter, listsymbols::Symbol::pauseCircle, layout.pauseMark, secondary);
    painter->restore();
}

// Takes tokens and size from `m_tokens`, not from its arguments, so the caller must have set both
// for the row at hand.
QPixmap HierarchyRowDelegate::keyPathPixmap(const QPalette &palette, qreal pixelRatio) const
{
    // Most of a row's drawing is its key chips, and a reload or a scroll draws the same few
    // triggers again and again: each is drawn once per look and size, then copied.
    const QString key = u"pellix.row-keys:"_s % m_tokens->tokens().join(QChar(0x1f)) % u':'
        % QString::number(m_tokens->width()) % u'x' % QString::number(m_tokens->height()) % u':'
        % QString::number(palette.cacheKey()) % u':' % QString::number(pixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Allocated in device pixels: chips of 100 by 24 at a ratio of 2 need 200 by 48, and setting
    // the ratio makes them draw at 100 by 24 again.
    pixmap = QPixmap(m_tokens->size() * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new pixmap's contents are undefined; clearing it lets the row's highlight show between the
    // chips.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    m_tokens->draw(painter);
    // The painter has to let go of the pixmap before it is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

bool HierarchyRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !index.isValid() || index.row() >= m_rows.rowCount())
        return false;
    const FlatNode &flat = m_rows.node(index.row());
    const bool isDisabled = flat.node.item && !flat.node.item->isEnabled;
    const HierarchyRowLayout layout
        = HierarchyRowLayout::make(QRectF(option.rect), flat.depth, flat.node.item.has_value(), isDisabled);
    // The disabled check must come first: an absent pause mark is an empty rectangle at the
    // origin, which the margin of 2 would turn into a live 4 by 4 area there. For a real mark the
    // margin widens the 14-unit target to 18.
    if (isDisabled && layout.pauseMark.adjusted(-2, -2, 2, 2).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QCoreApplication::translate("HierarchyRow", "Sequence disabled"), view,
            layout.pauseMark.toAlignedRect());
        return true;
    }
    // Anywhere else in the row, a tip left over from a pause mark is taken down and the event is
    // reported as unhandled.
    QToolTip::hideText();
    return false;
}

} // namespace pellix
