// The default items' applications found on an isolated desktop: fixture desktop entries in the
// test's XDG folders, and fixture desktop queries and alternatives links on PATH.

#include "platform/xdg/XdgDefaultApplications.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

const QString kBrowserPath = u"/Applications/Google Chrome.app"_s;
const QString kFilesPath = u"/System/Library/CoreServices/Finder.app"_s;
const QString kTerminalPath = u"/System/Applications/Utilities/Terminal.app"_s;

class XdgDefaultApplicationsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_savedPath = qgetenv("PATH");
        m_savedDataDirs = qgetenv("XDG_DATA_DIRS");
        m_savedConfigDirs = qgetenv("XDG_CONFIG_DIRS");
        bin = QDir::home().filePath(u"fixture-bin"_s);
        QDir().mkpath(bin);
        applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
        QDir().mkpath(applications);
        const QString systemShare = QDir::home().filePath(u"system-share"_s);
        QDir().mkpath(systemShare + u"/applications"_s);
        qputenv("PATH", bin.toUtf8());
        qputenv("XDG_DATA_DIRS", systemShare.toUtf8());
        qputenv("XDG_CONFIG_DIRS", QDir::home().filePath(u"system-config"_s).toUtf8());
    }

    void TearDown() override
    {
        qputenv("PATH", m_savedPath);
        qputenv("XDG_DATA_DIRS", m_savedDataDirs);
        qputenv("XDG_CONFIG_DIRS", m_savedConfigDirs);
    }

    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = bin + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    void link(const QString &target, const QString &name) { QFile::link(target, bin + u'/' + name); }

    QString entry(const QString &fileName, const QString &body)
    {
        const QString path = applications + u'/' + fileName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n" + body.toUtf8());
        return path;
    }

    /// A desktop with a browser, a file manager and two terminals, plus entries that do not count.
    void installDesktop()
    {
        browserProgram = script(u"fixture-browser"_s, "exit 0");
        termProgram = script(u"fixture-term"_s, "exit 0");
        browser = entry(u"org.fixture.Browser.desktop"_s, u"Name=Fixture Browser\nExec="_s + browserProgram + u" %u\n"_s);
        files = entry(u"org.fixture.Files.desktop"_s, u"Name=Fixture Files\nExec=true %U\n"_s);
        term = entry(u"org.fixture.Term.desktop"_s,
            u"Name=Fixture Term\nExec=fixture-term\nCategories=System;TerminalEmulator;\n"_s);
        firstTerm = entry(u"a-term.desktop"_s, u"Name=A Term\nExec=true\nCategories=TerminalEmulator;\n"_s);
        entry(u"0-hidden-term.desktop"_s, u"Name=Hidden\nExec=true\nHidden=true\nCategories=TerminalEmulator;\n"_s);
        entry(u"0-uninstalled-term.desktop"_s,
            u"Name=Gone\nExec=true\nTryExec=pellix-gone\nCategories=TerminalEmulator;\n"_s);
    }

    QString bin;
    QString applications;
    QString browserProgram, termProgram, browser, files, term, firstTerm;

private:
    QByteArray m_savedPath, m_savedDataDirs, m_savedConfigDirs;
};

TEST_F(XdgDefaultApplicationsTest, TheDesktopsOwnDefaultsComeFirst)
{
    installDesktop();
    script(u"xdg-settings"_s, R"([ "$1 $2" = "get default-web-browser" ] && echo org.fixture.Browser.desktop)");
    script(u"xdg-mime"_s, R"([ "$*" = "query default inode/directory" ] && echo org.fixture.Files.desktop)");
    link(termProgram, u"x-terminal-emulator"_s);

    const auto resolved = [](const QString &path) {
        const auto application = XdgDefaultApplications::resolve(path);
        return application ? application->name + u" at "_s + application->path : u"nothing"_s;
    };
    EXPECT_EQ(resolved(kBrowserPath), u"Fixture Browser at "_s + browser);
    EXPECT_EQ(resolved(kFilesPath), u"Fixture Files at "_s + files);
    EXPECT_EQ(resolved(kTerminalPath), u"Fixture Term at "_s + term) << "the terminal behind x-terminal-emulator";
    EXPECT_EQ(resolved(u"/Applications/Other.app"_s), u"nothing"_s);
}

TEST_F(XdgDefaultApplicationsTest, FallbacksAndNothingInstalled)
{
    const auto resolvedPath = [](const QString &path) {
        const auto application = XdgDefaultApplications::resolve(path);
        if (!application)
            return u"nothing"_s;
        return application->path.isEmpty() ? application->name + u" left out: "_s + application->reason
                                           : application->path;
    };

    // Nothing installed at all: no path of another system stays, and since nothing here opens
    // folders, not even the home folder stands in for the file manager.
    EXPECT_EQ(resolvedPath(kBrowserPath), u"Web Browser left out: no web browser is installed"_s);
    EXPECT_EQ(resolvedPath(kFilesPath),
        u"File Manager left out: nothing here opens folders (no file manager is installed)"_s);
    EXPECT_EQ(resolvedPath(kTerminalPath), u"Terminal left out: no terminal is installed"_s);

    installDesktop();
    // A failing query and a query naming an entry that is not installed fall back.
    script(u"xdg-settings"_s, "exit 2");
    script(u"xdg-mime"_s, "echo org.fixture.Missing.desktop");
    EXPECT_EQ(resolvedPath(kBrowserPath), u"Web Browser left out: no web browser is installed"_s);
    link(browserProgram, u"x-www-browser"_s);
    EXPECT_EQ(resolvedPath(kBrowserPath), browser) << "the entry behind x-www-browser";
    EXPECT_TRUE(XdgDefaultApplications::resolve(kBrowserPath)->reason.isEmpty());
    EXPECT_EQ(
        resolvedPath(kFilesPath), u"File Manager left out: nothing here opens folders (no file manager is installed)"_s)
        << "a folder handler that is not installed opens nothing";
    // No x-terminal-emulator: the first installed terminal entry; hidden and TryExec-less ones do not count.
    EXPECT_EQ(resolvedPath(kTerminalPath), firstTerm);
}

