/*
 * Checks that restoring the accessory policy asks the controller for a change when another policy
 * is in force, logs the outcome of that request even when it is refused, and stays silent when
 * nothing had to change. A scripted controller stands in for the platform and a recording sink
 * captures the log, so each table row compares the number of set calls with the exact text. A
 * second test covers the names given to raw policy values.
 */
#include "fakes/RecordingLogSink.h"
#include "windows/ActivationLog.h"
#include "windows/AppActivationPolicyCoordinator.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Counts refused requests as well as accepted ones, and takes over the wanted policy only when
// setAnswer is true, so a later read agrees with the answer that was given.
class ScriptedPolicyController final : public AppActivationPolicyControlling
{
public:
    ApplicationActivationPolicy policy = ApplicationActivationPolicy::Regular;
    bool setAnswer = true;
    int sets = 0;

    ApplicationActivationPolicy activationPolicy() const override { return policy; }
    bool setActivationPolicy(ApplicationActivationPolicy wanted) override
    {
        ++sets;
        if (setAnswer)
            policy = wanted;
        return setAnswer;
    }
};

TEST(AppActivationPolicyCoordinatorTest, SyncSetsAccessoryAndLogsOnlyAChange)
{
    struct Row
    {
        const char *name;
        ApplicationActivationPolicy policy;
        bool setAnswer;
        int expectedSets;
        QStringList expected;
    };
    const std::vector<Row> rows = {
        { "already accessory", ApplicationActivationPolicy::Accessory, true, 0, {} },
        { "from regular", ApplicationActivationPolicy::Regular, true, 1,
            { u"appPolicy.sync result=true from=regular to=accessory"_s } },
        { "a refused change is still written", ApplicationActivationPolicy::Prohibited, false, 1,
            { u"appPolicy.sync result=false from=prohibited to=accessory"_s } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingLogSink sink;
        auto controller = std::make_shared<ScriptedPolicyController>();
        controller->policy = row.policy;
        controller->setAnswer = row.setAnswer;
        // The coordinator is a temporary; the test keeps its own share of the controller, so the
        // counter can still be read afterwards.
        AppActivationPolicyCoordinator(controller).restoreAccessoryPolicy();
        EXPECT_EQ(controller->sets, row.expectedSets);
        EXPECT_EQ(sink.messages(QString::fromUtf16(kApplicationActivationCategory)), row.expected);
    }
}

TEST(AppActivationPolicyCoordinatorTest, PolicyNames)
{
    EXPECT_EQ(AppActivationPolicyCoordinator::policyName(0), u"regular"_s);
    EXPECT_EQ(AppActivationPolicyCoordinator::policyName(1), u"accessory"_s);
    EXPECT_EQ(AppActivationPolicyCoordinator::policyName(2), u"prohibited"_s);
    // Values outside 0 to 2 keep their number in the name, sign included.
    EXPECT_EQ(AppActivationPolicyCoordinator::policyName(3), u"unknown(3)"_s);
    EXPECT_EQ(AppActivationPolicyCoordinator::policyName(-4), u"unknown(-4)"_s);
}

} // namespace
} // namespace pellix
