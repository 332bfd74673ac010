/*
 * Turns a JSON document into indented text in one pass over Qt's compact output, tracking only the
 * nesting depth. It trusts that output to be well formed, so brackets are not matched against a
 * stack.
 */
#include "config/JSONText.h"

namespace pellix {

QByteArray prettyJSONText(const QJsonDocument &document)
{
    // Re-indent Qt's compact text, which is linear to produce; outside strings it has no spaces.
    const QByteArray compact = document.toJson(QJsonDocument::Compact);
    QByteArray out;
    out.reserve(compact.size() * 2);
    int depth = 0;
    const auto newline = [&out, &depth] {
        out += '\n';
        out.append(qsizetype(depth) * 4, ' ');
    };

    const qsizetype size = compact.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = compact.at(i);
        switch (c) {
        case '"': {
            const qsizetype start = i;
            // Strings are copied whole so that brackets, commas and colons inside them are not
            // taken for structure. The byte after a backslash is skipped, or an escaped quote
            // would end the string early.
            for (++i; i < size && compact.at(i) != '"'; ++i)
                if (compact.at(i) == '\\')
                    ++i;
            out.append(compact.constData() + start, i - start + 1);
            break;
        }
        case '{':
        case '[': {
            const char close = c == '{' ? '}' : ']';
            out += c;
            if (i + 1 < size && compact.at(i + 1) == close) {
                out += close;
                ++i;
                break;
            }
            ++depth;
            newline();
            break;
        }
        case '}':
        case ']':
            // Lowered before the line break, so the bracket lines up with the line that opened it.
            --depth;
            newline();
            out += c;
            break;
        case ',':
            out += ',';
            newline();
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
            break;
        }
    }
    out += '\n';
    return out;
}

} // namespace pellix
