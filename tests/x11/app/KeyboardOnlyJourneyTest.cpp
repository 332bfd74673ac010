// A keyboard-only journey through the shipped executable as a new user makes it: from the main
// window, one action of each bundled kind is added through the editor with keys typed through
// XTest at full speed (xdotool, no delay): the type by its row hint, the trigger recorded, a name
// with capitals, a choice in a pop-up list made with the arrows and Return, text ending in a
// number with Return right behind it. config.json must then hold what the card showed.
//
// The test sees the application only from outside: it waits for the windows it opens (the sheet,
// the pop-up list, the file chooser), for the trigger recorder's hold on the keyboard and for the
// file it writes. Screenshots of some cards before their save go to <build>/screenshots.

#include "commands/plugins/PluginManager.h"
#include "config/ConfigFileDocument.h"
#include "fakes/InMemoryUserDefaults.h"
#include "ui/editors/ActionTypeHintList.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

// Named: the folder's files are compiled as one unit, and their helpers share names.
namespace keyboard_only_journey {

/// Key names in xdotool's spelling, sent back to back.
void keys(const QStringList &names)
{
    programOutput(u"xdotool"_s, QStringList { u"key"_s, u"--delay"_s, u"0"_s } + names);
}

/// Text and then keys in one burst (xdotool's "type" would read the key names as text).
void typeTextThenKeys(const QString &text, const QStringList &names)
{
    QStringList sequence;
    for (const QChar character : text) {
        if (character == u' ')
            sequence << u"space"_s;
        else if (character == u'+')
            sequence << u"plus"_s;
        else if (character == u'-')
            sequence << u"minus"_s;
        else if (character == u'.')
            sequence << u"period"_s;
        else if (character == u'?')
            sequence << u"question"_s;
        else
            sequence << QString(character);
    }
    keys(sequence + names);
}

QStringList lettersOf(const QString &sequence)
{
    QStringList letters;
    for (const QChar letter : sequence)
        letters << QString(letter);
    return letters;
}

void saveScreen(const QString &name)
{
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + name + u".png"_s);
}

struct ShownWindow
{
    quint64 id = 0;
    QString name;
    QSize size;
    bool isComboList = false;
};

/// The visible windows of the process, with their titles, sizes and whether each is the list of
/// a pop-up button. Asked of the server directly: a helper program per window and per look took
/// most of the journey's time on a loaded machine.
QList<ShownWindow> shownWindows(qint64 pid)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const auto atom = [connection](const char *name) {
        auto *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<quint16>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_atom_t nameAtom = atom("_NET_WM_NAME");
    const xcb_atom_t typeAtom = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t comboAtom = atom("_NET_WM_WINDOW_TYPE_COMBO");
    const auto property = [connection](xcb_window_t window, xcb_atom_t name) {
        auto *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply)); // in bytes
        std::free(reply);
        return value;
    };

    QList<ShownWindow> windows;
    QList<xcb_window_t> pending { xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root };
    while (!pending.isEmpty()) {
        const xcb_window_t parent = pending.takeFirst();
        auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
        if (!tree)
            continue;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            pending << window;
            const QByteArray owner = property(window, pidAtom);
            if (owner.size() != 4 || *reinterpret_cast<const quint32 *>(owner.constData()) != pid)
                continue;
            auto *attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            auto *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
            if (viewable && geometry) {
                ShownWindow shown;
                shown.id = window;
                shown.size = QSize(geometry->width, geometry->height);
                shown.name = QString::fromUtf8(property(window, nameAtom));
                const QByteArray types = property(window, typeAtom);
                for (qsizetype at = 0; at + 4 <= types.size(); at += 4)
                    if (*reinterpret_cast<const quint32 *>(types.constData() + at) == comboAtom)
                        shown.isComboList = true;
                windows << shown;
            }
            std::free(geometry);
        }
        std::free(tree);
    }
    xcb_disconnect(connection);
    return windows;
}

