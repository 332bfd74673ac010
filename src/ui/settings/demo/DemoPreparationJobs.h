#pragma once

#include "core/Executor.h"
#include "ui/settings/demo/DemoPreparationService.h"
#include "ui/settings/demo/DemoPreparationState.h"

#include <QObject>

#include <functional>

namespace pellix {

class ConfigManager;

/// The process's one demo preparation at a time. A controller is made afresh each time the
/// General tab is shown, so the guard against a second run cannot live in the controller: it lives
/// here, and a new controller adopts the run under way. The run does its whole job whether or not
/// a controller still watches: the service off the main thread, then, on the main thread, the
/// switch to the prepared configuration.
///
/// State machine:
///   Free    -> Running  start()
///   Running -> Free     the service's outcome and the configuration switch are done; finished()
class DemoPreparationJobs final : public QObject
{
    Q_OBJECT

public:
    /// Runs a task on some thread other than the main one.
    using BackgroundStarter = std::function<void(Task task)>;

    /// The main executor receives the service's outcome; it must outlive this object.
    DemoPreparationJobs(MainExecutor &mainExecutor, BackgroundStarter background, QObject *parent = nullptr);
    ~DemoPreparationJobs() override;

    /// The live instance: Qt's main thread, a detached thread per run.
    static DemoPreparationJobs &shared();

    bool isRunning() const { return m_isRunning; }

    /// Starts a run unless one is under way, and answers whether it did. The configuration store
    /// must outlive the run.
    bool start(DemoPreparationService service, ConfigManager &configManager);

Q_SIGNALS:
    void started();
    /// The outcome: `Success` with the configuration now active, or `Failure`.
    void finished(const pellix::DemoPreparationState &outcome);

private:
    void complete(const DemoPreparationOutcome &outcome, ConfigManager &configManager);

    MainExecutor &m_mainExecutor;
    BackgroundStarter m_background;
    bool m_isRunning = false;
};

} // namespace pellix
