// The onboarding screen: its two states, its own recheck while on screen, "Grant..." on X11, and
// the completion hint that works while the button is disabled.

#include "app/PermissionsView.h"
#include "fakes/ManualExecutor.h"
#include "navigation/AppActionRegistry.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

// Runs the view against settable state and a hand-driven clock. Tests change m_trusted or
// m_reason, then advance m_executor so that the view's next recheck picks the change up; no real
// time passes.
class PermissionsViewTest : public testing::Test
{
protected:
    PermissionsView::Environment environment()
    {
        PermissionsView::Environment environment;
        // The lambdas capture the fixture and read its fields when called, so a later change to
        // m_trusted reaches a view that already exists. Counting calls lets a test prove when the
        // view reads and when it stops.
        environment.probe = [this] {
            ++m_probes;
            return m_trusted;
        };
        // While trusted the reason is empty, whatever m_reason holds.
        environment.missingReason = [this] { return m_trusted ? QString() : m_reason; };
        environment.executor = &m_executor;
        environment.registry = &m_registry;
        return environment;
    }

    // Must stay declared above m_registry: members are destroyed in reverse order, so the executor
    // outlives the registry that is given its address.
    test::ManualExecutor m_executor;
    AppActionRegistry m_registry { AppActionRegistryDependencies { &m_executor, nullptr, nullptr } };
    bool m_trusted = false;
    QString m_reason = u"the X server has no XTEST extension"_s;
    int m_probes = 0;
    int m_done = 0;
};

TEST_F(PermissionsViewTest, ShowsTheCapabilityStateAtOnceAndFollowsItEverySecondWhileOnScreen)
{
    m_trusted = true; // the view starts out "not granted" until it reads
    PermissionsView view(environment(), [this] { ++m_done; });
    m_trusted = false;
    view.show();
    // Exactly one also proves that the constructor did not probe, since a read there would have
    // been counted too.
    EXPECT_EQ(m_probes, 1) << "showing reads the capability before any tick";

    struct Expected
    {
        bool granted;
        QString button;
        QString tooltip;
    };
    // Compares every visible sign of the state together, so a half-updated view fails.
    // isVisibleTo(&view) asks whether the widget is itself hidden inside the view, not whether the
    // window is on screen.
    const auto check = [&view](const Expected &expected) {
        EXPECT_EQ(view.axTrusted(), expected.granted);
        EXPECT_EQ(view.accessibilityRow()->grantButton()->isVisibleTo(&view), !expected.granted);
        EXPECT_EQ(view.accessibilityRow()->checkmark()->isVisibleTo(&view), expected.granted);
        EXPECT_EQ(view.doneButton()->text(), expected.button);
        EXPECT_EQ(view.doneButton()->isEnabled(), expected.granted);
        EXPECT_EQ(view.doneButton()->toolTip(), expected.tooltip);
    };
    const Expected denied { false, u"Skip (not recommended)"_s,
        u"The app needs keyboard access to work."_s };
    const Expected granted { true, u"Continue"_s, QString() };
    check(denied);

    m_trusted = true;
    // Pins the interval from both sides: at 0.999 s the old state must still show, and the last
    // 0.001 s completes the second and triggers the recheck.
    m_executor.advance(0.999);
    check(denied);
    m_executor.advance(0.001);
    check(granted);

    // Taken away again: the next tick shows it.
    m_trusted = false;
    m_executor.advance(1.0);
    check(denied);
    EXPECT_EQ(m_done, 0) << "the screen never finishes by itself";

    view.hide();
    // Taken after hide(), so the comparison covers just the five hidden seconds, in which a
    // running recheck would have probed again.
    const int probes = m_probes;
    m_executor.advance(5.0);
    EXPECT_EQ(m_probes, probes) << "no rechecks while the screen is not shown";
    EXPECT_FALSE(view.isRechecking());
}

TEST_F(PermissionsViewTest, HintTargetsStayAndTheDoneHintFinishesWhileTheButtonIsDisabled)
{
    PermissionsView view(environment(), [this] { ++m_done; });
    view.show();
    ASSERT_FALSE(view.doneButton()->isEnabled());
    EXPECT_TRUE(m_registry.hintActions().contains(u"permissions.keyboard-access"_s));
    ASSERT_TRUE(m_registry.hintActions().contains(u"permissions.done"_s));
    EXPECT_EQ(view.doneHintTarget()->title(), u"Skip"_s);

    // Qt ignores click() on a disabled button, so m_done stays 0.
    view.doneButton()->click();
    EXPECT_EQ(m_done, 0) << "the disabled button cannot be pressed";
    // Goes through the registry instead of the button, so the disabled state does not block it and
    // m_done goes from 0 to 1.
    m_registry.hintActions().value(u"permissions.done"_s).perform();
    EXPECT_EQ(m_done, 1);

    m_trusted = true;
    m_executor.advance(1.0);
    EXPECT_EQ(view.doneHintTarget()->title(), u"Continue"_s);
    EXPECT_FALSE(m_registry.hintActions().contains(u"permissions.keyboard-access"_s))
        << "the Grant button left the screen with its hint";
    // The recheck has enabled the button by now, so the same click counts and m_done goes from 1
    // to 2.
    view.doneButton()->click();
    EXPECT_EQ(m_done, 2);
}

