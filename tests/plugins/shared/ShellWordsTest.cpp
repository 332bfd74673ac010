/*
 * Pins down which command lines plainShellWords splits into words itself and which it leaves to a
 * shell. One table pairs each command with the expected words or with kThroughTheShell, and a
 * single loop runs the rows through the function. The rows share no state, so their order does not
 * matter. C++ escapes are resolved before the function sees a row, so a doubled backslash in the
 * table is one backslash in the command.
 */
#include "ShellWords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellix::plugin {
namespace {

using Words = std::optional<std::vector<std::string>>;
// No value means the function declines the line, which is not the same as an empty word list: the
// empty command and a line of blanks both expect this, not a list of zero words.
const Words kThroughTheShell = std::nullopt;

TEST(PlainShellWordsTest, SplitsOnlyWhatTheShellWouldRunAsItStands)
{
    struct Row
    {
        const char *name;
        std::string command;
        Words expected;
    };
    // Refusals depend on position and quoting. A builtin such as printf is refused as the first
    // word even in quotes, while echo later in the line is an ordinary argument. A star is kept in
    // double quotes and refused bare; a dollar sign is kept in single quotes but refused in double
    // ones. An equals sign makes an assignment only after a valid name, so _A1=2 is refused, but
    // 1A=b starts with a digit and counts as the program.
    const std::vector<Row> rows {
        { "one word", "firefox", Words { { "firefox" } } },
        { "question mark in a web address", "xdg-open https://example.org/a?b", kThroughTheShell },
        { "options and paths", "code --new-window /home/me/notes.md",
            Words { { "code", "--new-window", "/home/me/notes.md" } } },
        { "blanks around and between", " \t gimp \t  -n\t", Words { { "gimp", "-n" } } },
        { "single quotes", "notify-send 'Two words' 'a;b|c$d\\e \"f\"'",
            Words { { "notify-send", "Two words", "a;b|c$d\\e \"f\"" } } },
        { "double quotes", "notify-send \"it's * [here]\"", Words { { "notify-send", "it's * [here]" } } },
        { "quotes inside a word", "a'b c'\"d\"e", Words { { "ab cde" } } },
        { "empty quotes", "prog '' \"\" x''", Words { { "prog", "", "", "x" } } },
        { "characters with no meaning", "prog a=b -x=1 @+%^,.:] ! a!b",
            Words { { "prog", "a=b", "-x=1", "@+%^,.:]", "!", "a!b" } } },
        { "unicode words", "notify-send Grüße €10 😀 a\u00a0b",
            Words { { "notify-send", "Grüße", "€10", "😀", "a\u00a0b" } } },
        { "reserved words and builtins after the first", "prog if then echo cd",
            Words { { "prog", "if", "then", "echo", "cd" } } },
        { "first word with = but no name before it", "1A=b x", Words { { "1A=b", "x" } } },
        { "program by path", "/usr/bin/env", Words { { "/usr/bin/env" } } },
        { "program named by a quoted word", "'my editor' x", Words { { "my editor", "x" } } },
        { "empty", "", kThroughTheShell },
        { "only blanks", " \t ", kThroughTheShell },
        { "empty program name", "'' x", kThroughTheShell },
        { "variable", "echo $HOME", kThroughTheShell },
        { "variable in double quotes", "prog \"$HOME\"", kThroughTheShell },
        { "command substitution", "prog `date`", kThroughTheShell },
        { "backslash", "prog a\\ b", kThroughTheShell },
        { "backslash in double quotes", "prog \"a\\\"b\"", kThroughTheShell },
        { "list", "make; make install", kThroughTheShell },
        { "and", "make && make install", kThroughTheShell },
        { "background", "prog &", kThroughTheShell },
        { "pipe", "ls | wc", kThroughTheShell },
        { "redirection out", "prog >log", kThroughTheShell },
        { "redirection in", "prog <in", kThroughTheShell },
        { "subshell", "(prog)", kThroughTheShell },
        { "group", "{ prog; }", kThroughTheShell },
        { "glob star", "ls *.txt", kThroughTheShell },
        { "glob question mark", "ls a?", kThroughTheShell },
        { "glob bracket", "ls [ab]", kThroughTheShell },
        { "tilde", "prog ~/notes", kThroughTheShell },
        { "comment", "prog # note", kThroughTheShell },
        { "line break", "prog\nother", kThroughTheShell },
        { "line break in quotes", "prog 'a\nb'", kThroughTheShell },
        { "carriage return", "prog\r", kThroughTheShell },
        { "unclosed single quote", "prog 'a", kThroughTheShell },
        { "unclosed double quote", "prog \"a", kThroughTheShell },
        { "assignment", "LANG=C prog", kThroughTheShell },
        { "assignment with a quoted value", "A='x y' prog", kThroughTheShell },
        { "assignment alone", "_A1=2", kThroughTheShell },
        { "builtin", "echo hi", kThroughTheShell },
        { "builtin test", "[ -e x ]", kThroughTheShell },
        { "builtin in quotes", "'printf' x", kThroughTheShell },
        { "special builtin", "exec prog", kThroughTheShell },
        { "dot", ". ./env.sh", kThroughTheShell },
        { "colon", ": x", kThroughTheShell },
        { "cd", "cd /tmp", kThroughTheShell },
        { "kill", "kill 1", kThroughTheShell },
        { "true", "true", kThroughTheShell },
        { "reserved word", "if x", kThroughTheShell },
        { "negation", "! prog", kThroughTheShell },
        { "reserved word for", "for", kThroughTheShell },
    };
    for (const Row &row : rows) {
        // Adds the row's name to a failure message, since the check below has the same source line
        // for every row. EXPECT_EQ does not stop the loop, so one run reports all failing rows.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plainShellWords(row.command), row.expected);
    }
}

} // namespace
} // namespace pellix::plugin
