// What the open panel of a path field is asked for, by path kind, and where the application
// panel opens.

#include "ui/editors/forms/PathChooserRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Checks two independent rules: the request built for each path kind, and the directory the
// application panel starts in. Requests are compared whole for directories and files, where a
// missing kind gives the same request as a file; the application request adds a filter for desktop
// entries. The start directory is checked against real directories under a temporary root.
TEST(PathChooserRulesTest, PanelPicksByPathKind)
{
    using Selection = PathPanelRequest::Selection;
    EXPECT_EQ(PathChooserRules::panelRequest(PluginPathKind::Directory), (PathPanelRequest { Selection::Directory, {}, {} }));
    EXPECT_EQ(PathChooserRules::panelRequest(PluginPathKind::File), (PathPanelRequest { Selection::File, {}, {} }));
    EXPECT_EQ(PathChooserRules::panelRequest(std::nullopt), (PathPanelRequest { Selection::File, {}, {} }));
    const PathPanelRequest application = PathChooserRules::panelRequest(PluginPathKind::Application);
    EXPECT_EQ(application.selection, Selection::Application);
    EXPECT_EQ(application.nameFilters, QStringList { u"Applications (*.desktop)"_s });
}

TEST(PathChooserRulesTest, ApplicationPanelOpensWhereEntriesAre)
{
    QTemporaryDir root;
    const QString empty = root.path() + u"/home/applications"_s;
    const QString filled = root.path() + u"/system/applications"_s;
    const QString missing = root.path() + u"/missing/applications"_s;
    QDir().mkpath(empty);
    QDir().mkpath(filled);
    // Opening for writing creates an empty file, so the entry's presence is enough and its content
    // plays no part.
    QFile entry(filled + u"/mail.desktop"_s);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();

    // A directory with an entry wins over an earlier empty one. Failing that, an existing
    // directory is taken, and if none exists the result is an empty string.
    EXPECT_EQ(PathChooserRules::applicationStartDirectory({ missing, empty, filled }), filled);
    EXPECT_EQ(PathChooserRules::applicationStartDirectory({ missing, empty }), empty);
    EXPECT_EQ(PathChooserRules::applicationStartDirectory({ missing }), QString());
}

} // namespace
} // namespace pellix
