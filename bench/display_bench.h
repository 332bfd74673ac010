#pragma once

// What the benchmarks that run pellix at a real display share: keys typed with XTest, the clock they
// read, and a private HOME to start a program in.

#include "config/ConfigFileDocument.h"
#include "config/ConfigItem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

namespace pellix::bench {

// Keycodes of the evdev keymap Xvfb starts with.
constexpr xcb_keycode_t kControlL = 37;
constexpr xcb_keycode_t kJ = 44;
constexpr xcb_keycode_t kEscape = 9;

/// The keycode of a letter from a to z.
inline xcb_keycode_t letterKeycode(char letter)
{
    static constexpr xcb_keycode_t codes[]
        = { 38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58, 57, 32, 33, 24, 27, 39, 28, 30, 55, 25, 53, 29, 52 };
    return codes[letter - 'a'];
}

inline qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

/// The middle one of the values (of an even count, the upper of the two in the middle).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// A compared tree's seconds to something on each round's first start and on a later one.
struct FirstAndLater
{
    std::vector<double> first;
    std::vector<double> later;

    /// Counters <prefix>first_median_ms, first_max_ms and later_median_ms.
    void report(benchmark::State &state, const std::string &prefix) const
    {
        state.counters[prefix + "first_median_ms"] = median(first) * 1e3;
        state.counters[prefix + "first_max_ms"] = *std::max_element(first.begin(), first.end()) * 1e3;
        state.counters[prefix + "later_median_ms"] = median(later) * 1e3;
    }
};

/// Ends the process, killed where it does not end within `timeoutMs` of being asked.
inline void stopProcess(QProcess &process, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    }
}

/// The environment of a program started in `home`, with every XDG folder inside it.
inline QProcessEnvironment privateHomeEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
    return environment;
}

/// The pellix executable of a tree, started in a private HOME with the given items, on a later
/// start: the first start, which shows the main window, is made and quit before.
class PellixProcess
{
public:
    PellixProcess(const QString &binaryDirectory, const QList<ConfigItem> &items)
    {
        ConfigFileDocument document;
        document.items = items;
        const QString folder = m_home.filePath(QStringLiteral(".config/pellix"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/config.json"));
        file.open(QIODevice::WriteOnly);
        file.write(document.encode().value());
        file.close();
        m_process.setProcessEnvironment(privateHomeEnvironment(m_home));
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setProgram(binaryDirectory + QStringLiteral("/bin/pellix"));
    }

    ~PellixProcess() { stop(); }

    PellixProcess(const PellixProcess &) = delete;
    PellixProcess &operator=(const PellixProcess &) = delete;

    /// A file or folder in the private HOME.
    QString homePath(const QString &relative) const { return m_home.filePath(relative); }

    /// Answers once the keyboard is watched, or false when that did not come within 15 s.
    bool start()
    {
        if (!startOnce())
            return false;
        stop();
        return startOnce();
    }

    qint64 pid() const { return m_process.processId(); }

    void stop() { stopProcess(m_process, 3000); }

private:
    bool startOnce()
    {
        m_process.start();
        QByteArray seen;
        const QDeadlineTimer deadline(15'000);
        while (!seen.contains("HotkeyManager: Global monitoring started: true")) {
            if (deadline.hasExpired())
                return false;
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning)
                return false;
            seen += m_process.readAllStandardOutput();
        }
        return true;
    }

    QTemporaryDir m_home;
    QProcess m_process;
};

/// XTest key events on a connection of its own.
class XTestKeyboard
{
public:
    XTestKeyboard()
        : m_connection(xcb_connect(nullptr, nullptr))
    { }
    ~XTestKeyboard() { xcb_disconnect(m_connection); }

    XTestKeyboard(const XTestKeyboard &) = delete;
    XTestKeyboard &operator=(const XTestKeyboard &) = delete;

    bool isValid() const { return xcb_connection_has_error(m_connection) == 0; }

    void press(xcb_keycode_t key) { send(XCB_KEY_PRESS, key); }
    void release(xcb_keycode_t key) { send(XCB_KEY_RELEASE, key); }

    /// Returns once the server has handled everything sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

protected:
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return found;
    }

    /// The window's _NET_WM_PID, or -1.
    qint64 windowPid(xcb_window_t window)
    {
        if (m_pidAtom == XCB_NONE)
            m_pidAtom = atom("_NET_WM_PID");
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

private:
    void send(uint8_t type, xcb_keycode_t key)
    {
        xcb_test_fake_input(m_connection, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_pidAtom = XCB_NONE;
};

/// False, with the benchmark skipped, where there is no X display to run `program` on or
/// `connection` did not reach it.
inline bool hasDisplay(benchmark::State &state, const std::string &program, const XTestKeyboard &connection)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError(("needs an X display: tests/x11/with-display build-bench/bench/" + program).c_str());
        return false;
    }
    if (!connection.isValid()) {
        state.SkipWithError("no connection to the display");
        return false;
    }
    return true;
}

/// XTest keys and the root window's notifications, on a connection of its own: the windows a
/// process maps and unmaps, and the answers of its windows to pings (sent to the root window).
class Display : public XTestKeyboard
{
public:
    Display()
        : m_connection(connection())
    {
        if (!isValid())
            return;
        m_root = root();
        // Qt sends its answers to pings with the structure-notify mask.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_protocolsAtom = atom("WM_PROTOCOLS");
        m_pingAtom = atom("_NET_WM_PING");
        sync();
    }

    void dropEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    /// The monotonic time at which a top-level window of the process was mapped (or unmapped), or
    /// nothing within the time given.
    std::optional<qint64> waitForWindow(qint64 pid, bool mapped, int timeoutMs)
    {
        const auto seen = waitForTopLevel(pid, mapped, timeoutMs);
        return seen ? std::optional(seen->first) : std::nullopt;
    }

    /// The process's window that was mapped as a top-level window, found from the root's
    /// notifications (a search of the window tree would compete with the process for the server),
    /// or XCB_NONE within the time given. Drop the events from before the awaited map first.
    xcb_window_t waitForMappedWindow(qint64 pid, int timeoutMs)
    {
        const auto seen = waitForTopLevel(pid, true, timeoutMs);
        return seen ? seen->second : XCB_NONE;
    }

    /// Milliseconds from a ping sent to `window` until its owner answered, or nothing within the
    /// time given. A Qt program answers on its main thread, so this is how long that thread was busy.
    std::optional<double> ping(xcb_window_t window, int timeoutMs)
    {
        const uint32_t serial = ++m_pingSerial;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocolsAtom;
        message.data.data32[0] = m_pingAtom;
        message.data.data32[1] = serial;
        message.data.data32[2] = window;
        const qint64 sent = monotonicNanoseconds();
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
        bool answered = false;
        waitForEvent(timeoutMs, [&](xcb_generic_event_t *event) {
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                return false;
            const auto *reply = reinterpret_cast<xcb_client_message_event_t *>(event);
            answered = reply->type == m_protocolsAtom && reply->data.data32[0] == m_pingAtom
                && reply->data.data32[1] == serial;
            return answered;
        });
        if (!answered)
            return std::nullopt;
        return double(monotonicNanoseconds() - sent) / 1e6;
    }

private:
    template <typename Match> void waitForEvent(int timeoutMs, Match match)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                pollfd watched { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
                poll(&watched, 1, int(std::max<qint64>(1, deadline.remainingTime())));
                continue;
            }
            const bool matched = match(event);
            std::free(event);
            if (matched)
                return;
        }
    }

