// The names desktop entries give their applications, read for the list, the overlay and the
// messages of unnamed items: localized, read again when the file changes, never from other files.

#include "platform/xdg/XdgApplicationNames.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Replaces a file of the same name. The QFile is destroyed on return, which flushes and closes it,
// so the text can be read as soon as the caller has the path.
QString writeFile(const QString &name, const QByteArray &text)
{
    const QString path = QDir::home().filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

TEST(XdgApplicationNames, TheLocalizedNameOfAnEntryAndNothingForAnyOtherFile)
{
    const QByteArray savedLanguage = qgetenv("LC_ALL");
    const auto restore = qScopeGuard([&savedLanguage] { qputenv("LC_ALL", savedLanguage); });
    qputenv("LC_ALL", "de_DE.UTF-8");
    const QString entry = writeFile(u"fc.desktop"_s,
        "[Desktop Entry]\nType=Application\nName=Fixture Calculator\nName[de]=Testrechner\nExec=fc\n");
    struct Row
    {
        const char *name;
        QString path;
        std::optional<QString> expected;
    };
    // The files are written while this table is built, so they exist before the first row is
    // checked. The program's file holds a valid entry with a name, which leaves its missing
    // .desktop suffix as the reason for the empty answer.
    const Row rows[] = {
        { "an entry, in the locale", entry, u"Testrechner"_s },
        { "an entry without a name",
            writeFile(u"nameless.desktop"_s, "[Desktop Entry]\nType=Application\nExec=x\n"), std::nullopt },
        { "no entry group", writeFile(u"broken.desktop"_s, "Name=Not an entry\n"), std::nullopt },
        { "a program is never read as an entry",
            writeFile(u"gedit-argdump"_s, "[Desktop Entry]\nType=Application\nName=Looks like one\n"), std::nullopt },
        { "a missing file", QDir::home().filePath(u"gone.desktop"_s), std::nullopt },
        { "a folder", QDir::homePath(), std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XdgApplicationNames::read(row.path), row.expected);
    }

    // The file is unchanged since it gave "Testrechner", so an answer remembered by path or file
    // time alone would fail here.
    qputenv("LC_ALL", "C");
    EXPECT_EQ(XdgApplicationNames::read(entry), u"Fixture Calculator"_s) << "another locale reads again";
    // An edit is seen at the next read.
    writeFile(u"fc.desktop"_s, "[Desktop Entry]\nType=Application\nName=Renamed Calculator\nExec=fc\n");
    // The edit follows the previous read without a pause and keeps the path, so the new name must
    // come from the changed file.
    EXPECT_EQ(XdgApplicationNames::read(entry), u"Renamed Calculator"_s);
}

} // namespace
} // namespace pellix
