/*
 * Builds a keyboard platform out of lambdas and two local classes, so shortcut code can run
 * without posting real events. The caller passes in a shared counter block; the factories hand it
 * to each source or connection they create, and posting through one raises the count of its route.
 * The caller keeps its own pointer to read the totals afterwards.
 */
#pragma once

#include "commands/KeyboardShortcutPlatform.h"

#include <memory>

namespace pellix::test {

/// A keyboard platform on which both routes deliver every event: trusted, allowed, with a
/// frontmost process. Counts what each route posted.
struct AcceptingKeyboardShortcutPlatform
{
    struct Counts
    {
        // Counts calls to `postEvents`, not events made: two `makeEvent` calls followed by one
        // `postEvents` leave 1 here.
        int localPosts = 0;
        int globalPosts = 0;
    };

    static KeyboardShortcutPlatform make(std::shared_ptr<Counts> counts)
    {
        class Source final : public KeyboardShortcutEventSource
        {
        public:
            explicit Source(std::shared_ptr<Counts> counts)
                : m_counts(std::move(counts))
            { }
            bool makeEvent(const KeyboardShortcutEvent &) override { return true; }
            bool postEvents(qint32) override
            {
                ++m_counts->localPosts;
                return true;
            }

        private:
            std::shared_ptr<Counts> m_counts;
        };
        class Connection final : public KeyboardShortcutConnection
        {
        public:
            explicit Connection(std::shared_ptr<Counts> counts)
                : m_counts(std::move(counts))
            { }
            int postEvent(int, quint16, quint64, quint32) override
            {
                ++m_counts->globalPosts;
                return 0;
            }
            int close() override { return 0; }

        private:
            std::shared_ptr<Counts> m_counts;
        };

        KeyboardShortcutPlatform platform;
        platform.local.isProcessTrusted = [] { return true; };
        platform.local.mayPostEvents = [] { return true; };
        // The capture shares ownership, so the counts live as long as the platform, and several
        // sources add to one total. The pointer must not be null, because posting dereferences it.
        platform.local.makeEventSource = [counts] { return std::make_unique<Source>(counts); };
        platform.global.checkPostAccess = [] { return 0u; };
        platform.global.requestPostAccess = [] { return true; };
        platform.global.openConnection = [counts] { return std::make_unique<Connection>(counts); };
        platform.global.keyboardType = [] { return 40u; };
        platform.frontmostProcessIdentifier = [] { return std::optional<qint32>(4242); };
        return platform;
    }
};

} // namespace pellix::test
