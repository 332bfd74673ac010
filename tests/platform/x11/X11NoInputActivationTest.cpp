// When a window that never takes keyboard focus counts as activated.

#include "platform/x11/X11NoInputActivation.h"

#include <gtest/gtest.h>

namespace pellix {
namespace {

TEST(X11NoInputActivationTest, ANoInputWindowIsActivatedInFrontOnTheCurrentDesktop)
{
    constexpr quint32 kEvery = 0xFFFFFFFF;
    struct Row
    {
        const char *name;
        X11NoInputActivationFacts facts;
        bool noInput;
        bool activated;
    };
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

} // namespace
} // namespace pellix