/// Whether another client holds the whole keyboard (the trigger recorder does while it records):
/// a grab of our own is refused.
bool isKeyboardGrabbed()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto *reply = xcb_grab_keyboard_reply(connection,
        xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    std::free(reply);
    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    xcb_disconnect(connection);
    return grabbed;
}

bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 10000)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

/// The top-level item of config.json with that name (a new item goes to the top level).
std::optional<ConfigItem> storedItem(const QString &name)
{
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto document = ConfigFileDocument::decode(file.readAll());
    if (!document.isOk())
        return std::nullopt;
    for (const ConfigItem &item : document.value().items)
        if (item.name == name)
            return item;
    return std::nullopt;
}

class KeyboardOnlyJourney : public testing::Test
{
protected:
    void SetUp() override
    {
        // The catalogue as the shipped executable reads it: its bundled plugins.
        InMemoryUserDefaults defaults;
        PluginManager::Dependencies dependencies;
        dependencies.userDefaults = &defaults;
        dependencies.bundledPluginsPath
            = QFileInfo(pellixExecutablePath()).absolutePath() + u"/../share/pellix/plugins"_s;
        PluginManager manager(dependencies);
        for (const PluginDescriptor &plugin : manager.descriptors())
            for (const PluginActionDescriptor &action : plugin.manifest.actions)
                m_actions.insert(plugin.manifest.id + u"::"_s + action.id, action);
        ASSERT_EQ(m_actions.size(), 5) << "the bundled kinds changed; the journey adds one of each";
        const QList<ActionTypeHintList::Item> types
            = ActionTypeHintList::items(PluginManager::actionReferences(manager.registry().activePluginsByID));
        m_typeRows = ActionTypeHintList::rowHintBindings(types);

        m_application = writeMarkerDesktopEntry(u"road-test.desktop"_s, homePath() + u"/launched.txt"_s);
        ASSERT_FALSE(m_application.isEmpty());
        writeConfiguration({ groupItem(u"Tools"_s, { u"ctrl+alt+j"_s }) });

        m_pellix.start();
        ASSERT_TRUE(m_pellix.waitForLine(kMonitoringStarted))
            << m_pellix.lines().join(u'\n').toStdString() << m_pellix.standardError().toStdString();
        m_pid = m_pellix.process().processId();
        ASSERT_TRUE(waitFor([&] { return !windowsNamed(u"pellix"_s).isEmpty(); })) << "the first launch shows no window";
        m_mainWindow = windowsNamed(u"pellix"_s).first();
        programOutput(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, QString::number(m_mainWindow) });
        ASSERT_TRUE(waitFor([&] { return programOutput(u"xdotool"_s, { u"getactivewindow"_s }).toULongLong() == m_mainWindow; }));
    }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "pellix's errors:\n%s\n", qPrintable(m_pellix.standardError()));
    }

    QList<quint64> windowsNamed(const QString &name) const
    {
        QList<quint64> windows;
        for (const ShownWindow &window : shownWindows(m_pid))
            if (window.name == name && window.size.width() > 100 && !window.isComboList)
                windows << window.id;
        return windows;
    }

    /// The editor sheet: the other window of the process titled like the main window.
    quint64 shownSheet() const
    {
        for (const ShownWindow &window : shownWindows(m_pid))
            if (window.id != m_mainWindow && !window.isComboList && window.size.width() > 300
                && window.name == u"pellix"_s)
                return window.id;
        return 0;
    }

    bool isSheetShown() const { return shownSheet() != 0; }

    /// The file chooser is the one window with a title of its own.
    static bool isFileChooser(const ShownWindow &window)
    {
        return !window.isComboList && window.size.width() > 300 && window.name != u"pellix"_s;
    }

    bool isListShown() const
    {
        const QList<ShownWindow> windows = shownWindows(m_pid);
        return std::any_of(windows.begin(), windows.end(), [](const ShownWindow &w) { return w.isComboList; });
    }

    bool isFileChooserShown() const
    {
        const QList<ShownWindow> windows = shownWindows(m_pid);
        return std::any_of(windows.begin(), windows.end(), [](const ShownWindow &w) { return isFileChooser(w); });
    }

    /// super+n opens a new action; "f" and the row's label choose its type.
    void startNewAction(const QString &typeTitle)
    {
        QString sequence;
        for (const ShortcutRowHintBinding &row : m_typeRows)
            if (row.title.endsWith(typeTitle))
                sequence = row.sequence;
        ASSERT_FALSE(sequence.isEmpty()) << "no type row ends with " << typeTitle.toStdString();
        keys({ u"super+n"_s });
        ASSERT_TRUE(waitFor([&] { return isSheetShown(); })) << "super+n opened no editor sheet";
        keys(lettersOf(sequence));
    }

    /// Edit Trigger; once the recorder holds the keyboard, the chord and Return.
    void recordTrigger(const QString &chord)
    {
        keys({ u"shift+t"_s });
        ASSERT_TRUE(waitFor([] { return isKeyboardGrabbed(); })) << "shift+t started no recorder";
        keys({ chord, u"Return"_s });
        ASSERT_TRUE(waitFor([] { return !isKeyboardGrabbed(); })) << "the recorder kept the keyboard";
    }

    /// "e n" to the name field and the name typed at full speed; Tab moves on to the first field.
    void typeName(const QString &name)
    {
        keys({ u"e"_s, u"n"_s });
        typeTextThenKeys(name, { u"Tab"_s });
    }

    /// Space opens the focused pop-up list, the arrows move `steps` rows down and Return chooses,
    /// typed at once.
    void chooseInList(int steps)
    {
        keys(QStringList { u"space"_s } + QStringList(steps, u"Down"_s) + QStringList { u"Return"_s });
        EXPECT_TRUE(waitFor([&] { return !isListShown(); })) << "the list stayed open";
    }

    /// The sheet closes with the save and config.json holds the item.
    ConfigItem expectStored(const QString &name)
    {
        if (!waitFor([&] { return !isSheetShown(); })) {
            saveScreen(u"keyboard-only-failed-"_s + name.left(8));
            ADD_FAILURE() << "the sheet of " << name.toStdString() << " stayed open";
        }
        std::optional<ConfigItem> item;
        EXPECT_TRUE(waitFor([&] { return (item = storedItem(name)).has_value(); }))
            << "config.json has no item named " << name.toStdString() << ":\n"
            << [] {
                   QFile file(configPath());
                   return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(none)");
               }();
        return item.value_or(ConfigItem {});
    }

    /// What the editor stores for a new action of the kind showing `shown`: the kind's initial
    /// parameters with the shown values over them, completed as a save completes them.
    JSONObject expectedParams(const QString &kind, const JSONObject &shown) const
    {
        const PluginActionDescriptor action = m_actions.value(kind);
        const QString pluginID = kind.section(u"::"_s, 0, 0);
        JSONObject params = action.initialParameters(pluginID);
        for (auto it = shown.begin(); it != shown.end(); ++it)
            params.insert(it.key(), it.value());
        return action.normalizedParameters(pluginID, params);
    }

    void expectAction(const ConfigItem &item, const QString &kind, const QStringList &keys, const JSONObject &shown)
    {
        ASSERT_TRUE(item.action.has_value()) << item.name.toStdString() << " is no action";
        EXPECT_EQ(item.keys, keys) << item.name.toStdString();
        EXPECT_EQ(item.action->pluginID + u"::"_s + item.action->actionID, kind);
        EXPECT_EQ(item.action->params, expectedParams(kind, shown)) << item.name.toStdString();
    }

    /// With Choose App focused: Space opens the chooser, where the entry's file name and Return
    /// choose it; back in the sheet once it has the keyboard again.
    void chooseTheApplication()
    {
        keys({ u"space"_s });
        ASSERT_TRUE(waitFor([&] { return isFileChooserShown(); })) << "Space opened no chooser";
        typeTextThenKeys(QFileInfo(m_application).fileName(), { u"Return"_s });
        ASSERT_TRUE(waitFor([&] { return !isFileChooserShown(); })) << "the chooser stayed open";
        // The window manager gives the sheet the keyboard back; until then keys go to no window.
        ASSERT_TRUE(waitFor([&] {
            const quint64 sheet = shownSheet();
            return sheet != 0 && programOutput(u"xdotool"_s, { u"getactivewindow"_s }).toULongLong() == sheet;
        })) << "the sheet did not get the keyboard back";
    }

    /// With the first field of the kind's form focused (as `typeName` leaves it): what the kind
    /// requires, then Return.
    void fillRequiredFieldsAndSave(const QString &kind)
    {
        if (kind == u"core.shell::run") {
            typeTextThenKeys(u"echo 1"_s, { u"Return"_s });
        } else if (kind == u"core.shortcut::press") {
            typeTextThenKeys(u"ctrl+shift+k"_s, { u"Return"_s });
        } else if (kind == u"core.application::open") {
            ASSERT_NO_FATAL_FAILURE(chooseTheApplication());
            keys({ u"Return"_s });
        } else {
            keys({ u"Return"_s });
        }
    }

    QHash<QString, PluginActionDescriptor> m_actions;
    QList<ShortcutRowHintBinding> m_typeRows;
    QString m_application;
    // The window-manager plugin is offered only with its command-line tool installed.
    StandInProgram m_aerospace { QStringLiteral("aerospace") };
    PellixProcess m_pellix;
    qint64 m_pid = 0;
    quint64 m_mainWindow = 0;
};

