// When a window that never takes keyboard focus counts as activated.

#include "platform/x11/X11NoInputActivation.h"

#include <gtest/gtest.h>

namespace pellix {
namespace {

// Both functions judge the same facts. The first looks at the focus model alone; the second also
// needs the window in front and on the current desktop, so the rows that fail the first expect
// false from both.
TEST(X11NoInputActivationTest, ANoInputWindowIsActivatedInFrontOnTheCurrentDesktop)
{
    constexpr quint32 kEvery = 0xFFFFFFFF;
    struct Row
    {
        const char *name;
        // As the rows fill them, the facts are the input hint, whether WM_TAKE_FOCUS is offered,
        // the window's desktop, the current desktop and whether the window is in front.
        X11NoInputActivationFacts facts;
        bool noInput;
        bool activated;
    };
    // The two optional facts lean opposite ways when absent: a missing input hint counts as taking
    // input, while a missing window desktop does not keep the window from counting as shown.
    const std::vector<Row> rows = {
        { "no input, in front on the current desktop", { false, false, 2, 2, true }, true, true },
        { "no input, on every desktop, in front", { false, false, kEvery, 2, true }, true, true },
        { "no input, no desktop named, in front", { false, false, std::nullopt, 2, true }, true, true },
        { "no input, in front on another desktop", { false, false, 1, 2, true }, true, false },
        { "no input, behind another window", { false, false, 2, 2, false }, true, false },
        { "no input but offers WM_TAKE_FOCUS: focus is its to take", { false, true, 2, 2, true }, false, false },
        { "takes input", { true, false, 2, 2, true }, false, false },
        { "sets no input hint: it takes input", { std::nullopt, false, 2, 2, true }, false, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(takesNoInput(row.facts), row.noInput);
        EXPECT_EQ(isActivatedWithoutFocus(row.facts), row.activated);
    }
}

TEST(X11NoInputActivationTest, OnlyNormalWindowsShownOnTheDesktopCanBeInFront)
{
    constexpr quint32 kEvery = 0xFFFFFFFF;
    constexpr xcb_window_t kChosen = 7;
    // The third member marks a normal window; it is the only difference from the dock entries
    // below, which can never hide the chosen window.
    const auto normal = [](xcb_window_t window, std::optional<quint32> desktop) {
        return X11StackedClient { window, desktop, true };
    };
    const auto dock = [](xcb_window_t window, std::optional<quint32> desktop) {
        return X11StackedClient { window, desktop, false };
    };
    struct Row
    {
        const char *name;
        QList<X11StackedClient> frontToBack;
        std::optional<quint32> desktop;
        bool first;
    };
    // The list { normal(4, 2), normal(kChosen, 1) } appears twice. With desktop 1, window 4 is
    // skipped and the chosen one is first; with no desktop known, window 4 cannot be ruled out and
    // hides it.
    const std::vector<Row> rows = {
        { "first of all", { normal(kChosen, 1), normal(2, 1) }, 1, true },
        { "a panel on every desktop in front does not count", { dock(3, kEvery), normal(kChosen, 1), normal(2, 1) }, 1,
            true },
        { "a dock with no desktop named in front does not count", { dock(3, std::nullopt), normal(kChosen, 1) }, 1,
            true },
        { "a normal window of another desktop in front does not count", { normal(4, 2), normal(kChosen, 1) }, 1,
            true },
        { "a normal window on every desktop in front hides it", { normal(4, kEvery), normal(kChosen, 1) }, 1, false },
        { "a normal window of the desktop in front hides it", { dock(3, kEvery), normal(2, 1), normal(kChosen, 1) }, 1,
            false },
        { "no desktop known: every normal window counts", { normal(4, 2), normal(kChosen, 1) }, std::nullopt, false },
        { "not in the list", { normal(2, 1) }, 1, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isFirstShownInStacking(kChosen, row.frontToBack, row.desktop), row.first);
    }
}

} // namespace
} // namespace pellix
