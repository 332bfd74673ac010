/*
 * Follows the shared demo job for one view: prepare enters the preparing state and starts the job,
 * and the job's finished signal brings back the outcome.
 */
#include "ui/settings/demo/DemoPreparationController.h"

namespace pellix {

DemoPreparationController::DemoPreparationController(DemoPreparationJobs &jobs, QObject *parent)
    : QObject(parent)
    , m_jobs(&jobs)
{
    if (jobs.isRunning())
        m_state = DemoPreparationState::preparing();
    connect(&jobs, &DemoPreparationJobs::finished, this, [this](const DemoPreparationState &outcome) {
        if (m_state.isPreparing())
            setState(outcome);
    });
}

void DemoPreparationController::prepare(DemoPreparationService service, ConfigManager &configManager)
{
    if (m_state.isPreparing() || !m_jobs)
        return;
    // The state changes before the start, because the finished handler drops an outcome that
    // arrives while this controller is not preparing.
    setState(DemoPreparationState::preparing());
    // A run another view started is still under way: this controller now shows its outcome.
    m_jobs->start(std::move(service), configManager);
}

void DemoPreparationController::setState(const DemoPreparationState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

} // namespace pellix