TEST_F(KeyboardOnlyJourney, EveryBundledKindIsAddedWithKeysAloneAndStoredAsShown)
{
    // Run Shell Command: the command ends in a number and Return saves right behind it.
    startNewAction(u"Run Shell Command"_s);
    recordTrigger(u"ctrl+alt+1"_s);
    typeName(u"Terminal Flag A"_s);
    typeTextThenKeys(u"echo 42"_s, { u"Return"_s });
    expectAction(expectStored(u"Terminal Flag A"_s), u"core.shell::run"_s, { u"ctrl+alt+1"_s },
        { { u"command"_s, JSONValue(u"echo 42"_s) } });

    // Press Shortcut: the shortcut typed as text, "Send To" chosen in its list.
    startNewAction(u"Press Shortcut"_s);
    recordTrigger(u"ctrl+alt+2"_s);
    typeName(u"Send Tab Right"_s);
    typeTextThenKeys(u"ctrl+shift+k"_s, { u"Tab"_s });
    chooseInList(1);
    saveScreen(u"keyboard-only-shortcut"_s);
    keys({ u"Return"_s });
    expectAction(expectStored(u"Send Tab Right"_s), u"core.shortcut::press"_s, { u"ctrl+alt+2"_s },
        { { u"shortcut"_s, JSONValue(u"ctrl+shift+k"_s) }, { u"deliveryMode"_s, JSONValue(u"local"_s) } });

    // Switch Application: a name and nothing else.
    startNewAction(u"Switch Application"_s);
    recordTrigger(u"ctrl+alt+3"_s);
    typeName(u"Apps A To Z"_s);
    saveScreen(u"keyboard-only-switch"_s);
    keys({ u"Return"_s });
    expectAction(expectStored(u"Apps A To Z"_s), u"core.running-apps::switch"_s, { u"ctrl+alt+3"_s }, {});

    // AeroSpace Command: the operation far down its list; the workspace a number, Return at once.
    const QList<JSONValue> operations = [&] {
        QList<JSONValue> values;
        for (const PluginFieldSchema &field : m_actions.value(u"core.aerospace::command"_s).parametersSchema)
            if (field.key == u"operation" && field.options)
                for (const PluginFieldOption &option : *field.options)
                    values << option.value;
        return values;
    }();
    const int workspace = static_cast<int>(operations.indexOf(JSONValue(u"workspace-name"_s)));
    ASSERT_GT(workspace, 0);
    startNewAction(u"AeroSpace Command"_s);
    recordTrigger(u"ctrl+alt+4"_s);
    typeName(u"Go To Workspace B"_s);
    chooseInList(workspace);
    saveScreen(u"keyboard-only-aerospace"_s);
    keys({ u"Tab"_s, u"7"_s, u"Return"_s });
    expectAction(expectStored(u"Go To Workspace B"_s), u"core.aerospace::command"_s, { u"ctrl+alt+4"_s },
        { { u"operation"_s, JSONValue(u"workspace-name"_s) }, { u"workspace"_s, JSONValue(u"7"_s) } });

    // Open Application: Space on Choose App opens the chooser, where the entry's file name and
    // Return choose it; the window choice is the list's second row.
    startNewAction(u"Open Application"_s);
    recordTrigger(u"ctrl+alt+5"_s);
    typeName(u"Road Test Window"_s);
    ASSERT_NO_FATAL_FAILURE(chooseTheApplication());
    keys({ u"Tab"_s });
    chooseInList(1);
    saveScreen(u"keyboard-only-application"_s);
    keys({ u"Return"_s });
    expectAction(expectStored(u"Road Test Window"_s), u"core.application::open"_s, { u"ctrl+alt+5"_s },
        { { u"path"_s, JSONValue(m_application) }, { u"windowSelectionMode"_s, JSONValue(u"chooseWhenMultiple"_s) } });
    saveScreen(u"keyboard-only-list"_s);
}