TEST_F(PermissionsViewTest, GrantExplainsWhatIsMissingAndChangesNothing)
{
    PermissionsView view(environment(), [this] { ++m_done; });
    view.show();
    view.accessibilityRow()->grantButton()->click();
    QMessageBox *explanation = view.explanation();
    ASSERT_TRUE(explanation);
    // The box is still open after click() has returned, so showing it must not block the caller.
    EXPECT_TRUE(explanation->isVisible());
    EXPECT_EQ(explanation->windowModality(), Qt::WindowModal);
    // XInput2 does not occur in m_reason, so it must come from the view's own text, while the
    // XTEST sentence below is the reason passed through.
    EXPECT_TRUE(explanation->text().contains(u"XInput2"_s));
    EXPECT_TRUE(explanation->text().contains(u"the X server has no XTEST extension"_s));
    EXPECT_FALSE(view.axTrusted());
    EXPECT_EQ(m_done, 0);
    // The identifier is the title in lower case with a hyphen for the space, behind the
    // "permissions." prefix.
    EXPECT_EQ(PermissionRow::hintIdentifier(u"Screen Recording"_s), u"permissions.screen-recording"_s);
}

TEST_F(PermissionsViewTest, SaysOnScreenWhyKeyboardAccessIsMissingAWaylandSessionIncluded)
{
    // Set before show(), because the first read happens there and the label is checked without
    // advancing the clock.
    m_reason = u"this session is Wayland (XDG_SESSION_TYPE=wayland), and pellix needs an X11 session"_s;
    PermissionsView view(environment(), [this] { ++m_done; });
    view.show();
    EXPECT_TRUE(view.missingLabel()->isVisible());
    EXPECT_EQ(view.missingLabel()->text(), u"Missing now: "_s + m_reason);

    m_reason.clear(); // nothing to say: no empty line
    m_executor.advance(1.0);
    EXPECT_FALSE(view.missingLabel()->isVisible());

    m_trusted = true;
    m_reason = u"stale"_s;
    m_executor.advance(1.0);
    EXPECT_FALSE(view.missingLabel()->isVisible()) << "granted: nothing is missing";
}

TEST_F(PermissionsViewTest, AWaylandSessionGetsHowToStartAnX11SessionInsteadOfARecheckPromise)
{
    struct Row
    {
        const char *name;
        QString refusal;
        bool trusted;
        bool advises;
    };
    const Row rows[] = {
        { "X11 session without XTEST: a recheck may find it", QString(), false, false },
        { "Wayland session", u"this session is Wayland (WAYLAND_DISPLAY is set), and pellix needs an X11 session"_s,
            false, true },
        { "granted", QString(), true, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_trusted = row.trusted;
        // The explicit this-> is needed: the new local variable already hides the method of the
        // same name in its own initializer.
        PermissionsView::Environment environment = this->environment();
        // Capturing row by reference is fine because the view dies at the end of each pass, before
        // the array does.
        environment.sessionRefusal = [&row] { return row.refusal; };
        PermissionsView view(std::move(environment), [this] { ++m_done; });
        view.show();
        EXPECT_EQ(view.noteLabel()->text().contains(u"recheck"_s), !row.advises) << view.noteLabel()->text().toStdString();
        EXPECT_EQ(view.noteLabel()->text() == PermissionsView::x11SessionAdvice(), row.advises);
        // In the granted row the button is hidden, yet click() depends on the enabled state and
        // not on visibility, so an explanation is expected there too.
        view.accessibilityRow()->grantButton()->click();
        ASSERT_TRUE(view.explanation());
        const QString explanation = view.explanation()->text();
        EXPECT_EQ(explanation.contains(PermissionsView::x11SessionAdvice()), row.advises);
        EXPECT_EQ(explanation.contains(u"within a second"_s), !row.advises) << explanation.toStdString();
    }
}

} // namespace
