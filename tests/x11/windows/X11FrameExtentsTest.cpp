// The frame the window manager (openbox) says it would give a window before the window is mapped
// is the frame it gives it once mapped, so a window can be sized to fit the screen before it shows.

#include "platform/x11/X11FrameExtents.h"
#include "X11WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace pellix {
namespace {

using namespace std::chrono_literals;

TEST(X11FrameExtents, TheFrameAskedForBeforeMappingIsTheOneGivenOnMapping)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> closer(connection, &xcb_disconnect);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 300, 200, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char title[] = "frame extents";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        sizeof title - 1, title);
    xcb_flush(connection);

    const std::optional<QMargins> asked = requestFrameExtents(connection, window, 5000ms);
    ASSERT_TRUE(asked.has_value()) << "the window manager did not answer _NET_REQUEST_FRAME_EXTENTS";
    EXPECT_GT(asked->top(), 0) << "a normal window gets a title bar";

    xcb_map_window(connection, window);
    xcb_flush(connection);
    // Mapped and framed: the window has a parent other than the root.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
        return tree && tree->parent != screen->root;
    }));
    const std::optional<QMargins> framed = requestFrameExtents(connection, window, 5000ms);
    ASSERT_TRUE(framed.has_value());
    EXPECT_EQ(*asked, *framed);
}

} // namespace
} // namespace pellix
