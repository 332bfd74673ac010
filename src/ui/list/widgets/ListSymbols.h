#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace pellix::listsymbols {

/// The list's symbols, drawn in code in one colour (no icon theme is guaranteed).
enum class Symbol {
    command,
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

} // namespace pellix::listsymbols
