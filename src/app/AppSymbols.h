#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace pellix {

/// The shell's glyphs, drawn in code since no icon theme is guaranteed: "shield.checkered",
/// "keyboard", "checkmark.circle.fill", "rectangle.on.rectangle", "eye.slash", "gear", "power".
/// Unknown names give an empty icon.
QIcon appSymbol(const QString &name, const QColor &color, int size = 16);

} // namespace pellix
