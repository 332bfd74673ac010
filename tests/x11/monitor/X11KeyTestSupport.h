#pragma once

// Real-display helpers for the keyboard tap tests: a recording X client (xev) whose key events are
// read on a thread of their own, and an XTest keyboard on a connection of its own. Both may be used
// from any thread, so a test can inject and watch while its main thread is stalled.

#include <QByteArray>
#include <QFile>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pellix::test {

/// X keycodes of the keys the tests type (evdev code + 8).
namespace XKey {
inline constexpr quint8 Escape = 9;
inline constexpr quint8 E = 26;
inline constexpr quint8 T = 28;
inline constexpr quint8 Y = 29;
inline constexpr quint8 P = 33;
inline constexpr quint8 Return = 36;
inline constexpr quint8 ControlL = 37;
inline constexpr quint8 A = 38;
inline constexpr quint8 S = 39;
inline constexpr quint8 D = 40;
inline constexpr quint8 F = 41;
inline constexpr quint8 G = 42;
inline constexpr quint8 J = 44;
inline constexpr quint8 K = 45;
inline constexpr quint8 ShiftL = 50;
inline constexpr quint8 AltL = 64;
inline constexpr quint8 Z = 52;
inline constexpr quint8 X = 53;
inline constexpr quint8 B = 56;
inline constexpr quint8 C = 54;
inline constexpr quint8 AltR = 108; // AltGr (ISO_Level3_Shift) in layouts that have it
inline constexpr quint8 SuperL = 133;
} // namespace XKey

/// Waits on the main thread until the predicate holds, running its event loop meanwhile. The bound
/// is generous because a loaded machine may take seconds to show an overlay or deliver a key; a
/// wait that must not succeed passes its own short bound.
inline bool waitOnMain(const std::function<bool()> &predicate, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

/// One key event the recording client received.
struct ClientKeyEvent
{
    bool isPress = false;
    int keycode = 0;
    /// The core modifier state and the keysym name xev printed ("X" for a shifted x).
    int state = 0;
    std::string keysym;
    std::chrono::steady_clock::time_point receivedAt;
};

/// `xev` on its own window, focused; every KeyPress/KeyRelease it prints is recorded.
class RecordingClient
{
public:
    RecordingClient()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("stdbuf", "stdbuf", "-oL", "xev", "-event", "keyboard", "-event", "focus", "-name",
                "pellix-recording-client", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_fd = fds[0];
        m_reader = std::thread([this] { readLines(); });
    }

    ~RecordingClient()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            close(m_fd);
    }

    /// Focuses the client's window and waits until it has the focus.
    bool activate()
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const QByteArray id = run("xdotool search --sync --limit 1 --name pellix-recording-client").trimmed();
            if (!id.isEmpty()) {
                run("xdotool windowactivate --sync " + id + " 2>/dev/null");
                // Neither xev's record nor the active-window property is proof: a focus change made
                // while the keyboard was grabbed reaches xev as one it ignores, and the property may
                // still name the window from before a desktop switch that hid it. The server's focus
                // on the shown window is.
                const auto window = xcb_window_t(id.toUInt());
                const QDeadlineTimer deadline(200);
                do {
                    if (hasFocus() && serverFocusIsOn(window))
                        return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                } while (!deadline.hasExpired());
            }
        }
        return false;
    }

    bool hasFocus() const
    {
        std::lock_guard lock(m_mutex);
        return m_hasFocus;
    }

    std::vector<ClientKeyEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    /// The events of the given keys in arrival order, as "+x" for a press and "-x" for a release
    /// (x: the key's name in `names`).
    std::string transcript(const std::vector<std::pair<int, char>> &names) const
    {
        std::lock_guard lock(m_mutex);
        std::string result;
        for (const auto &e : m_events) {
            for (const auto &[keycode, name] : names) {
                if (keycode != e.keycode)
                    continue;
                if (!result.empty())
                    result += ' ';
                result += e.isPress ? '+' : '-';
                result += name;
            }
        }
        return result;
    }

    int pressCount(int keycode) const { return count(keycode, true); }
    int releaseCount(int keycode) const { return count(keycode, false); }

    /// Waits (from any thread, without pumping Qt events) until the predicate holds.
    bool waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            lock.unlock();
            const bool result = predicate();
            lock.lock();
            return result;
        });
    }

    /// Waits on the main thread, pumping its events (the tap runs there).
    bool waitOnMain(const std::function<bool()> &predicate, int timeoutMs = 10000) const
    {
        return test::waitOnMain(predicate, timeoutMs);
    }

