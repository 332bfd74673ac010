// The chooser of an application field over an isolated desktop: it offers the installed desktop
// entries by their localized names, hides what the Desktop Entry rules hide, narrows by typing,
// answers from the keyboard, and still takes any file or program.

#include "ui/editors/forms/widgets/ApplicationChooserDialog.h"
#include "ui/editors/forms/widgets/PathPanelPresenting.h"

#include "navigation/widgets/Screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Writes desktop entries into a data directory, opens the real panel on a window, and drives the
// chooser by keys and clicks. The environment set before each test fixes the desktop, the language
// and the system directories, so what is offered depends on the entries a test writes. The panel
// answers through a callback that appends to a list, which tells no answer, a cancelled one and a
// repeated one apart. Entries must be written before the chooser opens.
class ApplicationChooserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The environment belongs to the whole process, so the old values are saved here before
        // they are overwritten and are put back in TearDown.
        for (const char *name : { "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP", "LC_ALL" })
            m_saved.append({ name, qgetenv(name) });
        const QString systemShare = QDir::home().filePath(u"system-share"_s);
        QDir().mkpath(systemShare + u"/applications"_s);
        qputenv("XDG_DATA_DIRS", systemShare.toUtf8());
        // A colon-separated list of desktops, so rules that name GNOME apply although it comes
        // second.
        qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        // The German locale makes Name[de] win over Name.
        qputenv("LC_ALL", "de_DE.UTF-8");
        // XDG_DATA_HOME is read and not set here. It must already point to a directory the test
        // may write to; if it were unset, the path would be /applications.
        m_applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
        QDir().mkpath(m_applications);
    }

    void TearDown() override
    {
        for (const auto &[name, value] : std::as_const(m_saved))
            qputenv(name, value);
    }

    // Adds the group header itself, so the body holds only keys. The file is closed when the
    // function returns, which puts the entry on disk before the chooser is opened.
    QString entry(const QString &fileName, const QByteArray &body)
    {
        const QString path = m_applications + u'/' + fileName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\n" + body);
        return path;
    }

    /// Opens the live panel for an application field; the chooser it shows, and its answer.
    ApplicationChooserDialog *openChooser()
    {
        PathPanelRequest request;
        request.selection = PathPanelRequest::Selection::Application;
        request.startDirectory = m_applications;
        FileDialogPathPanel::shared().choosePath(&m_window, request, [this](const std::optional<QString> &path) {
            m_answers.append(path);
        });
        // The call returns while the dialog is still open, so the chooser is found as a child of
        // the window and the answer arrives later. The result is null if no chooser was shown.
        return m_window.findChild<ApplicationChooserDialog *>();
    }

    QWidget m_window;
    QString m_applications;
    // A list and not a single value, so that a second answer would be noticed. A cancelled choice
    // is stored as nullopt.
    QList<std::optional<QString>> m_answers;

private:
    QList<std::pair<const char *, QByteArray>> m_saved;
};

