/*
 * Decides when the overlay window appears, what it holds and when it goes, and drives the backend
 * accordingly. The two show calls are posted to the executor, while hiding and the bridge calls
 * act at once. Every path that shows content picks a screen, marks the session visible, then lets
 * `putOnScreen` lay out and fill the window before ordering it front. The stored passive
 * presentation links the modes: a bridge borrows its rows, and ending the bridge restores it or,
 * if there is none, hides the window.
 */
#include "engine/overlay/SuggestionOverlay.h"

#include "core/Log.h"
#include "core/QtMainExecutor.h"
#include "engine/overlay/FontTextMeasurer.h"
#include "engine/overlay/QtSuggestionOverlayWindowBackend.h"
#include "engine/overlay/SuggestionOverlayEnvironment.h"
#include "engine/overlay/SuggestionOverlayLayout.h"

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

const QString kActivationCategory = u"ApplicationActivation"_s;

void logActivation(const QString &message)
{
    logMessage(LogLevel::Debug, kActivationCategory, message);
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Built on the first call, so it exists whether `setSharedEnvironment` or `shared` runs first.
SuggestionOverlayEnvironment &sharedEnvironment()
{
    static SuggestionOverlayEnvironment environment;
    return environment;
}

} // namespace

// The executor and the measurer are kept as references and must outlive the overlay. An empty
// check falls back to `isRunningUnderTestRunner`.
SuggestionOverlay::SuggestionOverlay(MainExecutor &executor, std::unique_ptr<SuggestionOverlayWindowBackend> backend,
    const OverlayTextMeasurer &measurer, TestRunnerCheck isUnderTestRunner)
    : m_executor(executor)
    , m_backend(std::move(backend))
    , m_measurer(measurer)
    , m_isUnderTestRunner(isUnderTestRunner ? std::move(isUnderTestRunner) : TestRunnerCheck(isRunningUnderTestRunner))
{ }

SuggestionOverlay::~SuggestionOverlay() = default;

SuggestionOverlay &SuggestionOverlay::shared()
{
    // Never released: queued shows and the window may outlive every other owner.
    static SuggestionOverlay *overlay = new SuggestionOverlay(QtMainExecutor::shared(),
        std::make_unique<QtSuggestionOverlayWindowBackend>(sharedEnvironment()), FontTextMeasurer::shared());
    return *overlay;
}

void SuggestionOverlay::setSharedEnvironment(const SuggestionOverlayEnvironment &environment)
{
    sharedEnvironment() = environment;
}

bool SuggestionOverlay::underTestRunner() const
{
    // Asked on every call: the variable may be set after start-up.
    return m_isUnderTestRunner();
}

void SuggestionOverlay::showPassive(const SuggestionOverlayState &state)
{
    if (underTestRunner())
        return;
    scheduleShow(state, SuggestionOverlayMode::Passive);
}

void SuggestionOverlay::showInteractive(const SuggestionOverlayState &state)
{
    if (underTestRunner())
        return;
    scheduleShow(state, SuggestionOverlayMode::ActivationBridge);
}

void SuggestionOverlay::scheduleShow(const SuggestionOverlayState &state, SuggestionOverlayMode mode)
{
    // The state is captured by value because the caller's object may be gone when the task runs,
    // and the weak pointer does not keep the overlay alive.
    std::weak_ptr<char> alive = m_lifetime;
    const quint64 generation = m_hideGeneration;
    m_executor.post([this, alive, generation, state, mode] {
        // The lifetime test must come first, since reading `m_hideGeneration` goes through `this`.
        // A show queued at generation 3 is dropped if a hide has raised it to 4.
        if (alive.expired() || generation != m_hideGeneration)
            return;
        if (mode == SuggestionOverlayMode::Passive)
            performShowPassive(state);
        else
            performShowInteractive(state);
    });
}

void SuggestionOverlay::performShowPassive(const SuggestionOverlayState &state)
{
    // Without a screen nothing has changed yet: the stored presentation, the session and the
    // window stay as they were.
    const auto screen = m_backend->chooseScreen();
    if (!screen)
        return;
    markVisible();
    m_passivePresentation = SuggestionOverlayPresentation::fromState(state, SuggestionOverlayMode::Passive);
    putOnScreen(*m_passivePresentation, *screen);
    m_backend->orderFront();
}

void SuggestionOverlay::performShowInteractive(const SuggestionOverlayState &state)
{
    const auto screen = m_backend->chooseScreen();
    if (!screen)
        return;
    markVisible();
    // The bridge content is not stored, so passive rows from an earlier show remain available to
    // `endActivationBridge`.
    putOnScreen(SuggestionOverlayPresentation::fromState(state, SuggestionOverlayMode::ActivationBridge), *screen);
    logActivation(u"overlayBridge.show"_s);
    m_backend->orderFront();
    m_backend->makeKeyAndOrderFront();
    m_backend->activateApplication();
    logMakeKey();
}

