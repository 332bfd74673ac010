// Which installed desktop entry a running program's windows belong to.

#include "platform/x11/X11RunningApplicationService.h"

#include <gtest/gtest.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;

// The defaults describe an entry that menus show and that names no window class, so a row spells
// out only what it is about.
IndexedDesktopEntry entry(const QString &id, const QString &program, bool shown = true, const QString &startupWMClass = {})
{
    IndexedDesktopEntry indexed;
    indexed.id = id;
    indexed.program = program;
    indexed.shown = shown;
    indexed.startupWMClass = startupWMClass;
    return indexed;
}

// Each row gives a window's identity, its program's path and the installed entries in order.
// Wherever a row has two entries the right one stands second, so taking the first candidate fails.
TEST(DesktopEntryMatchTest, ClassBeforeIdBeforeProgramAndShownEntriesFirst)
{
    const QString editor = u"/usr/bin/editor"_s;
    struct Row
    {
        const char *name;
        // Filled in order with the GTK application id, the KDE desktop file, and the window class
        // as instance and then class.
        X11ApplicationIdentity identity;
        QString executable;
        QList<IndexedDesktopEntry> entries;
        /// The id of the matched entry; empty for none.
        QString expected;
    };
    // In the first row both entries run the same program, so that cannot decide. The last part of
    // org.example.editor equals the instance "editor", while "editor-settings" does not, so the id
    // settles it. The mail row marks the limit: in org.mail.client the word is a middle part and
    // does not count. Being shown outweighs a closer id: the hidden "viewer" equals the instance
    // outright and still loses to org.example.Viewer.
    const QList<Row> rows = {
        { "a settings entry of the same program sorts first: the id names the editor's own",
            { {}, {}, u"editor"_s, u"Editor"_s }, editor,
            { entry(u"org.example.editor-settings"_s, editor), entry(u"org.example.editor"_s, editor) },
            u"org.example.editor"_s },
        { "StartupWMClass wins over an entry named after the class",
            { {}, {}, u"term"_s, u"Term"_s }, editor,
            { entry(u"term"_s, editor), entry(u"org.example.Terminal"_s, editor, true, u"Term"_s) },
            u"org.example.Terminal"_s },
        { "StartupWMClass may name the instance", { {}, {}, u"term"_s, u"Term"_s }, {},
            { entry(u"a"_s, {}), entry(u"b"_s, {}, true, u"term"_s) }, u"b"_s },
        { "the id is the class, case aside", { {}, {}, u"xterm"_s, u"XTerm"_s }, {},
            { entry(u"uxterm"_s, {}), entry(u"xterm"_s, {}) }, u"xterm"_s },
        { "a part of the id inside is no match", { {}, {}, u"mail"_s, u"Mail"_s }, {},
            { entry(u"org.mail.client"_s, {}) }, QString() },
        { "a shown entry before one a menu does not show, by id",
            { {}, {}, u"viewer"_s, u"Viewer"_s }, {},
            { entry(u"viewer"_s, {}, false), entry(u"org.example.Viewer"_s, {}) }, u"org.example.Viewer"_s },
        { "a shown entry before one a menu does not show, by program", { {}, {}, u"x"_s, u"X"_s }, editor,
            { entry(u"editor-helper"_s, editor, false), entry(u"editor-app"_s, editor) }, u"editor-app"_s },
        { "an entry a menu does not show when it is the only one", { {}, {}, u"x"_s, u"X"_s }, editor,
            { entry(u"editor-helper"_s, editor, false) }, u"editor-helper"_s },
        { "the GTK application id names the entry outright",
            { u"org.example.Gtk"_s, {}, u"gtk"_s, u"Gtk"_s }, editor,
            { entry(u"gtk"_s, editor), entry(u"org.example.Gtk"_s, {}) }, u"org.example.Gtk"_s },
        { "the KDE desktop file with its suffix", { {}, u"org.kde.app.desktop"_s, u"x"_s, u"X"_s }, {},
            { entry(u"org.kde.app"_s, {}) }, u"org.kde.app"_s },
        { "no class, no program: nothing", {}, {}, { entry(u"a"_s, {}) }, QString() },
        { "another program only", { {}, {}, u"x"_s, u"X"_s }, editor, { entry(u"a"_s, u"/usr/bin/other"_s) },
            QString() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The result is an optional position in row.entries, so it is dereferenced only when there
        // is a match. Comparing ids makes a failure name the wrongly chosen entry.
        const auto index = matchApplicationDesktopEntry(row.identity, row.executable, row.entries);
        EXPECT_EQ(index ? row.entries[*index].id : QString(), row.expected);
    }
}

} // namespace
} // namespace pellix
