#include "ShellWords.h"

#include <algorithm>
#include <array>

namespace pellix::plugin {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

// Characters the shell gives a meaning to when they stand unquoted in a word (a # starts a comment
// only at the start of a word and a ~ expands only there, but taking them anywhere costs nothing).
bool needsShell(char c)
{
    constexpr std::string_view kSpecial = "$\\;&|<>(){}*?[~#`\"'";
    return kSpecial.find(c) != std::string_view::npos;
}

// The shell's reserved words and builtins: a first word among them is not a program to start, even
// where a program of the same name exists.
bool isShellWord(std::string_view word)
{
    static constexpr std::array<std::string_view, 55> kWords { ".", ":", "[", "alias", "bg", "break", "cd", "chdir",
        "command", "continue", "echo", "eval", "exec", "exit", "export", "false", "fg", "getopts", "hash", "jobs",
        "kill", "local", "printf", "pwd", "read", "readonly", "return", "set", "shift", "test", "times", "trap", "true",
        "type", "ulimit", "umask", "unalias", "unset", "wait", "if", "then", "else", "elif", "fi", "do", "done", "case",
        "esac", "while", "until", "for", "in", "!", "{", "}" };
    return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

} // namespace

std::optional<std::vector<std::string>> plainShellWords(std::string_view command)
{
    if (std::any_of(command.begin(), command.end(), isControl))
        return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    std::size_t at = 0;
    while (at < command.size()) {
        const char c = command[at];
        if (isBlank(c)) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++at;
            continue;
        }
        inWord = true;
        if (c == '\'' || c == '"') {
            const std::size_t close = command.find(c, at + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            const std::string_view quoted = command.substr(at + 1, close - at - 1);
            if (c == '"' && quoted.find_first_of("$`\\") != std::string_view::npos)
                return std::nullopt;
            word += quoted;
            at = close + 1;
            continue;
        }
        if (needsShell(c))
            return std::nullopt;
        word += c;
        ++at;
    }
    if (inWord)
        words.push_back(std::move(word));
    if (words.empty() || words.front().empty() || isShellWord(words.front()))
        return std::nullopt;
    // Taken as an assignment whether or not the name was quoted: the shell then reports it as usual.
    const std::string &first = words.front();
    const std::size_t equals = first.find('=');
    if (equals != std::string::npos && isShellName(std::string_view(first).substr(0, equals)))
        return std::nullopt;
    return words;
}

bool isShellName(std::string_view text)
{
    const auto start = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return !text.empty() && start(text.front())
        && std::all_of(text.begin() + 1, text.end(), [&](char c) { return start(c) || (c >= '0' && c <= '9'); });
}

} // namespace pellix::plugin
