#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace pellix {

/// One of the product's web pages.
struct AppResourceLink
{
    QString title;
    QString symbol;
    QUrl url;
};

/// The product's pages on the maker's website as a column of links, left-aligned at any width.
/// Choosing one hands its address to the opener; the view keeps no state.
class AppResourcesView final : public QWidget
{
    Q_OBJECT

public:
    /// Scheme and host every page path is appended to.
    static constexpr char16_t kWebsite[] = u"https://quorlenhaven.com";

    /// `openURL` answers whether the browser could be asked; none: xdg-open.
    explicit AppResourcesView(std::function<bool(const QUrl &)> openURL = {}, QWidget *parent = nullptr);

    /// The five links in display order, made once per process.
    static const QList<AppResourceLink> &links();
    /// Starts "xdg-open <url>" detached; false when it could not be started.
    static bool openWithXdgOpen(const QUrl &url);

    /// The link buttons in display order.
    QList<QAbstractButton *> buttons() const { return m_buttons; }

private:
    std::function<bool(const QUrl &)> m_openURL;
    QList<QAbstractButton *> m_buttons;
};

} // namespace pellix
