#include "engine/HotkeyLookupIndex.h"

#include <utility>

namespace pellix {

namespace {

bool isAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

// True when trimming and lowercasing would change nothing, which holds for every token the key
// stream prints; such tokens are used as they are.
bool isNormalized(const QString &token)
{
    if (token.isEmpty())
        return true;
    if (token.front().isSpace() || token.back().isSpace())
        return false;
    for (QChar c : token) {
        if (c.unicode() >= 0x80)
            return token == token.toLower();
        if (isAsciiUpper(c.unicode()))
            return false;
    }
    return true;
}

QString normalizedToken(const QString &token)
{
    if (isNormalized(token))
        return token;
    return token.trimmed().toLower();
}

void appendNormalized(QString &out, const QString &token)
{
    if (isNormalized(token))
        out += token;
    else
        out += token.trimmed().toLower();
}

// Lookup keys of queries are assembled here, so a key press costs no allocation once the buffer
// has grown; one buffer per thread keeps the const queries safe to call from any thread.
QString &scratchKey()
{
    thread_local QString buffer;
    buffer.resize(0);
    return buffer;
}

void appendLookupKey(QString &out, const QStringList &sequence, const QString &separator)
{
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        if (i > 0)
            out += separator;
        appendNormalized(out, sequence.at(i));
    }
}

} // namespace

HotkeyLookupIndex::HotkeyLookupIndex(QString separator)
    : m_separator(std::move(separator))
{ }

void HotkeyLookupIndex::rebuild(const QList<ConfigItem> &items)
{
    m_exactMatches.clear();
    m_itemsByPrefix.clear();
    m_nextTokensByPrefix.clear();

    // Sized up front so that large configurations do not rehash while filling.
    qsizetype enabledItems = 0;
    qsizetype prefixes = 0;
    for (const ConfigItem &item : items) {
        if (item.isEnabled && !item.keys.isEmpty()) {
            ++enabledItems;
            prefixes += item.keys.size();
        }
    }
    m_exactMatches.reserve(enabledItems);
    m_itemsByPrefix.reserve(prefixes);
    m_nextTokensByPrefix.reserve(prefixes - enabledItems);

    QStringList tokens;
    QString key;
    for (const ConfigItem &item : items) {
        if (!item.isEnabled || item.keys.isEmpty())
            continue;
        tokens.clear();
        for (const QString &token : item.keys)
            tokens.append(normalizedToken(token));

        key.resize(0);
        for (qsizetype length = 1; length <= tokens.size(); ++length) {
            if (length > 1)
                key += m_separator;
            key += tokens.at(length - 1);
            m_itemsByPrefix[key].append(item);
            if (length < tokens.size())
                m_nextTokensByPrefix[key].insert(tokens.at(length));
        }
        // The first enabled item with a path keeps it; later ones are only listed under prefixes.
        if (!m_exactMatches.contains(key))
            m_exactMatches.insert(key, item);
    }
}

bool HotkeyLookupIndex::hasSequence(const QString &startingWithToken) const
{
    QString &key = scratchKey();
    appendNormalized(key, startingWithToken);
    const auto it = m_itemsByPrefix.constFind(key);
    return it != m_itemsByPrefix.cend() && !it->isEmpty();
}

QList<ConfigItem> HotkeyLookupIndex::items(const QStringList &withPrefix) const
{
    QString &key = scratchKey();
    appendLookupKey(key, withPrefix, m_separator);
    return m_itemsByPrefix.value(key);
}

bool HotkeyLookupIndex::accepts(const QString &token, const QStringList &afterSequence) const
{
    QString &key = scratchKey();
    appendLookupKey(key, afterSequence, m_separator);
    const auto it = m_nextTokensByPrefix.constFind(key);
    if (it == m_nextTokensByPrefix.cend())
        return false;
    return it->contains(normalizedToken(token));
}

std::optional<ConfigItem> HotkeyLookupIndex::exactMatch(const QStringList &forSequence) const
{
    QString &key = scratchKey();
    appendLookupKey(key, forSequence, m_separator);
    const auto it = m_exactMatches.constFind(key);
    if (it == m_exactMatches.cend())
        return std::nullopt;
    return *it;
}

QString HotkeyLookupIndex::lookupKey(const QStringList &sequence) const
{
    QString key;
    appendLookupKey(key, sequence, m_separator);
    return key;
}

} // namespace pellix
