#pragma once

#include <QString>

#include <optional>

namespace pellix {

/// The names applications give themselves on this desktop.
namespace XdgApplicationNames {

/// The Name= of the desktop entry at the path, in the locale of LC_MESSAGES; nothing for a path
/// that is no readable desktop entry ("*.desktop"), or one without a name. Each file is read again
/// only when it changed: the list and the overlay ask on every rebuild. Any thread.
std::optional<QString> read(const QString &path);

} // namespace XdgApplicationNames

} // namespace pellix