// The trigger first, typed at once behind the key that starts the recorder, before the recorder
// has taken the keyboard; then the type by the badge its row shows, the name, and Return. Each
// round must store the chord as a chord and the key after it, and keep the draft. From the fourth
// round on the chord already begins a stored action, so the global triggers would take it as the
// first step of a sequence if they still listened when the sheet takes the keys.
TEST_F(KeyboardOnlyJourney, TriggerTypedAtOnceFirstThenTheTypeByItsBadge)
{
    const struct
    {
        QString chord;
        QString key;
    } rounds[] = { { u"ctrl+alt+k"_s, u"a"_s }, { u"ctrl+alt+l"_s, u"b"_s }, { u"ctrl+alt+m"_s, u"c"_s },
        { u"ctrl+alt+k"_s, u"d"_s }, { u"ctrl+alt+m"_s, u"e"_s }, { u"ctrl+alt+k"_s, u"g"_s },
        { u"ctrl+alt+l"_s, u"h"_s } };
    XTestKeyboard keyboard;
    QString typeRow;
    for (const ShortcutRowHintBinding &row : m_typeRows)
        if (row.title.endsWith(u"Switch Application"_s))
            typeRow = row.sequence;
    ASSERT_FALSE(typeRow.isEmpty());
    int index = 0;
    for (const auto &round : rounds) {
        const QString name = u"Burst Round "_s + QChar(u'A' + index++);
        SCOPED_TRACE(name.toStdString());
        keys({ u"super+n"_s });
        ASSERT_TRUE(waitFor([&] { return isSheetShown(); })) << "super+n opened no editor sheet";
        keys({ u"shift+t"_s, round.chord, round.key, u"Return"_s });
        // The recorder holds the keyboard for as long as it records; it may have come and gone
        // before a first look.
        waitFor([] { return isKeyboardGrabbed(); }, 1500);
        ASSERT_TRUE(waitFor([] { return !isKeyboardGrabbed(); })) << "the recorder kept the keyboard";
        keys(lettersOf(typeRow));
        typeName(name);
        keys({ u"Return"_s });
        const ConfigItem item = expectStored(name);
        EXPECT_EQ(item.keys, (QStringList { round.chord, round.key }));
        ASSERT_TRUE(item.action.has_value());
        EXPECT_EQ(item.action->pluginID, u"core.running-apps"_s);
        keyboard.sync();
        EXPECT_TRUE(keyboard.keysDown().empty()) << "a key was left down";
        EXPECT_EQ(keyboard.modifiersDown(), 0) << "a modifier was left in effect";
    }
}

