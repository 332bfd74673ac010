#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace pellix {

/// The name the application at a path gives itself, when the file there says (a desktop entry's
/// localized Name=); nothing otherwise. The live one is `XdgApplicationNames::read` (platform/xdg).
using ApplicationNameReading = std::function<std::optional<QString>(const QString &path)>;

/// The name of the application at a path: the one `applicationNames` reads there, else the last
/// path component without its extension ("/usr/share/applications/org.gnome.Terminal.desktop"
/// gives "org.gnome.Terminal", "/Applications/My App.app/" gives "My App"). Nothing for a blank
/// path or an empty name.
std::optional<QString> applicationNameFromPath(
    const std::optional<QString> &path, const ApplicationNameReading &applicationNames = {});

} // namespace pellix
