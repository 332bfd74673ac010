// The program a process runs, as its /proc/<pid>/exe link names it, also once its file was
// replaced or removed while it runs.

#include "platform/x11/X11WindowProcesses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;

// The rows need real files and a real link, because the result depends on what exists at the path.
TEST(ExecutableOfLinkTest, AReplacedOrRemovedProgramIsStillTheProgramAtItsPath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The temporary folder may itself be reached through a link. Results are resolved paths, so
    // the expected ones must start from the resolved root.
    const QString root = QDir(folder.path()).canonicalPath();
    QDir().mkpath(root + u"/bin"_s);
    const auto touch = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(touch(root + u"/bin/editor"_s));
    // This name really ends in the mark. As the file exists, the mark must stay.
    ASSERT_TRUE(touch(root + u"/bin/notes (deleted)"_s));
    ASSERT_TRUE(QFile::link(root + u"/bin"_s, root + u"/linked"_s));

    struct Row
    {
        const char *name;
        QString link;
        QString expected;
    };
    // For linked/gone (deleted) neither the full name nor linked/gone exists, so the folder is
    // resolved to bin and "gone" put behind it. With the folder missing too, only the ".." is
    // worked out: nowhere/../gone/tool becomes gone/tool.
    const QList<Row> rows = {
        { "a program at its path", root + u"/bin/editor"_s, root + u"/bin/editor"_s },
        { "replaced by a new copy, as an upgrade does: the new copy", root + u"/bin/editor (deleted)"_s,
            root + u"/bin/editor"_s },
        { "replaced, reached through a linked folder: resolved", root + u"/linked/editor (deleted)"_s,
            root + u"/bin/editor"_s },
        { "removed: the path it ran from, its folder resolved", root + u"/linked/gone (deleted)"_s,
            root + u"/bin/gone"_s },
        { "removed with its folder: the path as it was", root + u"/nowhere/../gone/tool (deleted)"_s,
            root + u"/gone/tool"_s },
        { "a program whose own name ends in the mark", root + u"/bin/notes (deleted)"_s,
            root + u"/bin/notes (deleted)"_s },
        { "a path that leads nowhere, without the mark", root + u"/bin/missing"_s, QString() },
        { "the mark on a relative path", u"editor (deleted)"_s, QString() },
        { "no link", QString(), QString() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(executableOfLink(row.link), row.expected);
    }
}

} // namespace
} // namespace pellix
