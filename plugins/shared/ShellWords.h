#pragma once

// Telling a shell command that /bin/sh would only split into words and start from one that needs
// the shell, without Qt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::plugin {

/// The words of `command` when /bin/sh -c would do nothing with it but split it into words and
/// start the program the first one names: one simple command of plain characters, blanks (space,
/// tab) and quoted text ('…', or "…" without $, ` or \ inside), with nothing the shell expands or
/// interprets unquoted ($ \ ; & | < > ( ) { } * ? [ ~ #), no line break or other control
/// character, and a first word that is not an assignment, a reserved word or a builtin of the
/// shell. Nothing for any other command, which then needs the shell itself.
std::optional<std::vector<std::string>> plainShellWords(std::string_view command);

/// Whether the shell takes `text` as a variable name: a letter or _, then letters, digits and _.
bool isShellName(std::string_view text);

} // namespace pellix::plugin
