#pragma once

#include "core/Executor.h"
#include "engine/SuggestionOverlayState.h"
#include "engine/overlay/OverlayTextMeasurer.h"
#include "engine/overlay/SuggestionOverlayPresentation.h"
#include "engine/overlay/SuggestionOverlayWindowBackend.h"

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

struct SuggestionOverlayEnvironment;

/// The one suggestion overlay of the process and its window. Main thread only; other threads reach
/// it through `CurrentSuggestionOverlayPresenter`.
///
/// Window states and transitions:
/// - not created -> passive shown: the first `showPassive` that finds a screen.
/// - not created -> bridge shown: the first `showInteractive` or `beginActivationBridge` with a screen.
/// - passive shown -> bridge shown: `showInteractive`, `beginActivationBridge` (same identity).
/// - bridge shown -> passive shown: `showPassive`; `endActivationBridge` while passive rows are wanted.
/// - passive or bridge shown -> hidden (alpha 0, ordered out): `hide`; `endActivationBridge` without
///   passive rows.
/// - hidden -> passive or bridge shown: any show (identity + 1).
///
/// `showPassive` and `showInteractive` do their window work one main-queue turn later. A `hide`
/// acts at once and drops every show scheduled before it, so a late show cannot bring the overlay
/// back after the sequence ended.
///
/// Under the test runner (`XCTestConfigurationFilePath` set) every operation returns at once and
/// no window is ever created; promotion answers false.
class SuggestionOverlay
{
public:
    using TestRunnerCheck = std::function<bool()>;

    SuggestionOverlay(MainExecutor &executor, std::unique_ptr<SuggestionOverlayWindowBackend> backend,
        const OverlayTextMeasurer &measurer, TestRunnerCheck isUnderTestRunner = {});
    ~SuggestionOverlay();

    SuggestionOverlay(const SuggestionOverlay &) = delete;
    SuggestionOverlay &operator=(const SuggestionOverlay &) = delete;

    /// The process's overlay on the live Qt window, created on first use and never released.
    /// Its collaborators come from `setSharedEnvironment`, which must run before the first use.
    static SuggestionOverlay &shared();
    static void setSharedEnvironment(const SuggestionOverlayEnvironment &environment);

    void showPassive(const SuggestionOverlayState &state);
    void showInteractive(const SuggestionOverlayState &state);
    void hide();

    void beginActivationBridge(const QString &reason);
    /// Answers whether the window became key or main.
    bool promoteActivationBridge(const QString &reason);
    void endActivationBridge(const QString &reason);

    std::optional<SuggestionOverlayPresentation> passivePresentation() const { return m_passivePresentation; }
    SuggestionOverlayPresentationSession presentationSession() const { return m_session; }

private:
    void scheduleShow(const SuggestionOverlayState &state, SuggestionOverlayMode mode);
    void performShowPassive(const SuggestionOverlayState &state);
    void performShowInteractive(const SuggestionOverlayState &state);
    void markVisible();
    void putOnScreen(const SuggestionOverlayPresentation &presentation, const OverlayScreen &screen);
    void logMakeKey();
    bool underTestRunner() const;

    MainExecutor &m_executor;
    std::unique_ptr<SuggestionOverlayWindowBackend> m_backend;
    const OverlayTextMeasurer &m_measurer;
    TestRunnerCheck m_isUnderTestRunner;
    std::optional<SuggestionOverlayPresentation> m_passivePresentation;
    SuggestionOverlayPresentationSession m_session;
    /// Grows with every hide; a scheduled show that sees another value was overtaken by a hide.
    quint64 m_hideGeneration = 0;
    /// Lets scheduled shows notice that the overlay is gone.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
};

} // namespace pellix