// The type's badge typed at once behind the Return that ends the recording, while the recorder
// still holds the keyboard: every key after Return must reach the picker the card shows next, in
// order, so each round stores the chord and the type its badge names. Every kind is chosen once,
// and a badge of one letter typed twice ("ff") three times more: Qt marks its second press a
// repeat when both arrive in the same millisecond, as they do once the recorder lets them go.
// Afterwards no key is left down and a trigger recorded here fires.
TEST_F(KeyboardOnlyJourney, TheTypesBadgeTypedAtOnceBehindTheReturnThatEndsTheRecording)
{
    QList<ShortcutRowHintBinding> rounds = m_typeRows;
    for (const ShortcutRowHintBinding &row : m_typeRows)
        if (row.sequence.size() == 2 && row.sequence.at(0) == row.sequence.at(1))
            rounds << row << row << row;
    ASSERT_GT(rounds.size(), m_typeRows.size()) << "no badge types one letter twice";
    XTestKeyboard keyboard;
    int index = 0;
    QString launchingChord;
    for (const ShortcutRowHintBinding &row : rounds) {
        const QString name = u"Badge Round "_s + QChar(u'A' + index);
        // Chords that neither begin with the stored group's nor with one another.
        const QString chord = u"ctrl+alt+"_s + QChar(u'k' + index++);
        SCOPED_TRACE(name.toStdString() + " " + row.sequence.toStdString() + " " + row.id.toStdString());
        keys({ u"super+n"_s });
        ASSERT_TRUE(waitFor([&] { return isSheetShown(); })) << "super+n opened no editor sheet";
        keys({ u"shift+t"_s });
        ASSERT_TRUE(waitFor([] { return isKeyboardGrabbed(); })) << "shift+t started no recorder";
        keys(QStringList { chord, u"Return"_s } + lettersOf(row.sequence));
        ASSERT_TRUE(waitFor([] { return !isKeyboardGrabbed(); })) << "the recorder kept the keyboard";
        typeName(name);
        fillRequiredFieldsAndSave(row.id);
        const ConfigItem item = expectStored(name);
        EXPECT_EQ(item.keys, QStringList { chord });
        ASSERT_TRUE(item.action.has_value());
        EXPECT_EQ(item.action->pluginID + u"::"_s + item.action->actionID, row.id);
        keyboard.sync();
        EXPECT_TRUE(keyboard.keysDown().empty()) << "a key was left down";
        EXPECT_EQ(keyboard.modifiersDown(), 0) << "a modifier was left in effect";
        if (row.id == u"core.application::open")
            launchingChord = chord;
    }
    ASSERT_FALSE(launchingChord.isEmpty());
    ASSERT_TRUE(waitFor([&] { return programOutput(u"xdotool"_s, { u"getactivewindow"_s }).toULongLong() == m_mainWindow; }));
    keys({ launchingChord });
    EXPECT_TRUE(waitFor([&] { return lineCount(homePath() + u"/launched.txt"_s) > 0; }))
        << launchingChord.toStdString() << " launched nothing";
}

