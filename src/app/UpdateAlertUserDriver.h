#pragma once

#include "services/update/UpdateUserDriver.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace pellix {

/// Shows the outcome of an update check in a message box that does not block the event loop. A
/// found update offers its release page, opened by the desktop's opener (xdg-open); nothing is
/// downloaded or installed. One box at a time: a newer outcome replaces an open box.
class UpdateAlertUserDriver final : public UpdateUserDriver
{
public:
    /// Answers whether the page could be handed to the desktop.
    using URLOpener = std::function<bool(const QUrl &)>;

    UpdateAlertUserDriver();
    explicit UpdateAlertUserDriver(URLOpener opener);
    ~UpdateAlertUserDriver() override;

    void showUpdateFound(const AppcastItem &item) override;
    void showUpdateNotFound() override;
    void showUpdaterError(const QString &message) override;

    /// The box on screen, if any.
    QMessageBox *currentBox() const { return m_box; }

private:
    QMessageBox *present(const QString &text, const QString &informativeText);

    URLOpener m_opener;
    QPointer<QMessageBox> m_box;
    /// Queued work dies with the driver.
    QObject m_context;
};

} // namespace pellix