void SuggestionOverlay::hide()
{
    if (underTestRunner())
        return;
    // Raised even when no window exists yet, so that a first show still in the queue is dropped
    // too.
    ++m_hideGeneration;
    // Once the rows are forgotten, a later `endActivationBridge` hides the window instead of
    // bringing them back.
    m_passivePresentation.reset();
    m_session.isVisible = false;
    if (m_backend->hasWindow()) {
        m_backend->setOpacity(0);
        m_backend->orderOut();
        m_backend->resignMain();
    }
}

void SuggestionOverlay::beginActivationBridge(const QString &reason)
{
    if (underTestRunner())
        return;
    logActivation(u"overlayBridge.begin reason="_s + reason);
    // With no passive presentation stored, the bridge opens on a default-constructed one that has
    // only its mode set.
    SuggestionOverlayPresentation content;
    if (m_passivePresentation)
        content = *m_passivePresentation;
    content.mode = SuggestionOverlayMode::ActivationBridge;
    const auto screen = m_backend->chooseScreen();
    if (!screen)
        return;
    markVisible();
    putOnScreen(content, *screen);
    logActivation(u"overlayBridge.show"_s);
    m_backend->orderFront();
    m_backend->makeKeyAndOrderFront();
    logMakeKey();
}

// Acts on the existing window alone: content, mode and session are left untouched, and either key
// or main status counts as success.
bool SuggestionOverlay::promoteActivationBridge(const QString &reason)
{
    if (underTestRunner())
        return false;
    if (!m_backend->hasWindow()) {
        logActivation(u"overlayBridge.promote missingWindow reason="_s + reason);
        return false;
    }
    m_backend->orderFront();
    m_backend->makeKeyAndOrderFront();
    const bool key = m_backend->isKeyWindow();
    const bool main = m_backend->isMainWindow();
    const bool result = key || main;
    logActivation(u"overlayBridge.promote reason="_s + reason + u" key="_s + boolText(key) + u" main="_s
        + boolText(main) + u" result="_s + boolText(result));
    return result;
}

void SuggestionOverlay::endActivationBridge(const QString &reason)
{
    if (underTestRunner())
        return;
    logActivation(u"overlayBridge.end reason="_s + reason);
    logActivation(u"overlayBridge.hide"_s);
    // The hide generation does not change on either path, so shows already queued still run after
    // the bridge ends.
    if (!m_passivePresentation) {
        m_session.isVisible = false;
        if (m_backend->hasWindow()) {
            m_backend->setOpacity(0);
            m_backend->setAllowsActivationBridge(false);
            m_backend->orderOut();
        }
        return;
    }
    const auto screen = m_backend->chooseScreen();
    if (!screen)
        return;
    markVisible();
    putOnScreen(*m_passivePresentation, *screen);
    m_backend->orderFront();
}

// Only the step from hidden to visible starts a new identity: switching from passive to bridge
// keeps 5, while a show after a hide gets 6.
void SuggestionOverlay::markVisible()
{
    if (m_session.isVisible)
        return;
    ++m_session.identity; // unsigned: wraps on overflow
    m_session.isVisible = true;
}

// The order matters: the window must exist before it is configured, and the frame is set after the
// content because the backend may hold back the new content's shape until the window has its new
// size.
void SuggestionOverlay::putOnScreen(const SuggestionOverlayPresentation &presentation, const OverlayScreen &screen)
{
    const SuggestionOverlayLayout layout
        = SuggestionOverlayLayout::forPresentation(presentation, screen.visibleFrame.size(), m_measurer);
    if (!m_backend->hasWindow())
        m_backend->createWindow(layout.windowSize);
    const bool passive = presentation.mode == SuggestionOverlayMode::Passive;
    // A shadow is requested only for a passive overlay with at least one row; the empty state and
    // the bridge go without.
    m_backend->configureWindow(presentation.mode, passive && !presentation.options.isEmpty());
    m_backend->setContent(presentation, layout, m_session.identity);
    m_backend->setOpacity(1.0);
    m_backend->setFrame(
        SuggestionOverlayLayout::frameOnScreen(layout.windowSize, screen.visibleFrame, presentation.mode));
}

void SuggestionOverlay::logMakeKey()
{
    logActivation(u"overlayBridge.makeKey key="_s + boolText(m_backend->isKeyWindow()) + u" main="_s
        + boolText(m_backend->isMainWindow()));
}

} // namespace pellix
