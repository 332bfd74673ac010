// The fixed catalogue of UI actions. Nothing edits it while the application runs.

#include "navigation/AppActionRegistry.h"

#include <QCoreApplication>

namespace pellix {

namespace {

using namespace Qt::StringLiterals;
using Scope = AppKeyboardScope;
using ID = AppActionID;

// Makes the title mandatory, because many bindings below show a text that differs from their
// joined tokens: y, y is shown as yy while the binding's id reads "y > y", and shift+t is shown as
// T. The constructor still normalises the tokens, so enter is stored as return, but it leaves the
// title as written.
AppActionBinding binding(const QStringList &tokens, const QString &title)
{
    return AppActionBinding(tokens, title);
}

// Looks the title up when called and returns the English text itself if no installed translation
// covers it. The context must equal the first argument of QT_TRANSLATE_NOOP at the call sites.
// That macro marks the literal for the translation tools and yields it unchanged, since they
// cannot read a text that arrives here as a variable. With differing contexts the extracted
// entries would not be found.
QString localized(const char *englishTitle)
{
    return QCoreApplication::translate("AppActionRegistry", englishTitle);
}

// Entries are filled by position: id, title, aliases, scopes, bindings, command menu flag, tray
// menu flag, sort priority. Swapping the two bool fields in AppActionDescriptor would still
// compile but exchange their meaning: openCommandMenu, with false, true, would then be flagged for
// the menu it opens and not for the tray. As an example of a shared key, in mainList both
// editSelection and the global confirm bind return. availableDescriptors keeps this order, so
// editSelection comes first while its handler answers enabled; without such a handler the built-in
// confirm is still available.
QList<AppActionDescriptor> buildCatalogue()
{
    // Without global in the set, appliesIn is true in these three scopes only, which keeps the
    // plain letters h and l from being tab keys elsewhere. In mainList availableDescriptors skips
    // settingsNextTab even if a handler is registered there. A new settings scope has to be added
    // here to get the tab keys.
    const QSet<Scope> settingsTabs { Scope::settingsGeneral, Scope::settingsPlugins, Scope::settingsAbout };
    const QSet<Scope> everyScopeButCommandMenu { Scope::global, Scope::mainList, Scope::inlineEditor,
        Scope::configEditor, Scope::settingsGeneral, Scope::settingsPlugins, Scope::settingsAbout };

    // Order matters: it decides ties in the command menu, and a binding shared by two actions
    // ("return") runs the earlier one. Window managers take many Super chords for themselves, so
    // each Super ("cmd") chord also answers Ctrl with the same key, listed first so that menus and
    // hints show it, except where Ctrl with that key means something else in the same scope
    // (ctrl+n moves the selection, so Add Shortcut stays on super+n).
    return {
        { ID::openSettings, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Open Settings")),
            { u"settings"_s, u"preferences"_s }, { Scope::global }, { binding({ u"ctrl+comma"_s }, u"ctrl+,"_s), binding({ u"cmd+comma"_s }, u"super+,"_s) },
            true, true, 100 },
        { ID::openCommandMenu, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Open Command Menu")),
            { u"palette"_s, u"command palette"_s }, { Scope::global },
            { binding({ u"ctrl+shift+p"_s }, u"ctrl+shift+p"_s), binding({ u"cmd+shift+p"_s }, u"super+shift+p"_s),
                binding({ u"shift+slash"_s }, u"?"_s) },
            false, true, 95 },
        { ID::toggleDebugUI, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Show Debug UI")),
            { u"debug"_s, u"debug ui"_s, u"debug mode"_s, u"show debug"_s, u"hide debug"_s, u"debug overlay"_s },
            { Scope::global }, {}, true, true, 93 },
        { ID::toggleHintMode, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Show Hints")),
            { u"hint"_s, u"jump"_s, u"overlay"_s, u"easy motion"_s }, everyScopeButCommandMenu,
            { binding({ u"f"_s }, u"f"_s) }, true, true, 90 },
        { ID::focusSearch, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Focus Search")),
            { u"search"_s, u"find"_s, u"szukaj"_s }, { Scope::mainList },
            { binding({ u"slash"_s }, u"/"_s), binding({ u"ctrl+f"_s }, u"ctrl+f"_s),
                binding({ u"cmd+f"_s }, u"super+f"_s) },
            true, true, 80 },
        { ID::newShortcut, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Add Shortcut")),
            { u"new shortcut"_s, u"add shortcut"_s }, { Scope::mainList }, { binding({ u"cmd+n"_s }, u"super+n"_s) },
            true, true, 75 },
        { ID::newRowShortcut, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Add Trigger / Action Shortcut")),
            { u"new row"_s, u"trigger action"_s }, { Scope::mainList }, {}, true, true, 70 },
        { ID::copySelection, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Copy Entry")),
            { u"copy entry"_s, u"copy"_s, u"yy"_s }, { Scope::mainList },
            { binding({ u"y"_s, u"y"_s }, u"yy"_s), binding({ u"ctrl+c"_s }, u"ctrl+c"_s),
                binding({ u"cmd+c"_s }, u"super+c"_s) },
            true, true, 69 },
        { ID::pasteSelection, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Paste Entry")),
            { u"paste entry"_s, u"paste"_s, u"p"_s }, { Scope::mainList },
            { binding({ u"p"_s }, u"p"_s), binding({ u"ctrl+v"_s }, u"ctrl+v"_s), binding({ u"cmd+v"_s }, u"super+v"_s) },
            true, true, 68 },
        { ID::duplicateSelection, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Duplicate Entry")),
            { u"duplicate entry"_s, u"duplicate"_s, u"clone"_s, u"duplikuj"_s }, { Scope::mainList },
            { binding({ u"ctrl+d"_s }, u"ctrl+d"_s), binding({ u"cmd+d"_s }, u"super+d"_s) }, true, true, 67 },
        { ID::listSelectNext, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Next Shortcut")),
            { u"next row"_s, u"down"_s, u"j"_s }, { Scope::mainList },
            { binding({ u"down"_s }, u"down"_s), binding({ u"j"_s }, u"j"_s), binding({ u"ctrl+n"_s }, u"ctrl+n"_s) },
            false, false, 50 },
        { ID::listSelectPrevious, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Previous Shortcut")),
            { u"previous row"_s, u"up"_s, u"k"_s }, { Scope::mainList },
            { binding({ u"up"_s }, u"up"_s), binding({ u"k"_s }, u"k"_s), binding({ u"ctrl+p"_s }, u"ctrl+p"_s) },
            false, false, 50 },
        { ID::editSelection, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Edit Selection")),
            { u"edit"_s, u"open editor"_s }, { Scope::mainList },
            { binding({ u"return"_s }, u"enter"_s), binding({ u"e"_s }, u"e"_s) }, true, true, 65 },
        { ID::editName, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Edit Name")), { u"name"_s, u"edit name"_s },
            { Scope::inlineEditor }, { binding({ u"e"_s, u"n"_s }, u"e > n"_s) }, true, true, 65 },
        { ID::editTrigger, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Edit Trigger")),
            { u"trigger"_s, u"record trigger"_s }, { Scope::inlineEditor }, { binding({ u"shift+t"_s }, u"T"_s) }, true,
            true, 60 },
        { ID::editAction, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Edit Action")),
            { u"action"_s, u"edit action"_s }, { Scope::inlineEditor },
            { binding({ u"e"_s, u"a"_s }, u"e > a"_s), binding({ u"shift+a"_s }, u"A"_s) }, true, true, 55 },
        { ID::backToActionTypes, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Back to Action Types")),
            { u"back"_s, u"action types"_s }, { Scope::inlineEditor }, { binding({ u"delete"_s }, u"delete"_s) }, false,
            false, 54 },
        { ID::focusActionTypeSearch, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Focus Action Type Search")),
            { u"action search"_s, u"search action type"_s }, { Scope::inlineEditor },
            { binding({ u"slash"_s }, u"/"_s), binding({ u"ctrl+f"_s }, u"ctrl+f"_s),
                binding({ u"cmd+f"_s }, u"super+f"_s) },
            true, true, 54 },
        { ID::toggleActionEnabled, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Toggle Action Enabled")),
            { u"toggle action"_s, u"enable action"_s, u"disable action"_s }, { Scope::inlineEditor },
            { binding({ u"t"_s }, u"t"_s) }, true, true, 53 },
        { ID::deleteSelection, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Delete Selection")),
            { u"delete"_s, u"remove"_s, u"remove selection"_s }, { Scope::mainList },
            { binding({ u"d"_s, u"d"_s }, u"d > d"_s) }, true, true, 52 },
        { ID::confirm, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Confirm")), { u"confirm"_s, u"save"_s },
            { Scope::global }, { binding({ u"return"_s }, u"enter"_s), binding({ u"enter"_s }, u"enter"_s) }, false,
            false, 30 },
        { ID::cancel, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Cancel")), { u"cancel"_s, u"close"_s },
            { Scope::global }, { binding({ u"escape"_s }, u"esc"_s) }, false, false, 30 },
        { ID::settingsNextTab, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Next Settings Tab")),
            { u"next tab"_s, u"settings next"_s }, settingsTabs,
            { binding({ u"ctrl+tab"_s }, u"ctrl+tab"_s), binding({ u"l"_s }, u"l"_s) }, true, true, 40 },
        { ID::settingsPreviousTab, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Previous Settings Tab")),
            { u"previous tab"_s, u"settings previous"_s }, settingsTabs,
            { binding({ u"ctrl+shift+tab"_s }, u"ctrl+shift+tab"_s), binding({ u"h"_s }, u"h"_s) }, true, true, 40 },
        { ID::commandMenuSelectNext, localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Next Command Menu Result")), {},
            { Scope::commandMenu },
            { binding({ u"down"_s }, u"down"_s), binding({ u"j"_s }, u"j"_s), binding({ u"ctrl+n"_s }, u"ctrl+n"_s) },
            false, false, 10 },
        { ID::commandMenuSelectPrevious,
            localized(QT_TRANSLATE_NOOP("AppActionRegistry", "Previous Command Menu Result")), {},
            { Scope::commandMenu },
            { binding({ u"up"_s }, u"up"_s), binding({ u"k"_s }, u"k"_s), binding({ u"ctrl+p"_s }, u"ctrl+p"_s) },
            false, false, 10 },
    };
}

} // namespace

// The first call fixes the titles for the rest of the run, so translators have to be installed
// before it; one installed later leaves these strings as they are. The list is returned by
// reference and not rebuilt, so references to its entries stay valid until static objects are
// destroyed at exit.
const QList<AppActionDescriptor> &AppActionRegistry::catalogue()
{
    // A function-local static is initialised once even when first read from several threads.
    static const QList<AppActionDescriptor> entries = buildCatalogue();
    return entries;
}

// Builds a new hash on each call, so a caller with many lookups does better to keep the result. A
// hash has no dependable order; code that needs the catalogue's order, for instance to break ties,
// has to iterate catalogue() instead.
QHash<AppActionID, AppActionDescriptor> AppActionRegistry::descriptorsByID()
{
    QHash<AppActionID, AppActionDescriptor> byID;
    // An insert replaces an earlier value under the same key. The ids are distinct, so no entry is
    // lost; a repeated id would leave its last entry here, whereas descriptor() would return the
    // first.
    for (const AppActionDescriptor &entry : catalogue())
        byID.insert(entry.id, entry);
    return byID;
}

// Searches instead of indexing by the enum value, because the catalogue has its own order:
// listSelectNext has the value 18 but stands at index 10. The result is a copy, so changing it
// does not touch the catalogue.
std::optional<AppActionDescriptor> AppActionRegistry::descriptor(AppActionID id)
{
    for (const AppActionDescriptor &entry : catalogue()) {
        if (entry.id == id)
            return entry;
    }
    // Each declared identifier has an entry, but no compile-time check enforces this; a new
    // identifier without an entry ends up here.
    return std::nullopt;
}

} // namespace pellix
