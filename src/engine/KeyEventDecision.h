#pragma once

namespace pellix {

/// What happens to a key event after a monitor has seen it: it reaches the applications (Pass)
/// or no application receives it (Drop).
enum class KeyEventDecision { Pass, Drop };

} // namespace pellix
