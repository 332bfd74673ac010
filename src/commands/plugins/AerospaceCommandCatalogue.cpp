/*
 * Keeps a fixed table of AeroSpace operations and answers questions about an operation by its
 * identifier. One function exposes the whole table, one turns an identifier into a translated
 * description and a command line, and one lists the boundary choices that the identifier allows.
 * The last works from the spelling of the identifier alone and doesn't consult the table.
 * Descriptions and option labels stay in their source language until a function here returns them,
 * when they pass through one shared translation helper; command lines and option values are never
 * translated. The table is constant, so the calls share no changing state and can come in any
 * order.
 */
#include "commands/plugins/AerospaceCommandCatalogue.h"

#include <QCoreApplication>

#include <array>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Most entries come in families whose texts differ only in a direction word; they are spelled out
// so that every entry reads as the editor shows it.
// clang-format off
constexpr std::array<AerospaceOperation, 68> kOperations { {
        { u"focus-left", u"Focus left",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the window on the left."),
            u"aerospace focus left" },
        { u"focus-right", u"Focus right",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the window on the right."),
            u"aerospace focus right" },
        { u"focus-up", u"Focus up",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the window above."),
            u"aerospace focus up" },
        { u"focus-down", u"Focus down",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the window below."),
            u"aerospace focus down" },
        { u"focus-dfs-next", u"Focus next window (DFS)",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves to the next window in DFS order."),
            u"aerospace focus dfs-next" },
        { u"focus-dfs-prev", u"Focus previous window (DFS)",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves to the previous window in DFS order."),
            u"aerospace focus dfs-prev" },
        { u"focus-back-and-forth", u"Focus previous window",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Returns to the previously focused window."),
            u"aerospace focus-back-and-forth" },
        { u"focus-monitor-left", u"Focus monitor on the left",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the monitor on the left."),
            u"aerospace focus-monitor left" },
        { u"focus-monitor-right", u"Focus monitor on the right",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the monitor on the right."),
            u"aerospace focus-monitor right" },
        { u"focus-monitor-up", u"Focus monitor above",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the monitor above."),
            u"aerospace focus-monitor up" },
        { u"focus-monitor-down", u"Focus monitor below",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the monitor below."),
            u"aerospace focus-monitor down" },
        { u"focus-monitor-next", u"Focus next monitor",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the next monitor."),
            u"aerospace focus-monitor next" },
        { u"focus-monitor-prev", u"Focus previous monitor",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the previous monitor."),
            u"aerospace focus-monitor prev" },
        { u"focus-monitor-pattern", u"Focus monitor by pattern",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves focus to the monitor matching a pattern."),
            u"aerospace focus-monitor <pattern>" },
        { u"workspace-name", u"Switch to workspace",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Switches to the specified workspace."),
            u"aerospace workspace work" },
        { u"workspace-next", u"Next workspace",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves to the next workspace."),
            u"aerospace workspace next" },
        { u"workspace-prev", u"Previous workspace",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves to the previous workspace."),
            u"aerospace workspace prev" },
        { u"workspace-back-and-forth", u"Last used workspace",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Returns to the last used workspace."),
            u"aerospace workspace-back-and-forth" },
        { u"summon-workspace", u"Summon workspace",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Brings the specified workspace to the current monitor."),
            u"aerospace summon-workspace work" },
        { u"move-left", u"Move left",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the container on the left."),
            u"aerospace move left" },
        { u"move-right", u"Move right",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the container on the right."),
            u"aerospace move right" },
        { u"move-up", u"Move up",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the container above."),
            u"aerospace move up" },
        { u"move-down", u"Move down",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the container below."),
            u"aerospace move down" },
        { u"move-node-to-workspace-name", u"Move window to workspace",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the specified workspace."),
            u"aerospace move-node-to-workspace work" },
        { u"move-node-to-workspace-next", u"Move window to next workspace",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the next workspace."),
            u"aerospace move-node-to-workspace next" },
        { u"move-node-to-workspace-prev", u"Move window to previous workspace",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the previous workspace."),
            u"aerospace move-node-to-workspace prev" },
        { u"move-node-to-monitor-left", u"Move window to monitor on the left",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the monitor on the left."),
            u"aerospace move-node-to-monitor left" },
        { u"move-node-to-monitor-right", u"Move window to monitor on the right",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the monitor on the right."),
            u"aerospace move-node-to-monitor right" },
        { u"move-node-to-monitor-up", u"Move window to monitor above",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the monitor above."),
            u"aerospace move-node-to-monitor up" },
        { u"move-node-to-monitor-down", u"Move window to monitor below",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the monitor below."),
            u"aerospace move-node-to-monitor down" },
        { u"move-node-to-monitor-next", u"Move window to next monitor",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the next monitor."),
            u"aerospace move-node-to-monitor next" },
        { u"move-node-to-monitor-prev", u"Move window to previous monitor",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the previous monitor."),
            u"aerospace move-node-to-monitor prev" },
        { u"move-node-to-monitor-pattern", u"Move window to monitor by pattern",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the active window to the monitor matching a pattern."),
            u"aerospace move-node-to-monitor <pattern>" },
        { u"move-workspace-to-monitor-left", u"Move workspace to monitor on the left",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the workspace to the monitor on the left."),
            u"aerospace move-workspace-to-monitor left" },
        { u"move-workspace-to-monitor-right", u"Move workspace to monitor on the right",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the workspace to the monitor on the right."),
            u"aerospace move-workspace-to-monitor right" },
        { u"move-workspace-to-monitor-up", u"Move workspace to monitor above",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the workspace to the monitor above."),
            u"aerospace move-workspace-to-monitor up" },
        { u"move-workspace-to-monitor-down", u"Move workspace to monitor below",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the workspace to the monitor below."),
            u"aerospace move-workspace-to-monitor down" },
        { u"move-workspace-to-monitor-next", u"Move workspace to next monitor",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the workspace to the next monitor."),
            u"aerospace move-workspace-to-monitor next" },
        { u"move-workspace-to-monitor-prev", u"Move workspace to previous monitor",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the workspace to the previous monitor."),
            u"aerospace move-workspace-to-monitor prev" },
        { u"move-workspace-to-monitor-pattern", u"Move workspace to monitor by pattern",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the workspace to the monitor matching a pattern."),
            u"aerospace move-workspace-to-monitor <pattern>" },
        { u"balance-sizes", u"Balance sizes",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Balances container sizes in the workspace."),
            u"aerospace balance-sizes" },
        { u"close", u"Close window",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Closes the current window."),
            u"aerospace close" },
        { u"close-all-windows-but-current", u"Close all other windows",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Closes all windows except the active one."),
            u"aerospace close-all-windows-but-current" },
        { u"enable", u"Enable or disable",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Enables or disables the mode depending on the configured state."),
            u"aerospace enable on" },
        { u"flatten-workspace-tree", u"Flatten workspace tree",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Flattens the active workspace tree."),
            u"aerospace flatten-workspace-tree" },
        { u"fullscreen", u"Toggle fullscreen",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Toggles fullscreen for the current window."),
            u"aerospace fullscreen on" },
        { u"macos-native-fullscreen", u"Native fullscreen",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Uses macOS native fullscreen."),
            u"aerospace macos-native-fullscreen toggle" },
        { u"macos-native-minimize", u"Minimize window",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Minimizes the current window using native macOS behavior."),
            u"aerospace macos-native-minimize" },
        { u"join-with-left", u"Join with left",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Joins the current window with the container on the left."),
            u"aerospace join-with left" },
        { u"join-with-right", u"Join with right",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Joins the current window with the container on the right."),
            u"aerospace join-with right" },
        { u"join-with-up", u"Join with up",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Joins the current window with the container above."),
            u"aerospace join-with up" },
        { u"join-with-down", u"Join with down",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Joins the current window with the container below."),
            u"aerospace join-with down" },
        { u"layout-set", u"Set layout",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Sets a specific container layout."),
            u"aerospace layout tiles" },
        { u"layout-toggle-floating-tiling", u"Toggle floating / tiling",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Toggles between floating and tiling."),
            u"aerospace layout floating tiling" },
        { u"layout-toggle-tiles-accordion", u"Toggle tiles / accordion",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Toggles between tiles and accordion."),
            u"aerospace layout tiles accordion" },
        { u"layout-toggle-orientation", u"Toggle orientation",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Toggles the layout orientation."),
            u"aerospace layout horizontal vertical" },
        { u"resize", u"Resize",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Resizes the active container."),
            u"aerospace resize width +20" },
        { u"split", u"Split",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Splits the current container in the selected orientation."),
            u"aerospace split vertical" },
        { u"swap-left", u"Swap left",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Swaps the active window with the neighbor on the left."),
            u"aerospace swap left" },
        { u"swap-right", u"Swap right",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Swaps the active window with the neighbor on the right."),
            u"aerospace swap right" },
        { u"swap-up", u"Swap up",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Swaps the active window with the neighbor above."),
            u"aerospace swap up" },
        { u"swap-down", u"Swap down",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Swaps the active window with the neighbor below."),
            u"aerospace swap down" },
        { u"swap-dfs-next", u"Swap with next window (DFS)",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Swaps the active window with the next one in DFS order."),
            u"aerospace swap dfs-next" },
        { u"swap-dfs-prev", u"Swap with previous window (DFS)",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Swaps the active window with the previous one in DFS order."),
            u"aerospace swap dfs-prev" },
        { u"reload-config", u"Reload configuration",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Reloads the AeroSpace configuration."),
            u"aerospace reload-config" },
        { u"mode", u"Switch mode",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Switches to the specified shortcut mode."),
            u"aerospace mode main" },
        { u"trigger-binding", u"Trigger binding",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Triggers the specified binding as if it were pressed."),
            u"aerospace trigger-binding alt-tab" },
        { u"move-mouse", u"Move mouse",
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Moves the cursor to the selected position."),
            u"aerospace move-mouse monitor-force-center" },
} };
// clang-format on

