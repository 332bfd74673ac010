/*
 * Opens scripted libraries by path and hands out their symbols by name. Opened libraries report
 * their lookups back to the resolver, so names from all of them land in one list, in call order.
 */
#pragma once

#include "windows/WindowServerSymbols.h"

#include <QByteArrayList>
#include <QHash>
#include <QStringList>

#include <map>
#include <mutex>

namespace pellix::test {

/// Libraries of scripted window-server functions by path. Records every open and every lookup.
class FakeWindowServerSymbolResolver final : public WindowServerSymbolResolving
{
public:
    using Symbols = std::map<QByteArray, std::any>;

    /// Libraries that open; a path without an entry fails to open.
    std::map<QString, Symbols> libraries;
    QStringList openedPaths;
    QByteArrayList lookedUpNames;

    std::shared_ptr<WindowServerLibrary> open(const QString &path, int mode) override
    {
        // Recorded before the search, so failed opens are listed too.
        openedPaths.append(path);
        lastMode = mode;
        const auto found = libraries.find(path);
        if (found == libraries.end())
            return nullptr;
        // The library gets its own copy of the symbols, so later edits to the script do not reach
        // it.
        return std::make_shared<Library>(this, found->second);
    }

    int lastMode = 0;

private:
    class Library final : public WindowServerLibrary
    {
    public:
        Library(FakeWindowServerSymbolResolver *owner, Symbols symbols)
            : m_owner(owner)
            , m_symbols(std::move(symbols))
        { }

        std::any symbol(const QByteArray &name) const override
        {
            m_owner->lookedUpNames.append(name);
            const auto found = m_symbols.find(name);
            // An unknown name yields an empty any, after being recorded.
            return found == m_symbols.end() ? std::any() : found->second;
        }

    private:
        // Not owned: the resolver must outlive every library on which symbols are looked up.
        FakeWindowServerSymbolResolver *m_owner;
        Symbols m_symbols;
    };
};

} // namespace pellix::test
