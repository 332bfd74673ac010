#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace pellix {
enum class HierarchyRowKind;
}

namespace pellix::listsymbols {

/// The list's symbols, drawn in code in one colour (no icon theme is guaranteed).
enum class Symbol {
    run,
    folder,
    folderFill,
    pauseCircle,
    magnifyingGlass,
    xmarkCircleFill,
    keyboard,
    plus,
    arrowClockwise,
    docText,
};

void draw(QPainter &painter, Symbol symbol, const QRectF &rect, const QColor &colour);
QIcon icon(Symbol symbol, const QColor &colour, int side = 16);

/// The icon-theme name of a row's icon: "system-run" for an action, "folder" for a group and for
/// an intermediate group.
QString rowIconName(HierarchyRowKind kind);

/// Draws a row's icon from the desktop's icon theme, or, where the theme has none, the list's own
/// symbol in `colour`. An intermediate group is drawn faded, as its secondary style.
void drawRowIcon(QPainter &painter, HierarchyRowKind kind, const QRectF &rect, const QColor &colour);

} // namespace pellix::listsymbols
