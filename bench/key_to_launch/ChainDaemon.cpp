// The comparison for the key-to-launch benchmark: a minimal one-process chain daemon of the usual
// kind. It grabs its chords on the root window and forks on the key event itself.
//   ctrl+F9            runs the probe directly, as a desktop entry's Exec line would be run;
//   ctrl+J, then X     runs "/bin/sh -c '<probe> <output>'", as a shell action would.
// Any other key after ctrl+J ends the chain. Keycodes are those of the evdev keymap Xvfb starts
// with. Prints "ready" once the grabs are in place.
// Usage: chain-daemon <probe> <output file>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

constexpr xcb_keycode_t kF9 = 75;
constexpr xcb_keycode_t kJ = 44;
constexpr xcb_keycode_t kX = 53;

bool isModifierKey(xcb_keycode_t keycode)
{
    // Shift, Control, Alt and Super, left and right.
    switch (keycode) {
    case 37:
    case 50:
    case 62:
    case 64:
    case 105:
    case 108:
    case 133:
    case 134:
        return true;
    default:
        return false;
    }
}

void spawn(const char *const arguments[])
{
    if (fork() == 0) {
        execv(arguments[0], const_cast<char *const *>(arguments));
        _exit(127);
    }
}

bool grab(xcb_connection_t *connection, xcb_window_t root, xcb_keycode_t keycode)
{
    // The chord with every combination of Caps Lock and Num Lock.
    const uint16_t locks[] = { 0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 };
    for (const uint16_t lock : locks) {
        xcb_generic_error_t *error = xcb_request_check(connection,
            xcb_grab_key_checked(connection, 1, root, uint16_t(XCB_MOD_MASK_CONTROL | lock), keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: chain-daemon <probe> <output file>\n");
        return 2;
    }
    std::signal(SIGCHLD, SIG_IGN); // children are reaped by the kernel
    const std::string shellCommand = std::string("'") + argv[1] + "' '" + argv[2] + "'";
    const char *const direct[] = { argv[1], argv[2], nullptr };
    const char *const shell[] = { "/bin/sh", "-c", shellCommand.c_str(), nullptr };

    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "chain-daemon: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    if (!grab(connection, root, kF9) || !grab(connection, root, kJ)) {
        std::fprintf(stderr, "chain-daemon: the chords are taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    bool inChain = false;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const xcb_keycode_t keycode = reinterpret_cast<xcb_key_press_event_t *>(event)->detail;
            if (!inChain) {
                if (keycode == kF9) {
                    spawn(direct);
                } else if (keycode == kJ) {
                    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(connection,
                        xcb_grab_keyboard(
                            connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                        nullptr);
                    inChain = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
                    std::free(reply);
                }
            } else if (!isModifierKey(keycode)) {
                if (keycode == kX)
                    spawn(shell);
                xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
                xcb_flush(connection);
                inChain = false;
            }
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
