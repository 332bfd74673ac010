// The application-wide hub behind the local key monitors: order, swallowing, one call per key
// however often Qt delivers it, and the translation of modifier keys into flags-changed events.

#include "platform/qt/LocalKeyMonitorHub.h"

#include "config/KeyboardTokenStream.h"
#include "fakes/ManualExecutor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Native scan codes of this test and the virtual key codes they stand for.
constexpr quint32 kScanA = 38, kScanJ = 44, kScanControl = 37, kScanCapsLock = 66, kScanUnknown = 250;
// The code for A is 0, a valid key, so 0 cannot stand for "no key" anywhere in these tests.
constexpr quint16 kVirtualA = 0, kVirtualJ = 38, kVirtualControl = 59, kVirtualCapsLock = 57;

// The table handed to the hub. An unknown scan code gives an empty optional, since 0 would mean A.
std::optional<quint16> translateScanCode(quint32 scanCode)
{
    switch (scanCode) {
    case kScanA:
        return kVirtualA;
    case kScanJ:
        return kVirtualJ;
    case kScanControl:
        return kVirtualControl;
    case kScanCapsLock:
        return kVirtualCapsLock;
    default:
        return std::nullopt;
    }
}

class LocalKeyMonitorHubTest : public testing::Test
{
protected:
    LocalKeyMonitorHubTest()
    {
        auto *layout = new QVBoxLayout(&window);
        // The layout belongs to the window, so adding the line edit makes the window its parent
        // and owner.
        layout->addWidget(edit);
        window.show();
        edit->setFocus();
    }

    /// Delivers a key the way Qt does: a ShortcutOverride first (for presses), then the event.
    /// Returns whether the widget's delivery was filtered.
    bool type(QEvent::Type type, int key, quint32 scanCode, Qt::KeyboardModifiers modifiers = {},
        const QString &text = {}, bool autoRepeat = false)
    {
        // A key repeats once it has been held a while.
        m_timestamp += autoRepeat ? LocalKeyMonitorHub::kShortestRepeatDelayMs : 1;
        if (type == QEvent::KeyPress) {
            QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, scanCode, 0, 0, text, autoRepeat);
            override.setTimestamp(m_timestamp);
            // A new event counts as accepted. Ignoring it first makes lastOverrideAccepted tell
            // whether somebody accepted it during delivery, which is how Qt learns that no
            // shortcut may run.
            override.ignore();
            QApplication::sendEvent(edit, &override);
            lastOverrideAccepted = override.isAccepted();
        }
        QKeyEvent event(type, key, modifiers, scanCode, 0, 0, text, autoRepeat);
        // The same timestamp and scan code as the override above mark both as one key press; the
        // hub must show it to the monitors once.
        event.setTimestamp(m_timestamp);
        return QApplication::sendEvent(edit, &event);
    }

    void click(int key, quint32 scanCode, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
    {
        type(QEvent::KeyPress, key, scanCode, modifiers, text);
        type(QEvent::KeyRelease, key, scanCode, modifiers, text);
    }

    // Declared before the window and so destroyed after it.
    LocalKeyMonitorHub hub { translateScanCode };
    QWidget window;
    QLineEdit *edit = new QLineEdit;
    bool lastOverrideAccepted = false;

private:
    // Moves on with each call of type(), so that separate key events differ in time while an
    // override and its press share one value.
    quint64 m_timestamp = 1000;
};

TEST_F(LocalKeyMonitorHubTest, MonitorsRunInRegistrationOrderUntilOneDrops)
{
    QStringList calls;
    hub.addLocalMonitor([&](const KeyEventInfo &) {
        calls.append(u"first"_s);
        return KeyEventDecision::Pass;
    });
    hub.addLocalMonitor([&](const KeyEventInfo &event) {
        calls.append(u"second"_s);
        return event.keyCode == kVirtualJ ? KeyEventDecision::Drop : KeyEventDecision::Pass;
    });
    hub.addLocalMonitor([&](const KeyEventInfo &) {
        calls.append(u"third"_s);
        return KeyEventDecision::Pass;
    });

    // The widget gets an override, a press and a release for this click, yet each monitor is
    // called just once.
    click(Qt::Key_A, kScanA, {}, u"a"_s);
    EXPECT_EQ(calls, (QStringList { u"first"_s, u"second"_s, u"third"_s })) << "each key is seen once";
    EXPECT_EQ(edit->text(), u"a"_s);

    calls.clear();
    // The second monitor drops J, so the third is not asked. The drop has to cover both
    // deliveries: the override is accepted to keep shortcuts away, and the press is kept from the
    // line edit.
    click(Qt::Key_J, kScanJ, {}, u"j"_s);
    EXPECT_EQ(calls, (QStringList { u"first"_s, u"second"_s }));
    EXPECT_EQ(edit->text(), u"a"_s) << "a dropped key never reaches the focused widget";
    EXPECT_TRUE(lastOverrideAccepted) << "a dropped key triggers no shortcut";
}

