/*
 * Turns an Exec value into an argument vector in two passes: the line is first split and unquoted,
 * then field codes are expanded within each piece. Because expansion comes second, blanks or
 * quotes in an entry's name cannot create further arguments: with the name "My Tool", --name=%c
 * stays one argument. The first pass records for each character whether it was quoted, and the
 * second relies on that to leave quoted percent signs alone. Errors stop the work and are reported
 * as text in the result.
 */
#include "platform/xdg/DesktopEntryExec.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// One unquoted argument; `quoted` marks each character that stood inside double quotes.
struct Argument
{
    QString text;
    // Runs parallel to the text, one flag for each character, so both must grow together through
    // append().
    std::vector<bool> quoted;

    void append(QChar c, bool insideQuotes)
    {
        text.append(c);
        quoted.push_back(insideQuotes);
    }
};

// Splits on unquoted blanks and undoes the quoting. Answers false on an unterminated quote.
bool splitArguments(const QString &exec, std::vector<Argument> &arguments)
{
    Argument current;
    bool inArgument = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (isBlank(c)) {
            if (inArgument)
                arguments.push_back(current);
            current = {};
            inArgument = false;
            continue;
        }
        // Set before the quote is examined, so "" yields an empty argument instead of vanishing.
        inArgument = true;
        if (c == u'"') {
            bool closed = false;
            for (++i; i < exec.size(); ++i) {
                const QChar q = exec.at(i);
                if (q == u'"') {
                    closed = true;
                    break;
                }
                if (q == u'\\' && i + 1 < exec.size()) {
                    const QChar next = exec.at(i + 1);
                    // Before other characters the backslash is kept as text: "a\b" in quotes stays
                    // a\b.
                    if (next == u'"' || next == u'`' || next == u'$' || next == u'\\') {
                        current.append(next, true);
                        ++i;
                        continue;
                    }
                }
                current.append(q, true);
            }
            if (!closed)
                return false;
            // A closing quote does not end the argument; only a blank does. So a"b c"d becomes the
            // single argument ab cd.
            continue;
        }
        if (c == u'\\' && i + 1 < exec.size()) {
            current.append(exec.at(++i), false);
            continue;
        }
        current.append(c, false);
    }
    if (inArgument)
        arguments.push_back(current);
    return true;
}

} // namespace

// On an error found during expansion, the arguments gathered so far remain in the result, so
// isValid() must be checked before they are used.
DesktopEntryExecCommand parseDesktopEntryExec(const QString &exec, const DesktopEntryExecContext &context)
{
    DesktopEntryExecCommand command;
    std::vector<Argument> unquoted;
    if (!splitArguments(exec, unquoted)) {
        command.error = u"unterminated quote in Exec line: "_s + exec;
        return command;
    }

    for (const Argument &piece : unquoted) {
        const QString &argument = piece.text;
        // Handled apart from the other codes because it yields two arguments or none. The text is
        // not empty here, so front() exists.
        if (argument == u"%i" && !piece.quoted.front()) {
            if (!context.icon.isEmpty())
                command.arguments << u"--icon"_s << context.icon;
            continue;
        }
        QString expanded;
        // Tells an argument emptied by its field codes from one written empty. A lone %U is
        // dropped, "" is kept, and --file=%f stays as --file=.
        bool hadFieldCode = false;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            const QChar c = argument.at(i);
            // A field code inside quotes is text: expanding it there would hand the entry's
            // name or path to whatever parses the argument (sh -c "... %c").
            if (c != u'%' || piece.quoted[size_t(i)]) {
                expanded.append(c);
                continue;
            }
            if (i + 1 >= argument.size()) {
                command.error = u"lone % at the end of an Exec argument: "_s + exec;
                return command;
            }
            const QChar code = argument.at(++i);
            switch (code.unicode()) {
            case u'%':
                expanded.append(u'%');
                break;
            case u'f':
            case u'F':
            case u'u':
            case u'U':
            case u'd':
            case u'D':
            case u'n':
            case u'N':
            case u'v':
            case u'm':
            case u'i': // only meaningful as a whole argument
                hadFieldCode = true;
                break;
            case u'c':
                hadFieldCode = true;
                expanded.append(context.name);
                break;
            case u'k':
                hadFieldCode = true;
                expanded.append(context.location);
                break;
            default:
                command.error = u"unknown field code %"_s + code + u" in Exec line: "_s + exec;
                return command;
            }
        }
        if (hadFieldCode && expanded.isEmpty())
            continue;
        command.arguments.append(expanded);
    }
    // Reached by an empty or blank line, and by one whose pieces all vanished, such as "%U".
    if (command.arguments.isEmpty())
        command.error = u"Exec line names no program"_s;
    return command;
}

} // namespace pellix
