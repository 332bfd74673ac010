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

// Levels up to this many rows are searched row by row while building; longer ones by a hash.
constexpr qsizetype kLinearRowSearchLimit = 8;

qsizetype findOrAddRow(
    QList<HotkeyLookupIndex::LevelRow> &rows, QHash<QString, qsizetype> &rowByKey, const QString &key)
{
    if (rows.size() < kLinearRowSearchLimit) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i).key == key)
                return i;
        }
        rows.append({ key, -1 });
        return rows.size() - 1;
    }
    if (rowByKey.isEmpty()) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            rowByKey.insert(rows.at(i).key, i);
    }
    const auto found = rowByKey.constFind(key);
    if (found != rowByKey.cend())
        return *found;
    rows.append({ key, -1 });
    rowByKey.insert(key, rows.size() - 1);
    return rows.size() - 1;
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
    m_levels.clear();
    m_groupsByPath.clear();
    m_items = items;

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
    m_levels.reserve(prefixes - enabledItems);

    QStringList tokens;
    QString key;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const ConfigItem &item = items.at(index);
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
            m_itemsByPrefix[key].append(index);
            if (length < tokens.size()) {
                m_nextTokensByPrefix[key].insert(tokens.at(length));
                // The row key is the step as written, only lowercased; an item ending at the step
                // replaces the one before it, so the last one decides the row.
                Level &level = m_levels[key];
                const qsizetype row = findOrAddRow(level.rows, level.rowByKey, item.keys.at(length).toLower());
                if (length + 1 == tokens.size())
                    level.rows[row].endingItem = index;
            }
        }
        // The first enabled item with a path keeps it; later ones are only listed under prefixes.
        if (!m_exactMatches.contains(key))
            m_exactMatches.insert(key, index);
        if (item.type == ItemType::Group)
            m_groupsByPath[key].append(index);
    }
    // Only the build needs the row hashes.
    for (Level &level : m_levels)
        level.rowByKey = {};
}

QList<HotkeyLookupIndex::LevelRow> HotkeyLookupIndex::levelRows(const QStringList &prefix) const
{
    QString &key = scratchKey();
    appendLookupKey(key, prefix, m_separator);
    const auto it = m_levels.constFind(key);
    return it == m_levels.cend() ? QList<LevelRow> {} : it->rows;
}

QList<qsizetype> HotkeyLookupIndex::groupsAt(const QStringList &sequence) const
{
    QString &key = scratchKey();
    appendLookupKey(key, sequence, m_separator);
    return m_groupsByPath.value(key);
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
    const auto it = m_itemsByPrefix.constFind(key);
    if (it == m_itemsByPrefix.cend())
        return {};
    QList<ConfigItem> found;
    found.reserve(it->size());
    for (const qsizetype index : *it)
        found.append(m_items.at(index));
    return found;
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
    return m_items.at(*it);
}

QString HotkeyLookupIndex::lookupKey(const QStringList &sequence) const
{
    QString key;
    appendLookupKey(key, sequence, m_separator);
    return key;
}

} // namespace pellix
