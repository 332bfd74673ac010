/*
 * Labels choices in two passes. Each title is reduced to a match key and given its shortest unique
 * prefix where that is short and typeable; the choices left over then receive home-row labels that
 * do not collide with those prefixes. Keys are compared as UTF-32, so a prefix cannot cut a
 * surrogate pair in half.
 */
#include "windows/ChoiceShortcutLabels.h"

#include "config/HintLabels.h"
#include "config/KeyTokenCodec.h"

#include <QSet>

#include <optional>
#include <string>

namespace pellix {

namespace {

/// Each round of the home-row search adds this many candidates.
constexpr qsizetype kCandidateStep = 16;
/// Rounds after which the search gives up; far beyond any list a person can read.
constexpr int kMaximumRounds = 64;

std::u32string codePoints(const QString &text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.cbegin(), ucs4.cend());
}

QString fromCodePoints(const std::u32string &text)
{
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

/// A label is typeable when each of its characters is one key of the codec.
bool isTypeable(const QString &label)
{
    for (const QChar c : label) {
        const bool asciiLetterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (!asciiLetterOrDigit || !KeyTokenCodec::keyCodeForName(QStringView(&c, 1)))
            return false;
    }
    return true;
}

bool beginsWith(const std::u32string &text, const std::u32string &prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Grows the prefix until only one key begins with it. The key is itself in `keys`, so one match
// means unique: with "safari" and "slack", "s" matches two and "sa" matches one. Equal keys, or a
// key that begins another one, never get down to one match and yield nothing.
std::optional<QString> prefixLabel(const std::u32string &key, const std::vector<std::u32string> &keys)
{
    for (std::size_t length = 1; length <= key.size(); ++length) {
        const std::u32string candidate = key.substr(0, length);
        int matches = 0;
        for (const std::u32string &other : keys)
            matches += beginsWith(other, candidate) ? 1 : 0;
        if (matches != 1)
            continue;
        // Longer prefixes of this key would be unique too, so a unique length of four or more ends
        // the search.
        if (length >= 4)
            return std::nullopt;
        // A label with a letter no key types could never be selected.
        const QString label = fromCodePoints(candidate);
        // Growing the prefix would not help here, as it would still contain the untypeable
        // character.
        return isTypeable(label) ? std::optional<QString>(label) : std::nullopt;
    }
    return std::nullopt;
}

// With "a" and "as" both in use, typing "a" would be ambiguous. Equal labels conflict as well.
bool conflicts(const QString &candidate, const QString &label)
{
    return candidate.startsWith(label) || label.startsWith(candidate);
}

QStringList generatedLabels(qsizetype count, const QStringList &used)
{
    // Every candidate begins with a home-row letter: when all nine are labels already, none fits.
    const QSet<QString> usedSet(used.cbegin(), used.cend());
    bool letterFree = false;
    for (const QString &letter : homeRowHintAlphabet())
        letterFree = letterFree || !usedSet.contains(letter);
    if (!letterFree)
        return {};

    QStringList accepted;
    qsizetype n = count;
    // Refused candidates leave gaps, so each round asks for a longer list and filters it from the
    // start. For a count of 3 the rounds request 3, 19, 35 and so on.
    for (int round = 0; round < kMaximumRounds; ++round, n += kCandidateStep) {
        accepted.clear();
        for (const QString &candidate : hintLabels(n, false)) {
            bool rejected = usedSet.contains(candidate);
            for (qsizetype i = 0; !rejected && i < used.size(); ++i)
                rejected = conflicts(candidate, used[i]);
            for (qsizetype i = 0; !rejected && i < accepted.size(); ++i)
                rejected = conflicts(candidate, accepted[i]);
            if (!rejected)
                accepted.append(candidate);
            if (accepted.size() == count)
                return accepted;
        }
    }
    // The rounds ran out, so this list is shorter than `count` and the caller leaves the remaining
    // choices unlabelled.
    return accepted;
}

} // namespace

// A title made of punctuation alone gives an empty key, which assignChoiceShortcutLabels accepts.
QString choiceMatchKey(const QString &title)
{
    // Compatibility decomposition folds width and splits accents off their letters.
    const QString decomposed = title.normalized(QString::NormalizationForm_KD);
    QString key;
    const QList<uint> ucs4 = decomposed.toUcs4();
    for (const uint codePoint : ucs4) {
        const auto category = QChar::category(char32_t(codePoint));
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        if (!QChar::isLetterOrNumber(char32_t(codePoint)))
            continue;
        const char32_t character = codePoint;
        key += QString::fromUcs4(&character, 1);
    }
    return key.toCaseFolded().toLower();
}

QList<PluginDynamicChoice> assignChoiceShortcutLabels(QList<PluginDynamicChoice> choices)
{
    std::vector<std::u32string> keys;
    keys.reserve(std::size_t(choices.size()));
    for (const PluginDynamicChoice &choice : std::as_const(choices))
        keys.push_back(codePoints(choiceMatchKey(choice.title)));

    QList<std::optional<QString>> labels;
    QStringList used;
    qsizetype unlabelled = 0;
    for (const std::u32string &key : keys) {
        // An empty key has no prefix to offer, so its choice waits for a generated label.
        std::optional<QString> label = key.empty() ? std::nullopt : prefixLabel(key, keys);
        if (label)
            used.append(label->toLower());
        else
            ++unlabelled;
        labels.append(std::move(label));
    }

    if (unlabelled > 0) {
        const QStringList generated = generatedLabels(unlabelled, used);
        qsizetype next = 0;
        // Generated labels go to the unlabelled choices in list order, so when too few came back
        // it is the later choices that stay without one.
        for (std::optional<QString> &label : labels)
            if (!label && next < generated.size())
                label = generated[next++];
    }

    for (qsizetype i = 0; i < choices.size(); ++i)
        choices[i].shortcutLabel = labels[i];
    return choices;
}

} // namespace pellix