TEST_F(ApplicationChooserTest, OffersWhatTheDesktopsMenusShowByLocalizedNameAndOpensItFromTheKeyboard)
{
    struct Row
    {
        const char *file;
        QByteArray body;
        /// Empty: not offered.
        QString shownAs;
    };
    // The session counts as ubuntu and GNOME, so "XFCE;GNOME;" lets an entry in, while "KDE;" and
    // NotShowIn=GNOME keep theirs out. Hidden, NoDisplay, a TryExec program that is not installed
    // and the type Link each remove an entry by themselves.
    const Row rows[] = {
        { "fc.desktop", "Type=Application\nName=Fixture Calculator\nName[de]=Testrechner\nIcon=accessories-calculator\nExec=true\n",
            u"Testrechner"_s },
        { "zebra.desktop", "Type=Application\nName=zebra\nExec=true\n", u"zebra"_s },
        { "apfel.desktop", "Type=Application\nName=Apfel\nExec=true\nOnlyShowIn=XFCE;GNOME;\n", u"Apfel"_s },
        { "hidden.desktop", "Type=Application\nName=Hidden\nExec=true\nHidden=true\n", QString() },
        { "helper.desktop", "Type=Application\nName=Helper\nExec=true\nNoDisplay=true\n", QString() },
        { "gone.desktop", "Type=Application\nName=Gone\nExec=true\nTryExec=pellix-not-installed\n", QString() },
        { "kde.desktop", "Type=Application\nName=Konsole\nExec=true\nOnlyShowIn=KDE;\n", QString() },
        { "not-gnome.desktop", "Type=Application\nName=Not Here\nExec=true\nNotShowIn=GNOME;\n", QString() },
        { "link.desktop", "Type=Link\nName=A Link\nURL=https://example.com\n", QString() },
    };
    QString calculator;
    QStringList offered;
    for (const Row &row : rows) {
        const QString path = entry(QString::fromUtf8(row.file), row.body);
        if (!row.shownAs.isEmpty())
            offered.append(row.shownAs);
        if (row.shownAs == u"Testrechner")
            calculator = path;
    }
    // In the locale's order, whatever the case of the first letter.
    offered.sort(Qt::CaseInsensitive);
    const QStringList expected { u"Apfel"_s, u"Testrechner"_s, u"zebra"_s };
    // Checks the table against the expected order before the chooser is involved, so a wrong row
    // fails here and not as a fault of the dialog.
    ASSERT_EQ(offered, expected);

    m_window.resize(600, 500);
    m_window.show();
    ApplicationChooserDialog *chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    QStringList shown;
    for (const ApplicationChoice &choice : chooser->shownChoices())
        shown.append(choice.name);
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(chooser->list()->count(), 3);
    // Row 1 is Testrechner in the sorted list. Its tooltip holds the entry's path, the same text
    // the chooser later answers with.
    EXPECT_EQ(chooser->list()->item(1)->toolTip(), calculator);
    test::saveScreenshot(*chooser, u"application-chooser"_s);

    // Typing narrows; Down and Return from the search field open the second match.
    chooser->activateWindow();
    chooser->searchField()->setFocus();
    QTest::keyClicks(chooser->searchField(), u"E"_s);
    EXPECT_EQ(chooser->list()->count(), 3) << "every name holds an e";
    // The search field now holds "Er", which only Testrechner contains; the match ignores case.
    QTest::keyClicks(chooser->searchField(), u"r"_s);
    ASSERT_EQ(chooser->list()->count(), 1);
    // Back to "E" and all three names, so that Down has a second row to reach.
    QTest::keyClick(chooser->searchField(), Qt::Key_Backspace);
    QTest::keyClick(chooser->searchField(), Qt::Key_Down);
    EXPECT_EQ(chooser->list()->currentRow(), 1);
    QTest::keyClick(chooser->searchField(), Qt::Key_Return);
    EXPECT_EQ(m_answers, (QList<std::optional<QString>> { calculator }));
    // The dialog is removed through the event loop, so the check has to wait. Counting the answers
    // again afterwards catches one sent while the dialog was closing.
    QTRY_VERIFY(!m_window.findChild<ApplicationChooserDialog *>());
    EXPECT_EQ(m_answers.size(), 1) << "one answer only";
}

TEST_F(ApplicationChooserTest, EscapeAnswersNothingAndOtherFileTakesAnyProgram)
{
    entry(u"fc.desktop"_s, "Type=Application\nName=Fixture Calculator\nExec=true\n");
    m_window.show();

    ApplicationChooserDialog *chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    QTest::keyClick(chooser->searchField(), Qt::Key_Escape);
    // Escape does answer, with one nullopt; an empty list would mean that the caller was never
    // told.
    EXPECT_EQ(m_answers, (QList<std::optional<QString>> { std::nullopt }));
    // The old chooser must be gone before the next is opened, because openChooser searches the
    // window's children and could find the old one.
    QTRY_VERIFY(!m_window.findChild<ApplicationChooserDialog *>());

    // Nothing matches: Return opens nothing.
    m_answers.clear();
    chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    QTest::keyClicks(chooser->searchField(), u"xyz"_s);
    EXPECT_FALSE(chooser->openButton()->isEnabled());
    QTest::keyClick(chooser->searchField(), Qt::Key_Return);
    EXPECT_TRUE(m_answers.isEmpty());

    // Any program, through the file dialog.
    const QString program = QDir::home().filePath(u"bin/my-tool"_s);
    // The file dialog accepts existing files only, so the program is really created. It gets no
    // execute permission and no desktop suffix, and is taken all the same.
    QDir().mkpath(QFileInfo(program).path());
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    chooser->otherFileButton()->click();
    auto *files = chooser->findChild<QFileDialog *>();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(files->nameFilters().contains(u"All files (*)"_s)) << "not only desktop entries";
    files->selectFile(program);
    // QFileDialog makes accept protected while QDialog has it public, hence the cast. The call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog *>(files)->accept();
    EXPECT_EQ(m_answers, (QList<std::optional<QString>> { program }));
}

} // namespace
} // namespace pellix
