// Desktop entries as users have them: localized names by the Desktop Entry locale rules, and the
// keys that keep an entry out of a desktop's menus.

#include "platform/xdg/DesktopEntry.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

TEST(DesktopEntryTest, LocalizedKeysFollowTheMessagesLocale)
{
    // Several lines are traps. Exec[de] stands before the plain Exec, Name[fr] is present but
    // empty, and the action group has a Name[de] of its own that must not replace the one in the
    // main group.
    const QByteArray file = "[Desktop Entry]\nType=Application\n"
                            "Name=Chromium Web Browser\n"
                            "Name[de]=Chromium-Webbrowser\n"
                            "Name[de_AT]=Chromium-Webbrowser (AT)\n"
                            "Name[sr@latin]=Chromium veb pregledač\n"
                            "Name[sr_RS@latin]=Chromium (RS latin)\n"
                            "Name[fr]=\n"
                            "Comment=Access the Internet\n"
                            "Comment[de]=Zugriff auf das Internet\n"
                            "Exec[de]=not-a-localized-key\n"
                            "Exec=chromium %U\n"
                            "[Desktop Action new-window]\nName[de]=Neues Fenster\n";
    struct Row
    {
        const char *locale;
        QString name;
        QString comment;
    };
    // The lookup goes from the most specific key to the plain one, and the encoding does not
    // count: "sr_RS.UTF-8@latin" finds Name[sr_RS@latin], while "sr_ME@latin" has no key with its
    // country and takes Name[sr@latin]. Each key falls back by itself, so de_AT gets its own Name
    // but the Comment of de.
    const Row rows[] = {
        { "de_DE.UTF-8", u"Chromium-Webbrowser"_s, u"Zugriff auf das Internet"_s },
        { "de_AT.UTF-8", u"Chromium-Webbrowser (AT)"_s, u"Zugriff auf das Internet"_s },
        { "de", u"Chromium-Webbrowser"_s, u"Zugriff auf das Internet"_s },
        // A key with a country or a modifier matches only a locale that has it.
        { "sr_RS.UTF-8@latin", u"Chromium (RS latin)"_s, u"Access the Internet"_s },
        { "sr_ME@latin", u"Chromium veb pregledač"_s, u"Access the Internet"_s },
        { "sr_RS", u"Chromium Web Browser"_s, u"Access the Internet"_s },
        { "fr_FR.UTF-8", u"Chromium Web Browser"_s, u"Access the Internet"_s }, // an empty translation
        { "en_US.UTF-8", u"Chromium Web Browser"_s, u"Access the Internet"_s },
        { "C.UTF-8", u"Chromium Web Browser"_s, u"Access the Internet"_s },
        { "", u"Chromium Web Browser"_s, u"Access the Internet"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.locale);
        // Passing the locale keeps the rows independent of the environment the tests run in.
        const auto entry = DesktopEntry::parse(file, u"/x/chromium.desktop"_s, QString::fromUtf8(row.locale));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, row.name);
        // The translation is stored under the plain key, so callers ask for "Comment" and not for
        // "Comment[de]".
        EXPECT_EQ(entry->values.value(u"Comment"_s), row.comment);
        EXPECT_EQ(entry->exec, u"chromium %U"_s) << "Exec is no localestring";
    }
}

TEST(DesktopEntryTest, TheLocaleComesFromLcAllThenLcMessagesThenLang)
{
    // The environment belongs to the whole process, so the three values are put back at the end
    // for the tests that run afterwards.
    const QByteArray saved[] = { qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG") };
    // Both variables outrank LANG and would hide it if the session had set them.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "de_DE.UTF-8");
    EXPECT_EQ(DesktopEntry::messagesLocale(), u"de_DE.UTF-8"_s);
    // Without a locale argument, parse takes the one that messagesLocale() reports, here from
    // LANG.
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nName=Files\nName[de]=Dateien\n", u"/x/f.desktop"_s);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, u"Dateien"_s);
    // The variables set earlier stay in place, so each new answer proves precedence and not just
    // that a variable is read.
    qputenv("LC_MESSAGES", "fr_FR.UTF-8");
    EXPECT_EQ(DesktopEntry::messagesLocale(), u"fr_FR.UTF-8"_s);
    qputenv("LC_ALL", "C");
    EXPECT_EQ(DesktopEntry::messagesLocale(), u"C"_s);
    // The order must match that of saved, since one index serves both arrays.
    const char *names[] = { "LC_ALL", "LC_MESSAGES", "LANG" };
    for (int i = 0; i < 3; ++i) {
        // qgetenv returns a null array for an unset variable and an empty one for a variable set
        // to nothing. Testing for null keeps the two apart, so an unset variable is unset again.
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

TEST(DesktopEntryTest, MenuVisibilityHonoursNoDisplayOnlyShowInAndNotShowIn)
{
    struct Row
    {
        const char *name;
        QByteArray keys;
        QStringList desktops;
        bool shown;
    };
    // A session can have several desktop names, and one match decides: with ubuntu and GNOME,
    // "OnlyShowIn=KDE;GNOME;" shows the entry and "NotShowIn=GNOME;" hides it. An empty list
    // matches nothing, so OnlyShowIn then hides the entry.
    const Row rows[] = {
        { "a plain entry", "", { u"GNOME"_s }, true },
        { "a plain entry on an unnamed desktop", "", {}, true },
        { "NoDisplay", "NoDisplay=true\n", { u"GNOME"_s }, false },
        { "NoDisplay=false", "NoDisplay=false\n", { u"GNOME"_s }, true },
        { "OnlyShowIn another desktop", "OnlyShowIn=KDE;\n", { u"GNOME"_s }, false },
        { "OnlyShowIn one of this session's desktops", "OnlyShowIn=KDE;GNOME;\n", { u"ubuntu"_s, u"GNOME"_s }, true },
        { "OnlyShowIn without a current desktop", "OnlyShowIn=XFCE;\n", {}, false },
        { "NotShowIn this desktop", "NotShowIn=GNOME;\n", { u"ubuntu"_s, u"GNOME"_s }, false },
        { "NotShowIn another desktop", "NotShowIn=KDE;\n", { u"GNOME"_s }, true },
        { "names are compared exactly", "OnlyShowIn=gnome;\n", { u"GNOME"_s }, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The row's keys are appended to the main group, so each needs its own line end.
        const auto entry
            = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=X\nExec=x\n" + row.keys, u"/x/x.desktop"_s);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->isShownIn(row.desktops), row.shown);
        // Being hidden from menus and being installed are separate questions, so this holds for
        // the rows with shown == false too.
        EXPECT_TRUE(entry->isInstalledApplication()) << "installed all the same: it can still be opened by id";
    }
}

} // namespace
} // namespace pellix