QString translatedText(const char *source)
{
    // Looks the text up when it is called, so the result follows the translators installed at that
    // moment; with no matching translation Qt gives back the source text. The context must stay
    // the same as the one in the QT_TRANSLATE_NOOP marks, or the lookup finds nothing and the text
    // silently stays untranslated. Those marks are needed because lupdate collects literals only
    // and can't see through the `source` variable, so a new text passed here without a mark never
    // reaches the translation files.
    return QCoreApplication::translate("AerospaceCommandCatalogue", source);
}

// Pairs a label for the user with the value that stands for it. Only the label is translated:
// "Wrap around workspace" may read differently in another language, while its value stays
// "wrap-around-the-workspace", so a stored choice doesn't depend on the language in use when it
// was made.
PluginFieldOption boundaryOption(const char *label, const QString &value)
{
    return PluginFieldOption { translatedText(label), JSONValue(value) };
}

} // namespace

// The span points straight at the static table, so it stays valid for the life of the program and
// nothing has to be freed or copied. Entries come in the order they are written above. Their
// descriptions are still the source texts, so a caller that shows one has to translate it with
// this catalogue's context. The array size is written out as 68 and must grow with each added
// entry: too many entries won't compile, while too few leave blank ones at the end.
std::span<const AerospaceOperation> aerospaceOperations()
{
    return kOperations;
}