// ctrl+w typed right behind a name closes the editor as it closes the main window and Settings, and
// the draft goes with it; afterwards no key is left down and a trigger opens its sequence.
TEST_F(KeyboardOnlyJourney, CtrlWTypedRightBehindANameClosesTheEditor)
{
    QString typeRow;
    for (const ShortcutRowHintBinding &row : m_typeRows)
        if (row.title.endsWith(u"Switch Application"_s))
            typeRow = row.sequence;
    ASSERT_FALSE(typeRow.isEmpty());
    XTestKeyboard keyboard;
    for (const bool inField : { true, false }) {
        SCOPED_TRACE(inField ? "in the name field" : "after Escape left it");
        keys({ u"super+n"_s });
        ASSERT_TRUE(waitFor([&] { return isSheetShown(); })) << "super+n opened no editor sheet";
        QStringList burst = lettersOf(typeRow) + QStringList { u"e"_s, u"n"_s } + lettersOf(u"Gone"_s);
        if (!inField)
            burst << u"Escape"_s;
        keys(burst + QStringList { u"ctrl+w"_s });
        EXPECT_TRUE(waitFor([&] { return !isSheetShown(); })) << "ctrl+w left the editor open";
        ASSERT_TRUE(waitFor([&] { return programOutput(u"xdotool"_s, { u"getactivewindow"_s }).toULongLong() == m_mainWindow; }));
    }
    EXPECT_FALSE(storedItem(u"Gone"_s).has_value()) << "the closed draft was saved";
    keyboard.sync();
    EXPECT_TRUE(keyboard.keysDown().empty()) << "a key was left down";
    EXPECT_EQ(keyboard.modifiersDown(), 0) << "a modifier was left in effect";
    keys({ u"ctrl+alt+j"_s });
    EXPECT_TRUE(waitFor([&] { return stickyWindowVisible(m_pid); })) << "the group's trigger opened no sequence";
    keys({ u"Escape"_s });
}

