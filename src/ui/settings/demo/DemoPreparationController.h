#pragma once

#include "ui/settings/demo/DemoPreparationJobs.h"
#include "ui/settings/demo/DemoPreparationState.h"

#include <QObject>
#include <QPointer>

namespace pellix {

class ConfigManager;

/// The progress of "Prepare Demo" for one General tab view; main thread only.
///
/// State machine:
///   Idle      -> Preparing  prepare(), or made while the process's run is under way (adopted)
///   Preparing -> Success    the run ended and its configuration is active
///   Preparing -> Failure    the run or the configuration switch failed
///   Success / Failure -> Preparing  prepare() again
/// prepare() while Preparing does nothing. Nothing returns to Idle: a new view makes a new
/// controller.
class DemoPreparationController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(pellix::DemoPreparationState state READ state NOTIFY stateChanged)

public:
    /// The jobs must outlive the controller.
    explicit DemoPreparationController(DemoPreparationJobs &jobs, QObject *parent = nullptr);

    DemoPreparationState state() const { return m_state; }

    /// Starts the process's run with this service, or joins the one under way.
    void prepare(DemoPreparationService service, ConfigManager &configManager);

Q_SIGNALS:
    void stateChanged(const pellix::DemoPreparationState &state);

private:
    void setState(const DemoPreparationState &state);

    QPointer<DemoPreparationJobs> m_jobs;
    DemoPreparationState m_state;
};

} // namespace pellix
