#pragma once

// Text helpers for the plugin programs that run without Qt: UTF-8 in, UTF-8 out.

#include <string>
#include <string_view>

namespace pellix::plugin {

/// The text without white space at either end, white space as Qt counts it (ASCII controls
/// 9–13, space, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string trimmed(std::string_view text);

/// Valid UTF-8: every byte that does not begin a well-formed sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes);

} // namespace pellix::plugin
