// One configuration root for everything pellix keeps: the configuration folder, the defaults
// store beside it and the user's plugins follow $XDG_CONFIG_HOME, or ~/.config without it.

#include "config/ConfigLocations.h"
#include "config/SettingsUserDefaults.h"

#include <QDir>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

TEST(ConfigLocationsTest, EverythingFollowsOneConfigurationRoot)
{
    struct Row
    {
        const char *name;
        // No value removes the variable, while an empty array sets it to the empty string; the two
        // are separate cases with the same expected result.
        std::optional<QByteArray> xdgConfigHome;
        QString expectedRoot;
    };
    const QString home = QDir::homePath();
    const Row rows[] = {
        { "unset: ~/.config, so nothing moves", std::nullopt, home + u"/.config"_s },
        { "empty counts as unset", QByteArray(""), home + u"/.config"_s },
        { "an absolute folder", QByteArray("/srv/users/ana/conf/"), u"/srv/users/ana/conf"_s },
        { "a relative value is ignored", QByteArray("conf"), home + u"/.config"_s },
    };
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // The environment belongs to the whole process, so the guard puts the value back however the
    // test ends. qgetenv() gives an empty array for an unset variable, which comes back as set but
    // empty; row two shows that this counts as unset.
    const auto restore = qScopeGuard([&saved] { qputenv("XDG_CONFIG_HOME", saved); });
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.xdgConfigHome)
            qputenv("XDG_CONFIG_HOME", *row.xdgConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
        // The trailing slash of the absolute folder is gone from the result, so the paths joined
        // to it below have no doubled slash.
        EXPECT_EQ(ConfigLocations::configHome(), row.expectedRoot);
        EXPECT_EQ(ConfigLocations::configFolder(), row.expectedRoot + u"/pellix"_s);
        // The defaults file lives in a folder next to the configuration folder, not inside it.
        EXPECT_EQ(SettingsUserDefaults::defaultFilePath(), row.expectedRoot + u"/pellix-state/defaults.json"_s);
    }
}

} // namespace
