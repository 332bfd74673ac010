#pragma once

#include "config/KeyboardTokenStream.h"

namespace pellix {

/// The tap threshold of a monitor's token stream when its owner gives none: the user's setting in
/// the standard user defaults, read at every release.
KeyboardTokenStream::TapThresholdReader defaultKeyboardTapThresholdReader();

} // namespace pellix
