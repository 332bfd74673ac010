#pragma once

#include <QColor>
#include <QIcon>

namespace pellix {

/// The few symbols the form controls show, drawn in code since no icon theme is guaranteed.
namespace FormIcons {

/// A circled "i".
QIcon info(const QColor &colour);
/// A pencil.
QIcon pencil(const QColor &colour);
/// A rounded app square.
QIcon app(const QColor &colour);

} // namespace FormIcons

} // namespace pellix
