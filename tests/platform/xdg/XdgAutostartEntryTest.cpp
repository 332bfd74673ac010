// The autostart entry on a temporary XDG_CONFIG_HOME: its state, its atomic write and removal, and
// an Exec line that a desktop-entry parser reads back to the very same executable path.

#include "platform/xdg/XdgAutostartEntry.h"
#include "platform/xdg/DesktopEntry.h"
#include "platform/xdg/DesktopEntryExec.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

const QString kId = u"com.quorlenhaven.pellix"_s;

// Reads the variable on each call and has no fallback, so XDG_CONFIG_HOME must be set to an
// absolute folder while these tests run.
QString autostartFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart/"_s + kId + u".desktop"_s;
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, and the
// calling test goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Expects a config home without an autostart folder, since the first checks are about the state
// before anything was written.
TEST(XdgAutostartEntry, WriteThenRemoveOnTheConfigHome)
{
    XdgAutostartEntry entry(kId, u"/usr/bin/pellix"_s, u"pellix"_s);
    EXPECT_EQ(entry.filePath(), autostartFile());
    EXPECT_EQ(entry.state(), XdgAutostartEntry::State::Disabled);
    // Neither constructing the entry nor asking for its path and state may create the folder; that
    // is left to write().
    EXPECT_FALSE(QDir(QFileInfo(autostartFile()).path()).exists());

    // write() and remove() return nothing on success and a message on failure, hence the
    // comparison with nullopt.
    EXPECT_EQ(entry.write(), std::nullopt);
    EXPECT_EQ(entry.state(), XdgAutostartEntry::State::Enabled);
    // Reading the file back through the parser checks what a desktop would understand rather than
    // the exact bytes.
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
    // The paths mix blanks, quotes, backslashes, shell characters and text that looks like field
    // codes. Each one ends in "/pellix", which the check of the working directory below relies on.
    const QString paths[] = {
        u"/opt/my apps/pellix"_s,
        u"/opt/100% pellix/bin/pellix"_s,
        u"/opt/a \"quoted\" 'name'/pellix"_s,
        u"/opt/back\\slash/$HOME/`cmd`/pellix"_s,
        u"/opt/tab\tand;semi&amp|pipe<in>#(x)*?~/pellix"_s,
        u"/opt/%f %%u/pellix"_s,
        u"/opt/50%\\$x/pellix"_s,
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
        // For "/opt/100% pellix/bin/pellix" the entry gets the working directory "/opt/100%
        // pellix/bin" and the command "env ./pellix". The percent sign then stands only in the
        // folder, and joining the two must give the path again.
        if (path.contains(u'%')) {
            // Started from its folder: no launcher reads a "%" in Exec as every other one does.
            EXPECT_EQ(command.arguments, (QStringList { u"env"_s, u"./pellix"_s }));
            EXPECT_EQ(read->workingDirectory + u"/pellix"_s, path);
        } else {
            // Without a percent sign the whole path comes back as one argument, whatever blanks or
            // quotes it has, and no working directory is written.
            EXPECT_EQ(command.arguments, QStringList { path });
            EXPECT_TRUE(read->workingDirectory.isEmpty());
        }
    }
    // A plain path needs no quotes.
    EXPECT_EQ(XdgAutostartEntry::quoteExecArgument(u"/usr/bin/pellix"_s), u"/usr/bin/pellix"_s);
    EXPECT_EQ(XdgAutostartEntry::quoteExecArgument(u"/opt/my apps/pellix"_s), u"\"/opt/my apps/pellix\""_s);
    // Exec quoting first, then the string escaping of the value doubles every backslash again.
    const QByteArray text = XdgAutostartEntry(kId, u"/opt/a b\\c$d"_s, u"pellix"_s).contents();
    EXPECT_TRUE(text.contains("\nExec=\"/opt/a b\\\\\\\\c\\\\$d\"\n")) << text.toStdString();
}