TEST_F(LocalKeyMonitorHubTest, TranslatesKeysAndModifiers)
{
    std::vector<KeyEventInfo> seen;
    hub.addLocalMonitor([&](const KeyEventInfo &event) {
        seen.push_back(event);
        return KeyEventDecision::Pass;
    });
    // A modifier key's event carries the state from before the change: none on this press, Control
    // on the release further down. The hub has to report the state after it, so the expected flags
    // are Control first and 0 at the end.
    type(QEvent::KeyPress, Qt::Key_Control, kScanControl, Qt::NoModifier);
    type(QEvent::KeyPress, Qt::Key_J, kScanJ, Qt::ControlModifier);
    type(QEvent::KeyPress, Qt::Key_J, kScanJ, Qt::ControlModifier, {}, true);
    type(QEvent::KeyRelease, Qt::Key_J, kScanJ, Qt::ControlModifier);
    type(QEvent::KeyRelease, Qt::Key_Control, kScanControl, Qt::ControlModifier);
    click(Qt::Key_unknown, kScanUnknown);

    const ModifierFlags ctrl = KeyTokenCodec::kCtrlMask;
    const std::vector<KeyEventInfo> expected {
        { kVirtualControl, ctrl, KeyEventKind::FlagsChanged, false },
        { kVirtualJ, ctrl, KeyEventKind::KeyDown, false },
        { kVirtualJ, ctrl, KeyEventKind::KeyDown, true },
        { kVirtualControl, 0, KeyEventKind::FlagsChanged, false },
    };
    EXPECT_EQ(seen, expected) << "key-ups of ordinary keys and unknown keys are never shown";
}

