/*
 * Turns each outcome of an update check into a message box. The show methods build their box
 * through present(), add the buttons and call open(), which returns at once. When the release page
 * cannot be opened, the button handler queues showUpdaterError(), so a click can lead to a second
 * box. They share m_box, a guarded pointer that becomes null when Qt deletes the box.
 */
#include "app/UpdateAlertUserDriver.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("UpdateAlertUserDriver", text);
}

} // namespace

UpdateAlertUserDriver::UpdateAlertUserDriver()
    : UpdateAlertUserDriver([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{ }

UpdateAlertUserDriver::UpdateAlertUserDriver(URLOpener opener)
    : m_opener(std::move(opener))
{ }

UpdateAlertUserDriver::~UpdateAlertUserDriver()
{
    // The box has no parent widget, so the driver has to delete it. If the user has already closed
    // it, the pointer is null and the delete does nothing.
    delete m_box.data();
}

QMessageBox *UpdateAlertUserDriver::present(const QString &text, const QString &informativeText)
{
    // This destroys the earlier box at once, so present() must not be called directly from a
    // signal handler of that box.
    delete m_box.data();
    auto *box = new QMessageBox(QMessageBox::Information, translated("Software Update"), text);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_box = box;
    return box;
}

void UpdateAlertUserDriver::showUpdateFound(const AppcastItem &item)
{
    const QString text = translated("Pellix! %1 is available.").arg(item.displayVersionString);
    if (!item.releasePage) {
        QMessageBox *box = present(
            text, translated("pellix does not install updates itself, and the update feed names no release page."));
        box->addButton(QMessageBox::Ok);
        box->open();
        return;
    }
    QMessageBox *box = present(
        text, translated("pellix does not install updates itself: open the release page to download the new version."));
    QPushButton *open = box->addButton(translated("Open Release Page"), QMessageBox::AcceptRole);
    box->addButton(translated("Later"), QMessageBox::RejectRole);
    // Copied, because the click comes after this method has returned and the item reference may no
    // longer be valid then.
    const QUrl page = *item.releasePage;
    // The handler may use the driver through this: the connection ends with the box, and the
    // destructor deletes the box.
    QObject::connect(open, &QPushButton::clicked, box, [this, page] {
        if (m_opener(page))
            return;
        const QString message = translated("Could not open the release page %1.").arg(page.toString());
        logMessage(LogLevel::Warning, u"Updater"_s, message);
        // Queued: the clicked box closes itself after this handler.
        QMetaObject::invokeMethod(
            &m_context, [this, message] { showUpdaterError(message); }, Qt::QueuedConnection);
    });
    box->open();
}

void UpdateAlertUserDriver::showUpdateNotFound()
{
    QMessageBox *box
        = present(translated("You're up to date."), translated("No newer version of Pellix! is available."));
    box->addButton(QMessageBox::Ok);
    box->open();
}

void UpdateAlertUserDriver::showUpdaterError(const QString &message)
{
    QMessageBox *box = present(translated("The update check failed."), message);
    box->setIcon(QMessageBox::Warning);
    box->addButton(QMessageBox::Ok);
    box->open();
}

} // namespace pellix
