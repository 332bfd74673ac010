#pragma once

// Client processes with one window each, as terminals run, for the benchmarks that list and
// activate windows on a real display.

#include "platform/x11/X11Session.h"

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pellix::bench {

/// The desktops the clients are spread over.
constexpr quint32 kClientDesktops = 4;

/// Client processes with one window each, as terminals run: one window class, titled, spread over
/// the desktops. Each is this program started again with "--bench-client <index>"; it lives until
/// its standard input closes.
class ClientProcesses
{
public:
    /// Clients numbered from `first` on.
    explicit ClientProcesses(int count, int first = 0)
    {
        for (int i = first; i < first + count; ++i) {
            int ends[2];
            if (pipe(ends) != 0)
                return;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
            posix_spawn_file_actions_addclose(&actions, ends[1]);
            const std::string index = std::to_string(i);
            char *arguments[] = { const_cast<char *>(program()), const_cast<char *>("--bench-client"),
                const_cast<char *>(index.c_str()), nullptr };
            pid_t child = 0;
            const int error = posix_spawn(&child, program(), &actions, nullptr, arguments, environ);
            posix_spawn_file_actions_destroy(&actions);
            close(ends[0]);
            if (error != 0) {
                close(ends[1]);
                return;
            }
            m_children.push_back({ child, ends[1] });
        }
    }

    ~ClientProcesses()
    {
        for (const auto &[child, pipeEnd] : m_children) {
            close(pipeEnd);
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        // Until the window manager let go of them, they would count in the next benchmark.
        const auto session = X11Session::shared();
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !windows(*session).empty())
            QThread::msleep(20);
    }

    /// The clients' windows by process, once the window manager placed every one; empty when it
    /// did not within 20 s.
    std::map<qint32, xcb_window_t> placedWindows(X11Session &session)
    {
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            std::map<qint32, xcb_window_t> byProcess = windows(session);
            bool placed = byProcess.size() == m_children.size();
            for (auto it = byProcess.begin(); placed && it != byProcess.end(); ++it)
                placed = session.windowDesktop(it->second).has_value();
            if (placed)
                return byProcess;
            QThread::msleep(20);
        }
        return {};
    }

    /// The program started as a client: the benchmark itself, which calls runClient when it is
    /// started with "--bench-client <index>".
    static const char *&program()
    {
        static const char *path = nullptr;
        return path;
    }

    /// Two letters that no other client's title begins with ("ab", then "ac", ...), so a typed
    /// label picks the client's window, and its number.
    static std::string clientTitle(int index)
    {
        const char letters[] = "abcdefghij";
        return std::string { letters[(index / 10) % 10], letters[index % 10] } + " bench terminal "
            + std::to_string(index);
    }

    [[noreturn]] static void runClient(int index)
    {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            _exit(1);
        xcb_ewmh_connection_t ewmh {};
        xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 20 + index * 7, 20 + index * 5, 400,
            250, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const std::string title = clientTitle(index);
        xcb_ewmh_set_wm_name(&ewmh, window, uint32_t(title.size()), title.data());
        xcb_ewmh_set_wm_pid(&ewmh, window, uint32_t(::getpid()));
        const char wmClass[] = "benchterm\0BenchTerm";
        xcb_change_property(
            connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass), wmClass);
        xcb_atom_t normal = ewmh._NET_WM_WINDOW_TYPE_NORMAL;
        xcb_ewmh_set_wm_window_type(&ewmh, window, 1, &normal);
        // Asked for before mapping, so the window manager places the window there.
        xcb_ewmh_set_wm_desktop(&ewmh, window, uint32_t(index) % kClientDesktops);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        char byte = 0;
        while (read(0, &byte, 1) > 0) { }
        _exit(0);
    }

private:
    std::map<qint32, xcb_window_t> windows(X11Session &session)
    {
        std::map<qint32, xcb_window_t> byProcess;
        const QList<xcb_window_t> clients = session.clients();
        const QList<std::optional<qint32>> owners = session.windowProcesses(clients);
        for (qsizetype i = 0; i < clients.size(); ++i)
            for (const auto &[child, pipeEnd] : m_children)
                if (owners[i] == qint32(child))
                    byProcess[*owners[i]] = clients[i];
        return byProcess;
    }

    std::vector<std::pair<pid_t, int>> m_children;
};

} // namespace pellix::bench
