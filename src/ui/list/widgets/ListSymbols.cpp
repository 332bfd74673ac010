/*
 * Paints small one-colour symbols from coordinates and chooses between them and the desktop's icon
 * theme for list rows. Shapes are laid out in fractions of a centred square, so one set of numbers
 * serves every size. draw paints on whatever painter it is handed; icon runs it on fresh
 * transparent pixmaps, and drawRowIcon falls back to it when the theme lacks the row's icon.
 * Nothing is kept between calls, and changes to a caller's painter are undone before returning.
 */
#include "ui/list/widgets/ListSymbols.h"

#include "ui/list/HierarchyRowPresentation.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pellix::listsymbols {

using namespace Qt::StringLiterals;

void draw(QPainter &painter, Symbol symbol, const QRectF &rect, const QColor &colour)
{
    // The cases below change pen, brush and composition mode freely and leave them changed; the
    // restore at the end hands the caller its painter back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the square, which is then centred: a 40 by 16 rectangle at the origin
    // gives s = 16 and a box starting at (12, 0).
    const qreal s = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    // The stroke grows with the symbol but stays visible when small: a side of 16 gives about
    // 1.45, and below 13.2 the floor of 1.2 takes over.
    const qreal line = std::max<qreal>(1.2, s / 11);
    QPen pen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto at = [&](qreal fx, qreal fy) { return QPointF(box.left() + fx * s, box.top() + fy * s); };
    switch (symbol) {
    case Symbol::run: {
        // A lightning bolt: something that runs.
        QPainterPath bolt;
        bolt.moveTo(at(0.58, 0.06));
        bolt.lineTo(at(0.22, 0.56));
        bolt.lineTo(at(0.48, 0.56));
        bolt.lineTo(at(0.40, 0.94));
        bolt.lineTo(at(0.78, 0.42));
        bolt.lineTo(at(0.52, 0.42));
        bolt.closeSubpath();
        painter.drawPath(bolt);
        break;
    }
    case Symbol::folder:
    case Symbol::folderFill: {
        QPainterPath path;
        path.moveTo(at(0.08, 0.25));
        path.lineTo(at(0.38, 0.25));
        path.lineTo(at(0.46, 0.34));
        path.lineTo(at(0.92, 0.34));
        path.lineTo(at(0.92, 0.82));
        path.lineTo(at(0.08, 0.82));
        path.closeSubpath();
        // With no brush set above, the plain folder is only stroked; the filled one draws the same
        // path with its inside painted as well.
        if (symbol == Symbol::folderFill)
            painter.setBrush(colour);
        painter.drawPath(path);
        break;
    }
    case Symbol::pauseCircle:
        // A stroke straddles its path, so the circle is drawn in by half the line width to keep
        // the outer edge inside the box.
        painter.drawEllipse(box.adjusted(line / 2, line / 2, -line / 2, -line / 2));
        painter.drawLine(at(0.42, 0.33), at(0.42, 0.67));
        painter.drawLine(at(0.58, 0.33), at(0.58, 0.67));
        break;
    case Symbol::magnifyingGlass:
        painter.drawEllipse(QRectF(at(0.1, 0.1), at(0.66, 0.66)));
        painter.drawLine(at(0.6, 0.6), at(0.9, 0.9));
        break;
    case Symbol::xmarkCircleFill:
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        // Clear mode erases instead of painting, so the cross is cut out of the disc as
        // transparency. The black of the pen never shows.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(QPen(Qt::black, line, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(at(0.35, 0.35), at(0.65, 0.65));
        painter.drawLine(at(0.65, 0.35), at(0.35, 0.65));
        break;
    case Symbol::keyboard: {
        painter.drawRoundedRect(QRectF(at(0.05, 0.22), at(0.95, 0.78)), s * 0.1, s * 0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const qreal key = s * 0.09;
        // The last column starts at 0.16 + 4 * 0.15 = 0.76 and ends at 0.85, inside the outline;
        // the second row ends at 0.55, above the long bar that starts at 0.62.
        for (int rowIndex = 0; rowIndex < 2; ++rowIndex)
            for (int column = 0; column < 5; ++column)
                painter.drawRect(QRectF(at(0.16 + column * 0.15, 0.32 + rowIndex * 0.14), QSizeF(key, key)));
        painter.drawRect(QRectF(at(0.3, 0.62), at(0.7, 0.69)));
        break;
    }
    case Symbol::plus:
        painter.drawLine(at(0.5, 0.15), at(0.5, 0.85));
        painter.drawLine(at(0.15, 0.5), at(0.85, 0.5));
        break;
    case Symbol::arrowClockwise: {
        const QRectF arc(at(0.15, 0.15), at(0.85, 0.85));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one
        // starts at 60 degrees and sweeps 300, leaving the gap at the upper right where the
        // arrowhead sits.
        painter.drawArc(arc, 60 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(at(0.62, 0.08));
        head.lineTo(at(0.78, 0.2));
        head.lineTo(at(0.6, 0.3));
        painter.drawPath(head);
        break;
    }
    case Symbol::docText: {
        QPainterPath page;
        page.moveTo(at(0.2, 0.08));
        page.lineTo(at(0.6, 0.08));
        page.lineTo(at(0.8, 0.28));
        page.lineTo(at(0.8, 0.92));
        page.lineTo(at(0.2, 0.92));
        page.closeSubpath();
        painter.drawPath(page);
        for (qreal y : { 0.45, 0.6, 0.75 })
            painter.drawLine(at(0.32, y), at(0.68, y));
        break;
    }
    }
    painter.restore();
}

QIcon icon(Symbol symbol, const QColor &colour, int side)
{
    QIcon result;
    for (const qreal scale : { 1.0, 2.0 }) {
        QPixmap pixmap(int(side * scale), int(side * scale));
        // The ratio must be set before painting starts: the painter then works in logical units,
        // so the same 0 to side rectangle fills both the 16 and the 32 pixel version of a 16 unit
        // icon.
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        draw(painter, symbol, QRectF(0, 0, side, side), colour);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QString rowIconName(HierarchyRowKind kind)
{
    return kind == HierarchyRowKind::action ? u"system-run"_s : u"folder"_s;
}

void drawRowIcon(QPainter &painter, HierarchyRowKind kind, const QRectF &rect, const QColor &colour)
{
    // The theme looks its icons up once and keeps them; a desktop without the icon (or without
    // any theme, as under a bare window manager) gets the symbol drawn here.
    const QString name = rowIconName(kind);
    const bool secondary = kind == HierarchyRowKind::intermediateGroup;
    if (!QIcon::hasThemeIcon(name)) {
        const Symbol symbol = kind == HierarchyRowKind::action ? Symbol::run
            : secondary                                         ? Symbol::folderFill
                                                                : Symbol::folder;
        draw(painter, symbol, rect, colour);
        return;
    }
    painter.save();
    if (secondary)
        painter.setOpacity(painter.opacity() * 0.55);
    QIcon::fromTheme(name).paint(&painter, rect.toAlignedRect());
    painter.restore();
}

} // namespace pellix::listsymbols