private:
    static bool serverFocusIsOn(xcb_window_t window)
    {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        bool focused = false;
        if (!xcb_connection_has_error(connection)) {
            const auto focusCookie = xcb_get_input_focus(connection);
            const auto attributesCookie = xcb_get_window_attributes(connection, window);
            xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(connection, focusCookie, nullptr);
            xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
            focused = focus && attributes && focus->focus == window && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(focus);
            std::free(attributes);
        }
        xcb_disconnect(connection);
        return focused;
    }

    static QByteArray run(const QByteArray &command)
    {
        QByteArray output;
        if (FILE *pipe = popen(command.constData(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe))
                output += buffer;
            pclose(pipe);
        }
        return output;
    }

    int count(int keycode, bool isPress) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto &e : m_events)
            if (e.keycode == keycode && e.isPress == isPress)
                ++n;
        return n;
    }

    void readLines()
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                parse(line);
            }
        }
    }

    // xev prints an event's name on one line and its fields on the following ones.
    void parse(const std::string &line)
    {
        std::lock_guard lock(m_mutex);
        if (line.rfind("FocusIn event", 0) == 0 || line.rfind("FocusOut event", 0) == 0
            || line.rfind("KeyPress event", 0) == 0 || line.rfind("KeyRelease event", 0) == 0) {
            m_pending = line.substr(0, line.find(' '));
            return;
        }
        if ((m_pending == "FocusIn" || m_pending == "FocusOut") && line.find("mode ") != std::string::npos) {
            // A grab moves the focus away only for the grab's lifetime; the window keeps it.
            if (line.find("NotifyGrab") == std::string::npos && line.find("NotifyUngrab") == std::string::npos
                && line.find("NotifyWhileGrabbed") == std::string::npos)
                m_hasFocus = m_pending == "FocusIn";
            m_pending.clear();
            m_changed.notify_all();
            return;
        }
        // "    state 0x1, keycode 53 (keysym 0x58, X), same_screen YES,"
        const size_t at = line.find("keycode ");
        if ((m_pending == "KeyPress" || m_pending == "KeyRelease") && at != std::string::npos) {
            const size_t stateAt = line.find("state 0x");
            const int state = stateAt == std::string::npos ? 0 : int(std::strtol(line.c_str() + stateAt + 8, nullptr, 16));
            std::string keysym;
            const size_t nameAt = line.find(", ", line.find("(keysym "));
            const size_t nameEnd = line.find(')', nameAt);
            if (nameAt != std::string::npos && nameEnd != std::string::npos)
                keysym = line.substr(nameAt + 2, nameEnd - nameAt - 2);
            m_events.push_back({ m_pending == "KeyPress", std::atoi(line.c_str() + at + 8), state, keysym,
                std::chrono::steady_clock::now() });
            m_pending.clear();
            m_changed.notify_all();
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ClientKeyEvent> m_events;
    bool m_hasFocus = false;
    std::string m_pending;
};

/// Types keys through XTest on a connection of its own.
class XTestKeyboard
{
public:
    XTestKeyboard()
        : m_connection(xcb_connect(nullptr, nullptr))
    { }
    ~XTestKeyboard() { xcb_disconnect(m_connection); }

    void press(quint8 keycode) { fake(XCB_KEY_PRESS, keycode); }
    void release(quint8 keycode) { fake(XCB_KEY_RELEASE, keycode); }

    void tap(quint8 keycode)
    {
        press(keycode);
        release(keycode);
    }

    /// Presses the modifiers, taps the key, releases the modifiers in reverse order.
    void chord(std::initializer_list<quint8> modifiers, quint8 keycode)
    {
        for (const quint8 m : modifiers)
            press(m);
        tap(keycode);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            release(*it);
    }

    /// Waits until no other client holds the keyboard (our own short grab succeeds).
    bool waitUntilKeyboardIsFree(std::chrono::milliseconds timeout)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto *reply = xcb_grab_keyboard_reply(m_connection,
                xcb_grab_keyboard(m_connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr);
            const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
            std::free(reply);
            if (free) {
                xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
                sync();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polling interval, not a wait for an outcome
        }
        return false;
    }

    /// True when another client holds the keyboard (our own short grab of it is refused).
    bool isKeyboardTakenByAnother()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        auto *reply = xcb_grab_keyboard_reply(m_connection,
            xcb_grab_keyboard(m_connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool refused = !reply || reply->status != XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (!refused) {
            xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
            sync();
        }
        return refused;
    }

    /// True when another client holds a passive grab of the key with exactly these modifiers (our
    /// own grab of it is refused).
    bool isGrabbedByAnother(quint8 keycode, quint16 modifiers)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_generic_error_t *error = xcb_request_check(m_connection,
            xcb_grab_key_checked(m_connection, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool refused = error != nullptr;
        std::free(error);
        if (!refused) {
            xcb_ungrab_key(m_connection, keycode, root, modifiers);
            sync();
        }
        return refused;
    }

    /// The keys the server holds down right now (none once every test key was released, unless
    /// something injected a press without its release).
    std::vector<int> keysDown()
    {
        std::vector<int> down;
        auto *reply = xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
        for (int keycode = 8; reply && keycode < 256; ++keycode)
            if (reply->keys[keycode / 8] & (1u << (keycode % 8)))
                down.push_back(keycode);
        std::free(reply);
        return down;
    }

    /// The core modifiers the server has in effect right now (Shift, Lock, Control, Mod1 to Mod5
    /// bits): none once every test key was released and no lock is on.
    quint16 modifiersDown()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        auto *reply = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, root), nullptr);
        const quint16 modifiers = reply ? reply->mask & 0xff : 0xffff;
        std::free(reply);
        return modifiers;
    }

    /// Returns once the server has processed everything sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    void fake(uint8_t type, quint8 keycode)
    {
        xcb_test_fake_input(m_connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
};

/// Another client (an open menu, a drag, a screen locker) holding the whole keyboard.
class KeyboardHolder
{
public:
    KeyboardHolder()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root)
    { }
    ~KeyboardHolder() { xcb_disconnect(m_connection); }

    bool grab()
    {
        auto *reply = xcb_grab_keyboard_reply(m_connection,
            xcb_grab_keyboard(m_connection, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return granted;
    }

    void grabKey(quint16 modifiers, quint8 keycode)
    {
        std::free(xcb_request_check(m_connection,
            xcb_grab_key_checked(
                m_connection, 1, m_root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    }

    void ungrab()
    {
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

/// One event of a typed script.
struct KeyStep
{
    quint8 keycode = 0;
    bool isPress = true;
    /// A press that stays down until the client received it (a key the user still holds).
    bool heldUntilDelivered = false;
};

/// Taps, chords and held keys as a script.
class KeyScript
{
public:
    KeyScript &tap(std::initializer_list<quint8> keys)
    {
        for (const quint8 key : keys)
            m_steps.insert(m_steps.end(), { { key, true }, { key, false } });
        return *this;
    }
    KeyScript &chord(std::initializer_list<quint8> modifiers, quint8 key)
    {
        for (const quint8 m : modifiers)
            m_steps.push_back({ m, true });
        tap({ key });
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            m_steps.push_back({ *it, false });
        return *this;
    }
    /// Presses the key and releases it only once the client has its press.
    KeyScript &holdUntilDelivered(quint8 key)
    {
        m_steps.insert(m_steps.end(), { { key, true, true }, { key, false } });
        return *this;
    }
    const std::vector<KeyStep> &steps() const { return m_steps; }

private:
    std::vector<KeyStep> m_steps;
};

/// Types a script on a thread of its own (the tap's main thread keeps running), with `delay`
/// between the events: zero for a typist faster than any reader, some tens of milliseconds for a
/// realistic one.
class Typist
{
public:
    Typist(const RecordingClient &client, KeyScript script, std::chrono::milliseconds delay)
        : m_thread([this, &client, script = std::move(script), delay] {
            XTestKeyboard keyboard;
            for (const KeyStep &step : script.steps()) {
                if (step.isPress)
                    keyboard.press(step.keycode);
                else
                    keyboard.release(step.keycode);
                if (step.heldUntilDelivered) {
                    const int before = client.pressCount(step.keycode);
                    keyboard.sync();
                    client.waitFor(
                        [&] { return client.pressCount(step.keycode) > before; }, std::chrono::milliseconds(2000));
                }
                if (delay.count() > 0)
                    std::this_thread::sleep_for(delay); // the typist's pace, not a wait for an outcome
            }
            keyboard.sync();
            m_isDone = true;
        })
    { }
    ~Typist() { join(); }
    /// Every event was typed and reached the server.
    bool isDone() const { return m_isDone; }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_isDone { false };
    std::thread m_thread;
};

/// A process state letter from /proc ("T" once stopped), '?' when it cannot be read.
inline char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    // "pid (comm) state ..."; comm may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() ? '?' : line.at(close + 2);
}

} // namespace pellix::test
