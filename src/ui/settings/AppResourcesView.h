#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QMessageBox;

namespace pellix {

/// One of the product's web pages.
struct AppResourceLink
{
    QString title;
    QString symbol;
    QUrl url;
};

/// Opens a web address; `done` hears once, later and on the main thread, why it could not, or
/// nothing when it was opened.
using URLOpener
    = std::function<void(const QUrl &url, std::function<void(const std::optional<QString> &failure)> done)>;

/// The product's pages on the maker's website as a column of links, left-aligned at any width.
/// Choosing one hands its address to the opener; a page that could not be opened is logged and
/// said in an alert over the window.
class AppResourcesView final : public QWidget
{
    Q_OBJECT

public:
    /// Scheme and host every page path is appended to.
    static constexpr char16_t kWebsite[] = u"https://quorlenhaven.com";

    /// Without an opener every link fails.
    explicit AppResourcesView(URLOpener openURL = {}, QWidget *parent = nullptr);

    /// The five links in display order, made once per process.
    static const QList<AppResourceLink> &links();

    /// The link buttons in display order.
    QList<QAbstractButton *> buttons() const { return m_buttons; }
    /// The alert of the last link that could not be opened, while it is up.
    QMessageBox *failureAlert() const { return m_alert; }

private:
    void reportFailure(const AppResourceLink &link, const QString &reason);

    URLOpener m_openURL;
    QList<QAbstractButton *> m_buttons;
    QPointer<QMessageBox> m_alert;
};

} // namespace pellix
