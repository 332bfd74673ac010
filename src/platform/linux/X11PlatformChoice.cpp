/*
 * Puts "xcb" into the environment for one scope and takes it out again, treating an empty variable
 * like an unset one.
 */
#include "platform/linux/X11PlatformChoice.h"

#include <QtGlobal>

namespace pellix {

namespace {

constexpr char kVariable[] = "QT_QPA_PLATFORM";

} // namespace

ScopedX11PlatformChoice::ScopedX11PlatformChoice()
{
    if (!qEnvironmentVariableIsEmpty(kVariable))
        return;
    m_chose = qputenv(kVariable, "xcb");
}

ScopedX11PlatformChoice::~ScopedX11PlatformChoice()
{
    if (m_chose)
        qunsetenv(kVariable);
}

} // namespace pellix
