// The autostart entry on a temporary XDG_CONFIG_HOME: its state, its atomic write and removal, and
// an Exec line that a desktop-entry parser reads back to the very same executable path.

#include "platform/xdg/XdgAutostartEntry.h"
#include "platform/xdg/DesktopEntry.h"
#include "platform/xdg/DesktopEntryExec.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

const QString kId = u"com.quorlenhaven.pellix"_s;

QString autostartFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart/"_s + kId + u".desktop"_s;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

TEST(XdgAutostartEntry, WriteThenRemoveOnTheConfigHome)
{
    XdgAutostartEntry entry(kId, u"/usr/bin/pellix"_s, u"pellix"_s);
    EXPECT_EQ(entry.filePath(), autostartFile());
    EXPECT_EQ(entry.state(), XdgAutostartEntry::State::Disabled);
    EXPECT_FALSE(QDir(QFileInfo(autostartFile()).path()).exists());

    EXPECT_EQ(entry.write(), std::nullopt);
    EXPECT_EQ(entry.state(), XdgAutostartEntry::State::Enabled);
    const auto read = DesktopEntry::load(autostartFile());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isApplication());
    EXPECT_EQ(read->exec, u"/usr/bin/pellix"_s);
    EXPECT_FALSE(read->hidden);

    // Writing again replaces the file; no temporary file is left beside it.
    EXPECT_EQ(entry.write(), std::nullopt);
    EXPECT_EQ(QDir(QFileInfo(autostartFile()).path()).entryList(QDir::Files), QStringList { kId + u".desktop"_s });

    EXPECT_EQ(entry.remove(), std::nullopt);
    EXPECT_FALSE(QFile::exists(autostartFile()));
    EXPECT_EQ(entry.state(), XdgAutostartEntry::State::Disabled);
    EXPECT_EQ(entry.remove(), std::nullopt) << "removing a missing entry is no failure";
}

TEST(XdgAutostartEntry, ExecReadsBackToTheSamePath)
{
    const QString paths[] = {
        u"/opt/my apps/pellix"_s,
        u"/opt/100% pellix/bin/pellix"_s,
        u"/opt/a \"quoted\" 'name'/pellix"_s,
        u"/opt/back\\slash/$HOME/`cmd`/pellix"_s,
        u"/opt/tab\tand;semi&amp|pipe<in>#(x)*?~/pellix"_s,
        u"/opt/%f %%u/pellix"_s,
        u"/usr/bin/pellix"_s,
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        XdgAutostartEntry entry(kId, path, u"pellix"_s);
        ASSERT_EQ(entry.write(), std::nullopt);
        const auto read = DesktopEntry::load(autostartFile());
        ASSERT_TRUE(read);
        const auto command = parseDesktopEntryExec(read->exec);
        ASSERT_TRUE(command.isValid()) << command.error.toStdString();
        EXPECT_EQ(command.arguments, QStringList { path });
    }
    // A plain path needs no quotes.
    EXPECT_EQ(XdgAutostartEntry::quoteExecArgument(u"/usr/bin/pellix"_s), u"/usr/bin/pellix"_s);
    EXPECT_EQ(XdgAutostartEntry::quoteExecArgument(u"/opt/my apps/pellix"_s), u"\"/opt/my apps/pellix\""_s);
    EXPECT_EQ(XdgAutostartEntry::quoteExecArgument(u"/opt/50%/pellix"_s), u"/opt/50%%/pellix"_s);
    EXPECT_EQ(XdgAutostartEntry::quoteExecArgument(u"/opt/100% pellix/bin/pellix"_s),
        u"\"/opt/100\"%%\" pellix/bin/pellix\""_s);
    // Exec quoting first, then the string escaping of the value doubles every backslash again.
    const QByteArray text = XdgAutostartEntry(kId, u"/opt/a b\\c$d%e"_s, u"pellix"_s).contents();
    EXPECT_TRUE(text.contains("\nExec=\"/opt/a b\\\\\\\\c\\\\$d\"%%\"e\"\n")) << text.toStdString();
}

TEST(XdgAutostartEntry, StateFollowsTheFileAndItsSwitches)
{
    struct Row
    {
        const char *name;
        QByteArray text;
        XdgAutostartEntry::State state;
    };
    const Row rows[] = {
        { "plain entry", "[Desktop Entry]\nType=Application\nExec=pellix\n", XdgAutostartEntry::State::Enabled },
        { "hidden", "[Desktop Entry]\nType=Application\nExec=pellix\nHidden=true\n",
            XdgAutostartEntry::State::Disabled },
        { "switched off by the desktop",
            "[Desktop Entry]\nType=Application\nExec=pellix\nX-GNOME-Autostart-enabled=false\n",
            XdgAutostartEntry::State::Disabled },
        { "switched on by the desktop",
            "[Desktop Entry]\nType=Application\nExec=pellix\nX-GNOME-Autostart-enabled=true\nHidden=false\n",
            XdgAutostartEntry::State::Enabled },
        { "no desktop entry group", "garbage\n", XdgAutostartEntry::State::Disabled },
    };
    XdgAutostartEntry entry(kId, u"/usr/bin/pellix"_s, u"pellix"_s);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(autostartFile(), row.text);
        EXPECT_EQ(entry.state(), row.state);
    }
    // Registering over a switched-off entry switches it on again.
    EXPECT_EQ(entry.write(), std::nullopt);
    EXPECT_EQ(entry.state(), XdgAutostartEntry::State::Enabled);

    XdgAutostartEntry unknown(kId, QString(), u"pellix"_s);
    EXPECT_EQ(unknown.state(), XdgAutostartEntry::State::ExecutableUnknown);
    EXPECT_TRUE(unknown.write().has_value());
}

TEST(XdgAutostartEntry, ARelativeConfigHomeFallsBackToTheHomeConfigFolder)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(XdgAutostartEntry::autostartDirectory(), QDir::homePath() + u"/.config/autostart"_s);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostartEntry::autostartDirectory(), QDir::homePath() + u"/.config/autostart"_s);
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(XdgAutostartEntry, AnUnwritableFolderIsAClearFailure)
{
    // A file where the autostart folder should be.
    writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart"_s, "not a folder");
    XdgAutostartEntry entry(kId, u"/usr/bin/pellix"_s, u"pellix"_s);
    const auto failure = entry.write();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(u"autostart"_s)) << failure->toStdString();
}

} // namespace