TEST_F(XdgDefaultApplicationsTest, TheFirstStartAsksBothQueriesAtOnceAndOnce)
{
    installDesktop();
    // Each query answers only once the other one has started: asked one after the other, the
    // first would run out of time.
    const QByteArray settings = ": > " + bin.toUtf8() + "/settings-started\n"
        "while [ ! -e " + bin.toUtf8() + "/mime-started ]; do /bin/sleep 0.01; done\n"
        "echo run >> " + bin.toUtf8() + "/settings-runs\n"
        "echo org.fixture.Browser.desktop";
    const QByteArray mime = ": > " + bin.toUtf8() + "/mime-started\n"
        "while [ ! -e " + bin.toUtf8() + "/settings-started ]; do /bin/sleep 0.01; done\n"
        "echo org.fixture.Files.desktop";
    script(u"xdg-settings"_s, settings);
    script(u"xdg-mime"_s, mime);

    const DefaultApplicationResolver resolver = XdgDefaultApplications::makeResolver(60000);
    const auto browserAnswer = resolver(kBrowserPath);
    ASSERT_TRUE(browserAnswer);
    EXPECT_EQ(browserAnswer->path, browser);
    const auto filesAnswer = resolver(kFilesPath);
    ASSERT_TRUE(filesAnswer);
    EXPECT_EQ(filesAnswer->path, files);
    EXPECT_EQ(resolver(kTerminalPath)->path, firstTerm);
    QFile runs(bin + u"/settings-runs"_s);
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(runs.readAll(), "run\n") << "the desktop is asked once for all the examples";
}

TEST_F(XdgDefaultApplicationsTest, AQueryThatRunsOutOfTimeIsUnknownNotMissing)
{
    installDesktop();
    // Queries that never answer; their processes are ended when the time is up.
    script(u"xdg-settings"_s, "echo $$ > " + bin.toUtf8() + "/settings.pid\nexec /bin/sleep 600");
    script(u"xdg-mime"_s, "exec /bin/sleep 600");

    const DefaultApplicationResolver resolver = XdgDefaultApplications::makeResolver(300);
    const auto browserAnswer = resolver(kBrowserPath);
    ASSERT_TRUE(browserAnswer);
    EXPECT_TRUE(browserAnswer->path.isEmpty());
    EXPECT_EQ(browserAnswer->reason, u"the default web browser is unknown (xdg-settings did not answer within 0.3 s)"_s);
    // The file manager's example opens the home folder, which opens in whatever handles folders.
    const auto filesAnswer = resolver(kFilesPath);
    ASSERT_TRUE(filesAnswer);
    EXPECT_EQ(filesAnswer->path, QDir::homePath());
    EXPECT_EQ(filesAnswer->name, u"Home Folder"_s);
    EXPECT_EQ(filesAnswer->reason, u"the file manager is unknown (xdg-mime did not answer within 0.3 s)"_s);

    // On a busy machine the query may not have come as far as writing its pid.
    QFile pidFile(bin + u"/settings.pid"_s);
    if (pidFile.open(QIODevice::ReadOnly)) {
        const pid_t query = pid_t(pidFile.readAll().trimmed().toInt());
        EXPECT_TRUE(query <= 0 || ::kill(query, 0) != 0) << "the query that ran out of time was ended";
    }

    // A browser the desktop shows another way is still found.
    link(browserProgram, u"x-www-browser"_s);
    EXPECT_EQ(XdgDefaultApplications::makeResolver(300)(kBrowserPath)->path, browser);
}

TEST_F(XdgDefaultApplicationsTest, EntriesOutOfThisDesktopsMenusAreNotChosenAndNamesAreLocalized)
{
    const QByteArray savedDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray savedLanguage = qgetenv("LC_ALL");
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    qputenv("LC_ALL", "de_DE.UTF-8");
    // Sorted before the one that counts, each kept out of the menus by one key.
    entry(u"0-helper-term.desktop"_s, u"Name=Helper\nExec=true\nNoDisplay=true\nCategories=TerminalEmulator;\n"_s);
    entry(u"1-kde-term.desktop"_s, u"Name=Konsole\nExec=true\nOnlyShowIn=KDE;\nCategories=TerminalEmulator;\n"_s);
    entry(u"2-not-gnome-term.desktop"_s,
        u"Name=Not here\nExec=true\nNotShowIn=GNOME;\nCategories=TerminalEmulator;\n"_s);
    const QString shown = entry(u"3-term.desktop"_s,
        u"Name=Terminal Emulator\nName[de]=Terminal-Emulator\nExec=true\nOnlyShowIn=XFCE;GNOME;\n"
        u"Categories=TerminalEmulator;\n"_s);

    const auto terminal = XdgDefaultApplications::resolve(kTerminalPath);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->path, shown);
    EXPECT_EQ(terminal->name, u"Terminal-Emulator"_s) << "Name[de] under de_DE.UTF-8";

    qputenv("XDG_CURRENT_DESKTOP", savedDesktop);
    if (savedLanguage.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", savedLanguage);
}

} // namespace
} // namespace pellix
