#pragma once

#include "engine/RunningApplicationResolver.h"

#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace pellix {

/// The application icon of a row: the running application's icon when the resolver finds one with
/// an icon, else the icon of the application at the path (its desktop entry's Icon value). An icon
/// name goes through the icon theme; when nothing gives an image, a drawn tile stands in.
class ApplicationIconView
{
public:
    using IconNameLookup = std::function<QString(const QString &applicationPath)>;

    /// `running` is a listing of the running applications taken for many rows at once; without
    /// it the resolver lists them for this row alone.
    ApplicationIconView(QString applicationPath, const RunningApplicationResolver &iconResolver,
        IconNameLookup iconNameForPath, const QList<RunningApplicationDescriptor> *running = nullptr);

    /// The icon name or file the lookup chose; empty when the drawn tile stands in.
    QString iconSource() const;
    /// Looks the icon up; a null icon means the drawn tile.
    QIcon icon() const;

    static QIcon iconFromSource(const QString &source);
    /// Draws the icon, or the tile for a null icon, in an 18 by 18 rounded square.
    static void paint(QPainter &painter, const QRectF &rect, const QIcon &icon, const QString &applicationPath,
        const std::optional<QString> &applicationName = std::nullopt);
    /// The letter on the tile: the first of the application's name, else of the file's name
    /// without its extension; upper case; empty when neither has one.
    static QString initial(const QString &applicationPath, const std::optional<QString> &applicationName);

private:
    QString m_applicationPath;
    const RunningApplicationResolver &m_iconResolver;
    IconNameLookup m_iconNameForPath;
    const QList<RunningApplicationDescriptor> *m_running = nullptr;
};

} // namespace pellix
