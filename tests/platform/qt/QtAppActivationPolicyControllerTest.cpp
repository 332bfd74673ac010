/*
 * Shows a real QWindow of a given type, or leaves it hidden, and checks which activation policy
 * the Qt controller reports for it. A request for Accessory must succeed exactly when Accessory is
 * already reported.
 */
#include "platform/qt/QtAppActivationPolicyController.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace pellix {
namespace {

TEST(QtAppActivationPolicyControllerTest, AShownOrdinaryWindowMakesTheApplicationRegular)
{
    struct Row
    {
        const char *name;
        Qt::WindowType type;
        bool shown;
        ApplicationActivationPolicy expected;
    };
    const std::vector<Row> rows = {
        { "no window shown", Qt::Window, false, ApplicationActivationPolicy::Accessory },
        { "an ordinary window", Qt::Window, true, ApplicationActivationPolicy::Regular },
        { "a tool window (the overlay)", Qt::Tool, true, ApplicationActivationPolicy::Accessory },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one pass of the loop, so a window shown for one row is destroyed before the
        // next row's policy is read.
        QWindow window;
        window.setFlags(row.type);
        if (row.shown)
            window.show();
        QtAppActivationPolicyController controller;
        EXPECT_EQ(controller.activationPolicy(), row.expected);
        // Nothing can be changed; only asking for what already holds succeeds.
        EXPECT_EQ(controller.setActivationPolicy(ApplicationActivationPolicy::Accessory),
            row.expected == ApplicationActivationPolicy::Accessory);
    }
}

} // namespace
} // namespace pellix