TEST_F(LocalKeyMonitorHubTest, ARepeatIsAKeyHeldNotAKeyTypedAgainAtOnce)
{
    // Qt on X11 marks a release and a press of one key at the same millisecond as a repeat, both
    // the release and the press: so the server repeats a held key, and so a key typed twice at
    // full speed arrives.
    struct Event
    {
        QEvent::Type type;
        quint32 scanCode;
        quint64 time;
        // The flag as Qt sets it. The last field of each entry in `seen` is what the hub makes of
        // it, and the two differ where a key was typed again quickly.
        bool markedRepeat;
    };
    struct Case
    {
        const char *name;
        std::vector<Event> events;
        std::vector<KeyEventInfo> seen;
    };
    constexpr auto press = QEvent::KeyPress;
    constexpr auto release = QEvent::KeyRelease;
    const ModifierFlags ctrl = KeyTokenCodec::kCtrlMask;
    // What decides is how long the key has been down. In the held case the press at 1000 comes 500
    // ms after the first and is a repeat, and the one at 1033 stays a repeat although only 33 ms
    // have passed since, because the hold began at 500. A marked press at 501 after one at 500 is
    // a new press. In the last case no earlier press is known to measure from, so Qt's mark is
    // taken as it is.
    const Case cases[] = {
        { "a typed twice at one millisecond is two presses",
            { { press, kScanA, 500, false }, { release, kScanA, 500, true }, { press, kScanA, 500, true },
                { release, kScanA, 500, false } },
            { { kVirtualA, 0, KeyEventKind::KeyDown, false }, { kVirtualA, 0, KeyEventKind::KeyDown, false } } },
        { "a typed three times within two milliseconds is three presses",
            { { press, kScanA, 500, false }, { release, kScanA, 501, true }, { press, kScanA, 501, true },
                { release, kScanA, 502, true }, { press, kScanA, 502, true }, { release, kScanA, 502, false } },
            { { kVirtualA, 0, KeyEventKind::KeyDown, false }, { kVirtualA, 0, KeyEventKind::KeyDown, false },
                { kVirtualA, 0, KeyEventKind::KeyDown, false } } },
        { "a held past the repeat delay repeats",
            { { press, kScanA, 500, false }, { release, kScanA, 1000, true }, { press, kScanA, 1000, true },
                { release, kScanA, 1033, true }, { press, kScanA, 1033, true }, { release, kScanA, 1050, false } },
            { { kVirtualA, 0, KeyEventKind::KeyDown, false }, { kVirtualA, 0, KeyEventKind::KeyDown, true },
                { kVirtualA, 0, KeyEventKind::KeyDown, true } } },
        { "a held, then typed again at once, is a new press",
            { { press, kScanA, 500, false }, { release, kScanA, 1000, false }, { press, kScanA, 1200, false },
                { release, kScanA, 1200, true }, { press, kScanA, 1200, true } },
            { { kVirtualA, 0, KeyEventKind::KeyDown, false }, { kVirtualA, 0, KeyEventKind::KeyDown, false },
                { kVirtualA, 0, KeyEventKind::KeyDown, false } } },
        { "control typed twice at one millisecond changes the flags four times",
            { { press, kScanControl, 500, false }, { release, kScanControl, 500, true },
                { press, kScanControl, 500, true }, { release, kScanControl, 500, false } },
            { { kVirtualControl, ctrl, KeyEventKind::FlagsChanged, false },
                { kVirtualControl, 0, KeyEventKind::FlagsChanged, false },
                { kVirtualControl, ctrl, KeyEventKind::FlagsChanged, false },
                { kVirtualControl, 0, KeyEventKind::FlagsChanged, false } } },
        { "a repeat of a key pressed before the application had the keyboard stays a repeat",
            { { release, kScanJ, 500, true }, { press, kScanJ, 500, true } },
            { { kVirtualJ, 0, KeyEventKind::KeyDown, true } } },
    };
    // Held keys are later delivered to the widget that has the focus, so the second pass needs an
    // active window with a focused line edit.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    // Each case again with the keys held and delivered afterwards: Qt hands a key sent by code to
    // the monitors first as an override of its own, with the repeat flag and without the scan code.
    for (const bool held : { false, true }) {
        for (const Case &c : cases) {
            // A new hub for each case, so that no key press remembered from the case before
            // affects the timing.
            LocalKeyMonitorHub caseHub { translateScanCode };
            std::vector<KeyEventInfo> seen;
            caseHub.addLocalMonitor([&](const KeyEventInfo &event) {
                seen.push_back(event);
                return KeyEventDecision::Pass;
            });
            // Set before the first event, so in the second pass the whole case is held back and
            // judged only on delivery. The original times must survive that, or the new presses
            // and the repeats could not be told apart.
            caseHub.setKeysHeld(held);
            for (const Event &e : c.events) {
                const bool isControl = e.scanCode == kScanControl;
                const int key = isControl ? Qt::Key_Control : e.scanCode == kScanA ? Qt::Key_A : Qt::Key_J;
                // Control's release still carries Control, as in the events Qt reports; its press
                // does not.
                const Qt::KeyboardModifiers modifiers
                    = isControl && e.type == release ? Qt::ControlModifier : Qt::KeyboardModifiers {};
                if (e.type == press) {
                    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, e.scanCode, 0, 0, {}, e.markedRepeat);
                    override.setTimestamp(e.time);
                    QApplication::sendEvent(edit, &override);
                }
                QKeyEvent event(e.type, key, modifiers, e.scanCode, 0, 0, {}, e.markedRepeat);
                event.setTimestamp(e.time);
                QApplication::sendEvent(edit, &event);
            }
            // Ends the hold, and the event loop below delivers what was kept. The comparison has
            // to come after both; in the first pass nothing is waiting.
            caseHub.setKeysHeld(false);
            QApplication::processEvents();
            EXPECT_EQ(seen, c.seen) << c.name << (held ? ", delivered after a hold" : "");
        }
    }
}