// Settings opened over the editor and closed with ctrl+w hands the keys back to the editor, which
// is then finished by keys alone; ctrl+w closes the main window too.
TEST_F(KeyboardOnlyJourney, AnEditFinishedByKeysAfterSettingsWasOpenedOverIt)
{
    const auto settingsShown = [&] {
        const QList<ShownWindow> windows = shownWindows(m_pid);
        return std::any_of(windows.begin(), windows.end(), [](const ShownWindow &w) { return w.name == u"Settings"; });
    };
    startNewAction(u"Switch Application"_s);
    keys({ u"super+comma"_s });
    ASSERT_TRUE(waitFor(settingsShown)) << "super+comma opened no Settings";
    keys({ u"ctrl+w"_s });
    ASSERT_TRUE(waitFor([&] { return !settingsShown(); })) << "ctrl+w left Settings open";
    ASSERT_TRUE(waitFor([&] {
        const quint64 sheet = shownSheet();
        return sheet != 0 && programOutput(u"xdotool"_s, { u"getactivewindow"_s }).toULongLong() == sheet;
    })) << "the sheet did not get the keyboard back";
    recordTrigger(u"ctrl+alt+6"_s);
    typeName(u"After Settings"_s);
    keys({ u"Return"_s });
    expectAction(expectStored(u"After Settings"_s), u"core.running-apps::switch"_s, { u"ctrl+alt+6"_s }, {});

    ASSERT_TRUE(waitFor([&] { return programOutput(u"xdotool"_s, { u"getactivewindow"_s }).toULongLong() == m_mainWindow; }));
    keys({ u"ctrl+w"_s });
    EXPECT_TRUE(waitFor([&] { return windowsNamed(u"pellix"_s).isEmpty(); })) << "ctrl+w left the main window open";
}

// The command menu's query typed at once behind "?", then Return: the entry typed runs, not the
// first entry of an empty query (Open Settings).
TEST_F(KeyboardOnlyJourney, ACommandMenuQueryTypedAtOnceBehindTheQuestionMarkRunsItsEntry)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        typeTextThenKeys(u"?add shortcut"_s, { u"Return"_s });
        ASSERT_TRUE(waitFor([&] { return isSheetShown(); })) << "the query did not run Add Shortcut";
        const QList<ShownWindow> windows = shownWindows(m_pid);
        EXPECT_FALSE(std::any_of(windows.begin(), windows.end(), [](const ShownWindow &w) { return w.name == u"Settings"; }));
        keys({ u"Escape"_s });
        ASSERT_TRUE(waitFor([&] { return !isSheetShown(); }));
        ASSERT_TRUE(waitFor([&] { return programOutput(u"xdotool"_s, { u"getactivewindow"_s }).toULongLong() == m_mainWindow; }));
    }
}

} // namespace keyboard_only_journey