// The desktop's own launchers, run on the entry as a login would: each must start the very
// executable. A launcher that is not installed is skipped (scripts/setup installs them).
TEST(XdgAutostartEntry, EveryLauncherStartsAnExecutableWhosePathHasAPercent)
{
    // The folder has a blank as well as a percent sign, so quoting and the percent handling are
    // tried together.
    const QString folder = QDir::home().filePath(u"100% sure/bin"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString executable = folder + u"/pellix"_s;
    const QString marker = QDir::home().filePath(u"started"_s);
    writeFile(executable,
        "#!/bin/sh\nprintf %s \"$(cd \"$(dirname \"$0\")\" && pwd)/$(basename \"$0\")\" > \"" + marker.toUtf8() + "\"\n");
    // A newly written file is not executable, and the launchers could not start the script without
    // this.
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    XdgAutostartEntry entry(kId, executable, u"pellix"_s);
    ASSERT_EQ(entry.write(), std::nullopt);

    struct Launcher
    {
        const char *program;
        QStringList arguments;
        /// True: the launcher only checks the file and starts nothing.
        bool validates;
    };
    const Launcher launchers[] = {
        { "desktop-file-validate", { autostartFile() }, true },
        { "dex", { autostartFile() }, false },
        { "gio", { u"launch"_s, autostartFile() }, false },
    };
    QStringList missing;
    for (const Launcher &launcher : launchers) {
        SCOPED_TRACE(launcher.program);
        const QString program = QStandardPaths::findExecutable(QString::fromUtf8(launcher.program));
        if (program.isEmpty()) {
            // A missing launcher is only noted here, so the others still get their turn.
            missing.append(QString::fromUtf8(launcher.program));
            continue;
        }
        // A marker left by the previous launcher would let this one pass without starting
        // anything.
        QFile::remove(marker);
        QProcess process;
        process.start(program, launcher.arguments);
        // Waits up to ten seconds. The result is also false when the launcher could not be started
        // at all.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray()) << "no complaint about the entry";
        if (launcher.validates)
            continue;
        // The launchers start the program detached: its mark comes a little later.
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(marker) && !deadline.hasExpired())
            QThread::msleep(10);
        QFile started(marker);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "the executable was not started";
        EXPECT_EQ(QString::fromUtf8(started.readAll()), executable);
    }
    // Skipping comes after the loop, so the launchers that are installed have been checked by then
    // and the report names only the absent ones.
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.join(u", "_s).toStdString();
}

TEST(XdgAutostartEntry, StateFollowsTheFileAndItsSwitches)
{
    struct Row
    {
        const char *name;
        QByteArray text;
        XdgAutostartEntry::State state;
    };
    // Either switch alone turns the entry off: Hidden=true, or the desktop's own key set to false.
    // A file without the entry group counts as disabled, not as an error.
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
    // One object serves all rows, so state() has to look at the file on each call and cannot keep
    // an earlier answer.
    XdgAutostartEntry entry(kId, u"/usr/bin/pellix"_s, u"pellix"_s);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(autostartFile(), row.text);
        EXPECT_EQ(entry.state(), row.state);
    }
    // Registering over a switched-off entry switches it on again.
    EXPECT_EQ(entry.write(), std::nullopt);
    // The file left by the last row has no entry group, so this also shows that write() does not
    // depend on a readable entry being there.
    EXPECT_EQ(entry.state(), XdgAutostartEntry::State::Enabled);

    // An enabled entry is on disk at this point, yet an empty executable path takes precedence
    // over it. write() then reports a failure, as there is no program to name in Exec.
    XdgAutostartEntry unknown(kId, QString(), u"pellix"_s);
    EXPECT_EQ(unknown.state(), XdgAutostartEntry::State::ExecutableUnknown);
    EXPECT_TRUE(unknown.write().has_value());
}

TEST(XdgAutostartEntry, ARelativeConfigHomeFallsBackToTheHomeConfigFolder)
{
    // autostartDirectory() is static and reads the environment on each call, so changing the
    // variable between the calls is enough. A relative value is treated just like an unset one.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(XdgAutostartEntry::autostartDirectory(), QDir::homePath() + u"/.config/autostart"_s);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostartEntry::autostartDirectory(), QDir::homePath() + u"/.config/autostart"_s);
    qputenv("XDG_CONFIG_HOME", saved);
}

// A file in the way stops every user, while missing write permission would not stop root. The test
// needs a config home in which autostart is not yet a folder, or the file could not be put there.
TEST(XdgAutostartEntry, AnUnwritableFolderIsAClearFailure)
{
    // A file where the autostart folder should be.
    writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart"_s, "not a folder");
    XdgAutostartEntry entry(kId, u"/usr/bin/pellix"_s, u"pellix"_s);
    const auto failure = entry.write();
    ASSERT_TRUE(failure);
    // The message has to name the place that failed; the rest of its wording is left open.
    EXPECT_TRUE(failure->contains(u"autostart"_s)) << failure->toStdString();
}

} // namespace
