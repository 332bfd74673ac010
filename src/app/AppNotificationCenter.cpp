/*
 * Creates the one shared notification object on its first use.
 */
#include "app/AppNotificationCenter.h"

namespace pellix {

AppNotificationCenter &AppNotificationCenter::shared()
{
    static AppNotificationCenter center;
    return center;
}

} // namespace pellix