// Answers the description first and the command line second. A known identifier takes both from
// its table entry: "focus-monitor-next" gives "Moves focus to the next monitor." and "aerospace
// focus-monitor next". The command line is stored, not derived, because the identifier doesn't
// tell which hyphens belong to a command name and which separate an argument, and because some
// entries carry a sample argument, as "resize" does with "aerospace resize width +20". An unknown
// identifier still gets an answer, so the caller has no failure case to handle.
std::pair<QString, QString> aerospaceCommandCatalogue(const QString &operation)
{
    for (const AerospaceOperation &entry : kOperations) {
        // The whole identifier must match, including case, so "focus" or "Focus-left" finds no
        // entry. The scan stops at the first match, which means a second entry with the same
        // identifier would never be reached. The command line is copied into a QString of its own,
        // so the caller's text doesn't refer back to the table.
        if (operation == QStringView(entry.identifier))
            return { translatedText(entry.description), QString::fromUtf16(entry.commandLine) };
    }
    // Works on a copy because replace() edits the string in place and `operation` is the caller's.
    // Every hyphen becomes a space, so an unlisted "foo-bar-baz" yields "aerospace foo bar baz".
    // This is only a guess at the command: "focus-back-and-forth" would lose the hyphens its
    // command needs, which is why such operations have to be in the table.
    QString words = operation;
    words.replace(u'-', u' ');
    // The mark expands to the bare literal and is there for lupdate alone; the translation itself
    // happens in the helper. An empty identifier ends here as well and gives "aerospace " with its
    // trailing space.
    return { translatedText(QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Executes the selected AeroSpace command.")),
        u"aerospace "_s + words };
}

// Chooses the boundary options by the identifier's spelling: the two DFS focus operations get
// three, other "focus-" names get four, "move-" names get three, and the rest get none. An absent
// result means that the operation has no boundary choice at all; a list, when there is one, is
// never empty. Since the table isn't consulted, an unlisted name such as "focus-foo" gets the
// options of its prefix, and a new table entry picks up options simply by how it is named.
std::optional<QList<PluginFieldOption>> aerospaceBoundariesOptions(const QString &operation)
{
    // "Stop" and "Fail" open every list, in this order, so they are built once ahead of the
    // branches. Labels are translated anew on each call, which keeps them in step with a language
    // change as long as the caller asks again.
    const PluginFieldOption stop = boundaryOption(QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Stop"), u"stop"_s);
    const PluginFieldOption fail = boundaryOption(QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Fail"), u"fail"_s);
    const PluginFieldOption wrapWorkspace = boundaryOption(
        QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Wrap around workspace"), u"wrap-around-the-workspace"_s);
    // Must come before the prefix test below, because both names also start with "focus-" and
    // would otherwise be offered the wrap around monitors as well. The names are compared in full,
    // so any other DFS focus operation would have to be added here by hand.
    if (operation == u"focus-dfs-next" || operation == u"focus-dfs-prev")
        return QList<PluginFieldOption> { stop, fail, wrapWorkspace };
    // The hyphen is part of the test: "focus-left" passes, while a bare "focus" does not. These
    // operations get the workspace wrap and, as the only group, the wrap around all monitors, so
    // "focus-left" ends with four choices.
    if (operation.startsWith(u"focus-")) {
        const PluginFieldOption wrapMonitors = boundaryOption(
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Wrap around monitors"), u"wrap-around-all-monitors"_s);
        return QList<PluginFieldOption> { stop, fail, wrapWorkspace, wrapMonitors };
    }
    // "move-left" gets stop, fail and the creation of a container, but neither of the wrap
    // choices. The test looks at the start of the name only, so "swap-left" and "mode" don't pass
    // it.
    if (operation.startsWith(u"move-")) {
        const PluginFieldOption createContainer = boundaryOption(
            QT_TRANSLATE_NOOP("AerospaceCommandCatalogue", "Create container"), u"create-implicit-container"_s);
        return QList<PluginFieldOption> { stop, fail, createContainer };
    }
    // Reached by names outside both prefixes, such as "swap-left", "resize" or "workspace-next",
    // and by an empty identifier. Callers must check for a value before reading the list.
    return std::nullopt;
}

} // namespace pellix