TEST_F(LocalKeyMonitorHubTest, CapsLockChangesFlagsAndFormsNoToken)
{
    // Caps Lock typed inside an open sequence must not become a step ("key57") of its own.
    test::ManualExecutor clock;
    // The manual clock is not advanced in this test, so nothing timed in the stream can run out
    // while Caps Lock is typed.
    KeyboardTokenStream stream(clock, [] { return 0.3; });
    QStringList tokens;
    std::vector<KeyEventInfo> capsLockEvents;
    hub.addLocalMonitor([&](const KeyEventInfo &event) {
        if (event.keyCode == kVirtualCapsLock)
            capsLockEvents.push_back(event);
        // The stream is given every event the hub shows, Caps Lock included, and returns a token
        // only when one is formed.
        if (const auto token = stream.process(event))
            tokens.append(*token);
        return KeyEventDecision::Pass;
    });
    type(QEvent::KeyPress, Qt::Key_Control, kScanControl);
    type(QEvent::KeyPress, Qt::Key_J, kScanJ, Qt::ControlModifier);
    type(QEvent::KeyRelease, Qt::Key_J, kScanJ, Qt::ControlModifier);
    type(QEvent::KeyRelease, Qt::Key_Control, kScanControl, Qt::ControlModifier);
    type(QEvent::KeyPress, Qt::Key_CapsLock, kScanCapsLock);
    // A repeat of a modifier key changes no flags, so this one must not reach the monitor; the
    // expected list has one entry for the press and one for the release.
    type(QEvent::KeyPress, Qt::Key_CapsLock, kScanCapsLock, {}, {}, true);
    type(QEvent::KeyRelease, Qt::Key_CapsLock, kScanCapsLock);
    // The text is a capital but no Shift is reported, so the token is "a" and not "shift+a".
    click(Qt::Key_A, kScanA, {}, u"A"_s); // what Qt reports with Caps Lock on

    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"a"_s }));
    // Both entries have flags 0: Caps Lock is announced as a change, but its state is not part of
    // the modifier flags.
    const std::vector<KeyEventInfo> expected {
        { kVirtualCapsLock, 0, KeyEventKind::FlagsChanged, false },
        { kVirtualCapsLock, 0, KeyEventKind::FlagsChanged, false },
    };
    EXPECT_EQ(capsLockEvents, expected) << "a press and a release, the held key's repeats unseen";
    EXPECT_EQ(edit->text(), u"A"_s) << "Caps Lock itself passes";
}

TEST_F(LocalKeyMonitorHubTest, KeyPropagatedToParentsIsSeenOnce)
{
    int calls = 0;
    hub.addLocalMonitor([&](const KeyEventInfo &) {
        ++calls;
        return KeyEventDecision::Pass;
    });
    // A plain widget ignores keys, so Qt hands the same event on to its parent.
    QWidget parent;
    auto *child = new QWidget(&parent);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kScanA, 0, 0, u"a"_s);
    // The event keeps its timestamp on the way from child to parent, so the second delivery can be
    // recognised as the same key.
    event.setTimestamp(42);
    QApplication::sendEvent(child, &event);
    EXPECT_EQ(calls, 1);
}

TEST_F(LocalKeyMonitorHubTest, HandlerMayRemoveMonitors)
{
    int laterCalls = 0;
    // Declared ahead of both monitors because the first handler captures it by reference; it gets
    // its value when the second monitor is registered, before any key is sent.
    LocalKeyMonitoring::Registration later = 0;
    const auto first = hub.addLocalMonitor([&](const KeyEventInfo &) {
        hub.removeLocalMonitor(later);
        return KeyEventDecision::Pass;
    });
    later = hub.addLocalMonitor([&](const KeyEventInfo &) {
        ++laterCalls;
        return KeyEventDecision::Drop;
    });
    // The second monitor is removed while this very key is being handed round. It would have
    // dropped the key, so the "a" in the line edit shows that it was skipped at once and not just
    // from the next key on.
    click(Qt::Key_A, kScanA, {}, u"a"_s);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(edit->text(), u"a"_s);

    hub.removeLocalMonitor(first);
    hub.removeLocalMonitor(first); // unknown now: ignored
    click(Qt::Key_A, kScanA, {}, u"a"_s);
    EXPECT_EQ(edit->text(), u"aa"_s);
}

