#pragma once

#include <QByteArray>

namespace pellix {

/// Makes Qt build the application on its X11 platform ("xcb") unless the user named one in
/// QT_QPA_PLATFORM: in a Wayland session with Qt's Wayland platform installed, Qt would pick that,
/// and pellix watches keys and steers windows through X11 only. The variable is set only while
/// this object lives (around the construction of the application), so the programs pellix starts
/// later still choose their own platform.
class ScopedX11PlatformChoice final
{
public:
    ScopedX11PlatformChoice();
    ~ScopedX11PlatformChoice();
    ScopedX11PlatformChoice(const ScopedX11PlatformChoice &) = delete;
    ScopedX11PlatformChoice &operator=(const ScopedX11PlatformChoice &) = delete;

    /// True when the user named no platform and this object chose X11.
    bool chose() const { return m_chose; }

private:
    bool m_chose = false;
};

} // namespace pellix
