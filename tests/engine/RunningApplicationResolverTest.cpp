/*
 * Checks how a desktop file path is matched to a running application: the path is first turned
 * into an identifier and compared with the running list, and the path itself is compared only if
 * that finds nothing. Both lookups are lambdas, so no real process list is read.
 */
#include "engine/RunningApplicationResolver.h"

#include <gtest/gtest.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;

TEST(RunningApplicationResolverTest, MatchesByIdentifierThenByPath)
{
    // Listed first and holding the very path the first row asks for, so a search by path alone
    // would return this one.
    const RunningApplicationDescriptor byURL { std::nullopt,
        QUrl::fromLocalFile(u"/usr/share/applications/term.desktop"_s), u"utilities-terminal"_s };
    const RunningApplicationDescriptor byIdentifier { u"org.example.Term"_s,
        QUrl::fromLocalFile(u"/opt/term.desktop"_s), u"term"_s };
    // Counts how often the running list is fetched.
    int listings = 0;
    auto provider = [&] {
        ++listings;
        return QList<RunningApplicationDescriptor> { byURL, byIdentifier };
    };
    auto identifiers = [](const QString &path) -> std::optional<QString> {
        if (path == u"/usr/share/applications/term.desktop"_s)
            return u"org.example.Term"_s;
        if (path == u"/usr/share/applications/other.desktop"_s)
            return u"org.example.Other"_s;
        return std::nullopt;
    };
    const RunningApplicationResolver resolver(provider, identifiers);

    struct Row
    {
        const char *name;
        QString path;
        std::optional<RunningApplicationDescriptor> expected;
    };
    // The padded upper-case row shows that paths are trimmed and compared without regard to case.
    const Row rows[] = {
        { "IdentifierWinsOverPath", u"/usr/share/applications/term.desktop"_s, byIdentifier },
        { "UnknownIdentifierFallsBackToPath", u"/opt/term.desktop"_s, byIdentifier },
        { "IdentifierWithoutRunningAppFallsBackToPath", u"/usr/share/applications/other.desktop"_s, std::nullopt },
        { "PathOnlyDifferingInCase", u" /OPT/Term.desktop "_s, byIdentifier },
        { "NotRunning", u"/opt/none.desktop"_s, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resolver.runningApplication(row.path), row.expected);
        EXPECT_EQ(resolver.isRunning(row.path), row.expected.has_value());
    }

    // The rows above have fetched the list already. A blank path must be answered without fetching
    // it.
    listings = 0;
    EXPECT_FALSE(resolver.runningApplication(u"  "_s).has_value());
    EXPECT_EQ(listings, 0);

    // With no lookups supplied, nothing counts as running.
    EXPECT_FALSE(RunningApplicationResolver().isRunning(u"/opt/term.desktop"_s));
}

} // namespace
} // namespace pellix
