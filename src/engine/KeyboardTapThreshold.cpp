/*
 * Supplies the fallback tap threshold reader, bound to the shared user defaults object.
 */
#include "engine/KeyboardTapThreshold.h"

#include "config/SettingsUserDefaults.h"

namespace pellix {

KeyboardTokenStream::TapThresholdReader defaultKeyboardTapThresholdReader()
{
    return KeyboardTokenStream::userTapThreshold(SettingsUserDefaults::shared());
}

} // namespace pellix