    /// The time and the process's window of the first map (or unmap) of a top-level window of it.
    std::optional<std::pair<qint64, xcb_window_t>> waitForTopLevel(qint64 pid, bool mapped, int timeoutMs)
    {
        std::optional<std::pair<qint64, xcb_window_t>> seen;
        waitForEvent(timeoutMs, [&](xcb_generic_event_t *event) {
            const uint8_t type = event->response_type & 0x7f;
            xcb_window_t window = XCB_NONE;
            if (type == XCB_MAP_NOTIFY && mapped)
                window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
            else if (type == XCB_UNMAP_NOTIFY && !mapped)
                window = reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window;
            if (window == XCB_NONE)
                return false;
            const qint64 time = monotonicNanoseconds();
            if (const xcb_window_t own = ownWindow(window, pid); own != XCB_NONE)
                seen = { time, own };
            return seen.has_value();
        });
        return seen;
    }

    // The window itself or, under a reparenting window manager, the client inside its frame, when
    // the process made it; else XCB_NONE.
    xcb_window_t ownWindow(xcb_window_t window, qint64 pid)
    {
        if (windowPid(window) == pid)
            return window;
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!tree)
            return XCB_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        xcb_window_t found = XCB_NONE;
        for (int i = 0; i < count && found == XCB_NONE; ++i)
            if (windowPid(children[i]) == pid)
                found = children[i];
        std::free(tree);
        return found;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_protocolsAtom = XCB_NONE;
    xcb_atom_t m_pingAtom = XCB_NONE;
    uint32_t m_pingSerial = 0;
};

/// The trees a benchmark compares: this one, and before it the one PELLIX_BEFORE_BINARY_DIR names
/// (an earlier commit's optimized tree), which runs in turns with it in the same run. Each with the
/// prefix of its counters.
inline std::vector<std::pair<std::string, QString>> comparedTrees(const QString &thisTree)
{
    std::vector<std::pair<std::string, QString>> trees { { "pellix_", thisTree } };
    if (!qEnvironmentVariableIsEmpty("PELLIX_BEFORE_BINARY_DIR"))
        trees.insert(trees.begin(), { "pellix_before_", qEnvironmentVariable("PELLIX_BEFORE_BINARY_DIR") });
    return trees;
}

/// Registers `measure` as the benchmark `name` over `trees`, run once and told in milliseconds (each
/// run starts and stops pellix: one is all the time there is).
inline benchmark::internal::Benchmark *registerOverTrees(const char *name,
    void (*measure)(benchmark::State &state, const std::vector<std::pair<std::string, QString>> &trees),
    const std::vector<std::pair<std::string, QString>> &trees)
{
    return benchmark::RegisterBenchmark(name, [trees, measure](benchmark::State &state) { measure(state, trees); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

/// Runs the benchmarks registered, as the program's main returns.
inline int runRegisteredBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/// A benchmark program's main: `measure` runs once as the benchmark `name`, in milliseconds, over
/// the compared trees, `thisTree` last.
inline int runOverComparedTrees(int argc, char **argv, const char *name, const QString &thisTree,
    void (*measure)(benchmark::State &state, const std::vector<std::pair<std::string, QString>> &trees))
{
    QCoreApplication application(argc, argv);
    registerOverTrees(name, measure, comparedTrees(thisTree));
    return runRegisteredBenchmarks(argc, argv);
}

} // namespace pellix::bench
