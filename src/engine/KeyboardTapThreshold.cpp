#include "engine/KeyboardTapThreshold.h"

#include "config/SettingsUserDefaults.h"
#include "config/TimingSettings.h"

namespace pellix {

KeyboardTokenStream::TapThresholdReader defaultKeyboardTapThresholdReader()
{
    return [] { return modifierTapThreshold(SettingsUserDefaults::shared()); };
}

} // namespace pellix
