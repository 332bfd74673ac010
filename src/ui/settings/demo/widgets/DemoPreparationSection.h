#pragma once

#include "ui/settings/demo/DemoPreparationController.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace pellix {

class AppActionRegistry;
class ConfigManager;

/// A small indeterminate progress indicator: a ring of ticks that turns while shown.
class BusyIndicator final : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *parent = nullptr);

    QSize sizeHint() const override { return { 16, 16 }; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    int m_step = 0;
};

/// The content of the General tab's "Demo Mode" section: the explanation, "Prepare Demo" and one
/// status line for the state of its controller. Each section makes its own controller, which
/// adopts a run that an earlier section started.
class DemoPreparationSection final : public QWidget
{
    Q_OBJECT

public:
    using ServiceMaker = std::function<DemoPreparationService()>;

    static inline const QString kHintTargetID = QStringLiteral("settings.general.prepareDemo");

    /// The jobs and the store must outlive the section; `makeService` is asked at each press. With
    /// a registry the button is the hint target "settings.general.prepareDemo".
    DemoPreparationSection(DemoPreparationJobs &jobs, ConfigManager &configManager, ServiceMaker makeService,
        AppActionRegistry *registry, QWidget *parent = nullptr);

    DemoPreparationController &controller() const { return *m_controller; }

    /// What the button and its hint target run.
    void startDemoPreparation();

    QPushButton *prepareButton() const { return m_button; }
    BusyIndicator *progressIndicator() const { return m_progress; }
    QLabel *progressLabel() const { return m_progressLabel; }
    /// The success or failure text; hidden while idle or preparing.
    QLabel *statusLabel() const { return m_status; }

private:
    void render(const DemoPreparationState &state);

    DemoPreparationController *m_controller = nullptr;
    ConfigManager &m_configManager;
    ServiceMaker m_makeService;
    QPushButton *m_button = nullptr;
    QWidget *m_progressRow = nullptr;
    BusyIndicator *m_progress = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace pellix
