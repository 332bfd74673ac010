/*
 * Lists the product's web pages as link buttons and passes the chosen address to an opener
 * supplied from outside. The opener answers through a callback, and any failure, including having
 * no opener, ends in reportFailure, which logs it and shows an alert. At most one such alert is
 * kept at a time.
 */
#include "ui/settings/AppResourcesView.h"

#include "core/Log.h"
#include "ui/settings/SettingsWidgets.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

AppResourcesView::AppResourcesView(URLOpener openURL, QWidget *parent)
    : QWidget(parent)
    , m_openURL(std::move(openURL))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const AppResourceLink &link : links()) {
        QAbstractButton *button = settingsui::linkButton(link.title, this);
        button->setIcon(settingsui::symbolIcon(link.symbol, palette().color(QPalette::Link)));
        button->setToolTip(link.url.toString());
        connect(button, &QAbstractButton::clicked, this, [this, link] {
            if (!m_openURL) {
                reportFailure(link, tr("nothing here opens web addresses"));
                return;
            }
            // The answer can arrive after the view is destroyed, so the callback holds a guarded
            // pointer instead of this; a late failure is then dropped. An empty optional means the
            // page was opened.
            QPointer<AppResourcesView> self(this);
            m_openURL(link.url, [self, link](const std::optional<QString> &failure) {
                if (self && failure)
                    self->reportFailure(link, *failure);
            });
        });
        column->addWidget(button, 0, Qt::AlignLeft);
        m_buttons.append(button);
    }
}

const QList<AppResourceLink> &AppResourcesView::links()
{
    static const QList<AppResourceLink> links = [] {
        // The site has no slash at its end, so each path below begins with one.
        const QString site = QString::fromUtf16(kWebsite);
        return QList<AppResourceLink> {
            { u"Website"_s, u"safari"_s, QUrl(site + u"/pellix"_s) },
            { u"Support"_s, u"envelope"_s, QUrl(site + u"/pellix/support"_s) },
            { u"Privacy Policy"_s, u"hand.raised"_s, QUrl(site + u"/pellix/privacy"_s) },
            { u"Terms / EULA"_s, u"doc.text"_s, QUrl(site + u"/pellix/terms"_s) },
            { u"Refund Policy"_s, u"arrow.uturn.backward"_s, QUrl(site + u"/pellix/refund"_s) },
        };
    }();
    return links;
}

void AppResourcesView::reportFailure(const AppResourceLink &link, const QString &reason)
{
    logMessage(LogLevel::Warning, u"Settings"_s, u"resourceLink.open failed url="_s + link.url.toString() + u": "_s + reason);
    // A second failure replaces the first alert. Hiding does not trigger delete-on-close, so the
    // deletion is requested explicitly.
    if (m_alert) {
        m_alert->hide();
        m_alert->deleteLater();
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Couldn\u2019t Open Link"),
        tr("Couldn\u2019t open \u201c%1\u201d").arg(link.title), QMessageBox::NoButton, window());
    alert->setInformativeText(link.url.toString() + u": "_s + reason);
    // The address and the reason come from outside this class and must not be read as markup.
    alert->setTextFormat(Qt::PlainText);
    // Deleting the alert on close also resets m_alert, so failureAlert returns null again.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QPushButton *ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
    // Its only button answers Return as well as Escape; the router leaves an alert its own keys.
    ok->setAutoDefault(false);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    m_alert = alert;
    // Returns at once, unlike exec, so the callback that reported the failure is not held up.
    alert->open();
}

} // namespace pellix
