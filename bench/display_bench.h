#pragma once

// What the benchmarks that run pellix at a real display share: keys typed with XTest, the clock they
// read, and a private HOME to start a program in.

#include "config/ConfigFileDocument.h"
#include "config/ConfigItem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pellix::bench {

// Keycodes of the evdev keymap Xvfb starts with.
constexpr xcb_keycode_t kControlL = 37;
constexpr xcb_keycode_t kJ = 44;
constexpr xcb_keycode_t kEscape = 9;

/// The keycode of a letter from a to z.
inline xcb_keycode_t letterKeycode(char letter)
{
    static constexpr xcb_keycode_t codes[] = { 38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58, 57, 32, 33, 24,
        27, 39, 28, 30, 55, 25, 53, 29, 52 };
    return codes[letter - 'a'];
}

inline qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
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

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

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

} // namespace pellix::bench
