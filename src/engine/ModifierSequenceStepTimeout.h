#pragma once

namespace pellix {

class UserDefaults;

/// The step timeout after a lone modifier tap and of the passthrough wait, in seconds, read anew at
/// every call from "modifierSequenceStepTimeoutMilliseconds": 0 or absent gives 1.0 s; above 250 the
/// value, at most 5000, in seconds; anything else (1 to 250, negative values) 0.25 s.
double modifierSequenceStepTimeout(const UserDefaults &userDefaults);

} // namespace pellix
