#pragma once

#include <QIcon>

namespace pellix {

/// The tray item's icon, drawn so that no icon theme is needed: a key cap with a "p".
QIcon trayIconImage();

} // namespace pellix