TEST_F(LocalKeyMonitorHubTest, SynthesizedKeysWithoutScanCodeAreNamedByTheirQtKey)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *token;
    };
    // The Qt key names a character, so it is led back to the key that types it: a question mark to
    // slash, an exclamation mark to 1. Backtab means Shift with Tab even when no Shift is
    // reported. The keypad modifier matters for the digit 5 but not for the arrow or Enter, and
    // Backspace is named "delete".
    const Case cases[] {
        { Qt::Key_Question, Qt::ShiftModifier, "shift+slash" },
        { Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "ctrl+shift+tab" },
        { Qt::Key_Backtab, Qt::NoModifier, "shift+tab" },
        { Qt::Key_Up, Qt::KeypadModifier, "up" },
        { Qt::Key_5, Qt::KeypadModifier, "keypad5" },
        { Qt::Key_Comma, Qt::MetaModifier, "cmd+comma" },
        { Qt::Key_Return, Qt::NoModifier, "return" },
        { Qt::Key_Enter, Qt::KeypadModifier, "return" },
        { Qt::Key_Escape, Qt::NoModifier, "escape" },
        { Qt::Key_F, Qt::NoModifier, "f" },
        { Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, "ctrl+alt+j" },
        { Qt::Key_Exclam, Qt::ShiftModifier, "shift+1" },
        { Qt::Key_F12, Qt::NoModifier, "f12" },
        { Qt::Key_Backspace, Qt::NoModifier, "delete" },
    };
    for (const Case &c : cases) {
        // Scan code 0 means that none is known, which sends translate() to the Qt key instead of
        // the table.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, 0, 0, 0);
        const auto info = hub.translate(event);
        ASSERT_TRUE(info.has_value()) << c.token;
        // Formatting the result checks the virtual key code and the modifier flags in one
        // comparison.
        EXPECT_EQ(KeyTokenCodec::formatToken(KeyTokenCodec::keyNameOrCode(info->keyCode), info->modifierFlags),
            QString::fromLatin1(c.token));
    }

    const QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 0, 0, 0);
    const auto flags = hub.translate(shift);
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(flags->kind, KeyEventKind::FlagsChanged);

    const QKeyEvent unnamed(QEvent::KeyPress, Qt::Key_VolumeUp, Qt::NoModifier, 0, 0, 0);
    EXPECT_FALSE(hub.translate(unnamed).has_value());
    // The Qt key alone would give A, but a scan code that is present decides: there is no falling
    // back to the Qt key when the table does not know it.
    const QKeyEvent unknownScan(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kScanUnknown, 0, 0);
    EXPECT_FALSE(hub.translate(unknownScan).has_value()) << "a physical key the table lacks stays unseen";
}

TEST_F(LocalKeyMonitorHubTest, HeldKeysGoToTheLaterFocusInOrderAndWaitForAHoldTheyStart)
{
    // "j" stands for an action whose effect lands later: it holds the keys, as the router does.
    QStringList seen;
    hub.addLocalMonitor([&](const KeyEventInfo &event) {
        seen.append(event.keyCode == kVirtualJ ? u"j"_s : u"a"_s);
        if (event.keyCode != kVirtualJ)
            return KeyEventDecision::Pass;
        // The hold begins inside the handler, while J is still being judged, so it already applies
        // to the next key typed.
        hub.setKeysHeld(true);
        return KeyEventDecision::Drop;
    });
    // Becomes a child of the window through the layout, which then owns it.
    auto *later = new QLineEdit;
    window.layout()->addWidget(later);
    QApplication::setActiveWindow(&window);
    edit->setFocus();

    // The first J is judged at once and starts the hold; the three keys after it are kept without
    // asking the monitor.
    click(Qt::Key_J, kScanJ, {}, u"j"_s);
    click(Qt::Key_A, kScanA, {}, u"a"_s);
    click(Qt::Key_J, kScanJ, {}, u"j"_s);
    click(Qt::Key_A, kScanA, {}, u"A"_s);
    EXPECT_EQ(seen, QStringList { u"j"_s }) << "held keys are judged when they are delivered";
    EXPECT_TRUE(edit->text().isEmpty());

    later->setFocus();
    // The waiting keys are A, J and A. The first goes to the widget focused now, J is judged and
    // starts a new hold, and the last A has to stay behind it until the second release.
    hub.setKeysHeld(false);
    QApplication::processEvents();
    EXPECT_EQ(later->text(), u"a"_s) << "the held j holds again; the key behind it waits";
    EXPECT_EQ(seen, (QStringList { u"j"_s, u"a"_s, u"j"_s }));

    hub.setKeysHeld(false);
    QApplication::processEvents();
    EXPECT_EQ(later->text(), u"aA"_s) << "each key once, in the order typed";
    EXPECT_EQ(seen, (QStringList { u"j"_s, u"a"_s, u"j"_s, u"a"_s }));
    EXPECT_TRUE(edit->text().isEmpty());

    // `later` still has the focus, but this key was sent to the first line edit and arrives there:
    // the focus matters only for keys that were held.
    click(Qt::Key_A, kScanA, {}, u"a"_s);
    EXPECT_EQ(edit->text(), u"a"_s) << "with nothing held, a key goes where it was sent, at once";
}

} // namespace
} // namespace pellix
