/*
 * Carries one preparation run from the main thread to a background task and back. start() hands
 * the blocking service call to the background starter, the outcome returns through the main
 * executor, and complete() opens the prepared configuration and announces the result. m_isRunning
 * has no lock, so start() must be called on the thread that executor posts to.
 */
#include "ui/settings/demo/DemoPreparationJobs.h"

#include "config/ConfigManager.h"
#include "core/QtMainExecutor.h"

#include <QPointer>

#include <thread>

namespace pellix {

DemoPreparationJobs::DemoPreparationJobs(MainExecutor &mainExecutor, BackgroundStarter background, QObject *parent)
    : QObject(parent)
    , m_mainExecutor(mainExecutor)
    , m_background(std::move(background))
{
    qRegisterMetaType<DemoPreparationState>();
}

DemoPreparationJobs::~DemoPreparationJobs() = default;

DemoPreparationJobs &DemoPreparationJobs::shared()
{
    // git may run for minutes; a detached thread never holds up the application's exit.
    static DemoPreparationJobs jobs(QtMainExecutor::shared(), [](Task task) { std::thread(std::move(task)).detach(); });
    return jobs;
}

bool DemoPreparationJobs::start(DemoPreparationService service, ConfigManager &configManager)
{
    if (m_isRunning)
        return false;
    // Set before the signal, so a slot that calls start() again is refused.
    m_isRunning = true;
    Q_EMIT started();
    // `self` is read only in the posted task, where a destroyed object shows as null.
    m_background([service = std::move(service), &main = m_mainExecutor, self = QPointer(this), store = &configManager] {
        DemoPreparationOutcome outcome = service.prepare();
        main.post([self, store, outcome = std::move(outcome)] {
            if (self)
                self->complete(outcome, *store);
        });
    });
    return true;
}

void DemoPreparationJobs::complete(const DemoPreparationOutcome &outcome, ConfigManager &configManager)
{
    DemoPreparationState state;
    if (!outcome.isOk()) {
        state = DemoPreparationState::failure(outcome.error().message());
    } else if (const ConfigResult opened = configManager.openConfig(outcome.value().configPath); !opened) {
        // The prepared files stay; the configuration that was active stays active.
        state = DemoPreparationState::failure(opened.error().description);
    } else {
        state = DemoPreparationState::success(outcome.value().configPath);
    }
    // Cleared before the signal, so a slot on finished() can start the next run.
    m_isRunning = false;
    Q_EMIT finished(state);
}

} // namespace pellix
