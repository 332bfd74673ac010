#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace pellix {

/// Options of a window-list request.
using CGWindowListOption = quint32;
inline constexpr CGWindowListOption kCGWindowListOptionAll = 0;
/// Only windows that are on screen now (on the current Space, mapped, not minimized).
inline constexpr CGWindowListOption kCGWindowListOptionOnScreenOnly = 1u << 0;
/// Leaves out the desktop's own windows.
inline constexpr CGWindowListOption kCGWindowListExcludeDesktopElements = 1u << 4;

/// Keys of one window's description. Values: layer int, number qint64, owner pid int, alpha
/// double, bounds a map of "X", "Y", "Width", "Height" (doubles), on-screen bool, name text.
inline constexpr char16_t kCGWindowLayer[] = u"kCGWindowLayer";
inline constexpr char16_t kCGWindowNumber[] = u"kCGWindowNumber";
inline constexpr char16_t kCGWindowOwnerPID[] = u"kCGWindowOwnerPID";
inline constexpr char16_t kCGWindowAlpha[] = u"kCGWindowAlpha";
inline constexpr char16_t kCGWindowBounds[] = u"kCGWindowBounds";
inline constexpr char16_t kCGWindowIsOnscreen[] = u"kCGWindowIsOnscreen";
inline constexpr char16_t kCGWindowName[] = u"kCGWindowName";

/// Layers. Only ordinary application windows are on layer 0; everything that floats over them,
/// lies under them or belongs to the desktop has another layer, so it never counts as frontmost.
inline constexpr int kCGDesktopWindowLayer = -2147483623;
inline constexpr int kCGBelowWindowLayer = -1;
inline constexpr int kCGNormalWindowLayer = 0;
inline constexpr int kCGFloatingWindowLayer = 3;
inline constexpr int kCGModalPanelWindowLayer = 8;
inline constexpr int kCGDockWindowLayer = 20;
inline constexpr int kCGStatusWindowLayer = 25;
inline constexpr int kCGPopUpMenuWindowLayer = 101;
inline constexpr int kCGOverlayWindowLayer = 102;

/// The window server's window list and descriptions.
class CGWindowInfoProviding
{
public:
    virtual ~CGWindowInfoProviding() = default;

    /// The descriptions of the listed windows, front to back: a list of maps, or an invalid
    /// value when nothing can be listed.
    virtual QVariant windowInfo(CGWindowListOption options) = 0;
    /// The descriptions of the given windows; empty when unavailable.
    virtual QList<QVariantMap> windowDescriptions(const QList<quint32> &windowNumbers) = 0;
};

} // namespace pellix
