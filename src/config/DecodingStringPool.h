#pragma once

#include <QSet>
#include <QString>

namespace pellix {

/// Shares one copy of each short text that repeats while a whole configuration is decoded (key
/// tokens such as "ctrl+j", parameter keys, plugin and action identifiers). A file of 10,000 items
/// holds tens of thousands of such texts; Qt's implicit sharing lets every item point at one copy.
/// Installed for the current thread by decodeConfigData only; decoding elsewhere is unaffected.
class DecodingStringPool
{
public:
    DecodingStringPool()
        : m_previous(s_current)
    {
        s_current = this;
    }
    ~DecodingStringPool() { s_current = m_previous; }
    DecodingStringPool(const DecodingStringPool &) = delete;
    DecodingStringPool &operator=(const DecodingStringPool &) = delete;

    /// The pooled copy of a short text while a pool is installed; the text itself otherwise.
    static QString shared(QString text)
    {
        // Longer texts are names and paths, which rarely repeat.
        if (!s_current || text.size() > 24)
            return text;
        auto found = s_current->m_texts.constFind(text);
        if (found != s_current->m_texts.cend())
            return *found;
        s_current->m_texts.insert(text);
        return text;
    }

private:
    static inline thread_local DecodingStringPool *s_current = nullptr;
    DecodingStringPool *m_previous = nullptr;
    QSet<QString> m_texts;
};

} // namespace pellix
