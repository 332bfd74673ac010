#pragma once

#include <QObject>

namespace pellix {

/// The process's own notifications "OpenMainWindow" and "OpenSettingsWindow": any code may post
/// them; the main content listens once it has been shown. A post that finds no listener is lost.
/// Main thread only.
class AppNotificationCenter final : public QObject
{
    Q_OBJECT

public:
    static AppNotificationCenter &shared();

    void postOpenMainWindow() { Q_EMIT openMainWindow(); }
    void postOpenSettingsWindow() { Q_EMIT openSettingsWindow(); }

Q_SIGNALS:
    void openMainWindow();
    void openSettingsWindow();
};

} // namespace pellix
