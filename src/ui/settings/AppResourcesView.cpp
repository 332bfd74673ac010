#include "ui/settings/AppResourcesView.h"

#include "core/Log.h"
#include "ui/settings/SettingsWidgets.h"

#include <QAbstractButton>
#include <QProcess>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

AppResourcesView::AppResourcesView(std::function<bool(const QUrl &)> openURL, QWidget *parent)
    : QWidget(parent)
    , m_openURL(openURL ? std::move(openURL) : &AppResourcesView::openWithXdgOpen)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const AppResourceLink &link : links()) {
        QAbstractButton *button = settingsui::linkButton(link.title, this);
        button->setIcon(settingsui::symbolIcon(link.symbol, palette().color(QPalette::Link)));
        button->setToolTip(link.url.toString());
        const QUrl url = link.url;
        connect(button, &QAbstractButton::clicked, this, [this, url] {
            if (!m_openURL(url))
                logMessage(LogLevel::Error, u"Settings"_s, u"resourceLink.open failed url="_s + url.toString());
        });
        column->addWidget(button, 0, Qt::AlignLeft);
        m_buttons.append(button);
    }
}

const QList<AppResourceLink> &AppResourcesView::links()
{
    static const QList<AppResourceLink> links = [] {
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

bool AppResourcesView::openWithXdgOpen(const QUrl &url)
{
    return QProcess::startDetached(u"xdg-open"_s, { url.toString() });
}

} // namespace pellix
