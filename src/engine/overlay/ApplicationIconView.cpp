/*
 * Picks the icon for an application row and draws it. iconSource asks the resolver for the running
 * application's icon and falls back to the injected lookup; iconFromSource turns that string into
 * a QIcon, which is null when there is nothing to show. The static paint takes the finished icon,
 * so a caller can look it up once and paint it many times, and a null icon there selects the tile
 * with the initial.
 */
#include "engine/overlay/ApplicationIconView.h"

#include "engine/overlay/OverlayPainting.h"
#include "engine/overlay/SuggestionOverlayFonts.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainterPath>

namespace pellix {

// The resolver is held by reference and the listing by bare pointer, so both must outlive this
// object. The path and the lookup are its own.
ApplicationIconView::ApplicationIconView(QString applicationPath, const RunningApplicationResolver &iconResolver,
    IconNameLookup iconNameForPath, const QList<RunningApplicationDescriptor> *running)
    : m_applicationPath(std::move(applicationPath))
    , m_iconResolver(iconResolver)
    , m_iconNameForPath(std::move(iconNameForPath))
    , m_running(running)
{ }

QString ApplicationIconView::iconSource() const
{
    const auto running = m_running ? m_iconResolver.runningApplication(m_applicationPath, *m_running)
                                   : m_iconResolver.runningApplication(m_applicationPath);
    // A running application that reports no icon is treated like one that is not running, so the
    // lookup still gets its turn.
    if (running && !running->icon.isEmpty())
        return running->icon;
    if (m_iconNameForPath)
        return m_iconNameForPath(m_applicationPath).trimmed();
    return {};
}

QIcon ApplicationIconView::icon() const
{
    return iconFromSource(iconSource());
}

QIcon ApplicationIconView::iconFromSource(const QString &source)
{
    if (source.isEmpty())
        return {};
    // An absolute path is loaded as a file; any other string is taken as a name in the icon theme.
    if (QFileInfo(source).isAbsolute()) {
        if (!QFileInfo::exists(source))
            return {};
        QIcon icon(source);
        // A QIcon built from a file that cannot be decoded need not be null. It is swapped for a
        // null one when it lists no sizes and also renders nothing, so that paint falls back to
        // the tile.
        return icon.availableSizes().isEmpty() && icon.pixmap(18, 18).isNull() ? QIcon() : icon;
    }
    return QIcon::fromTheme(source);
}

QString ApplicationIconView::initial(const QString &applicationPath, const std::optional<QString> &applicationName)
{
    QString base = applicationName.value_or(QString()).trimmed();
    // A name of nothing but spaces counts as missing. For editor.desktop the base name is "editor"
    // and the tile shows E; a file such as .profile has an empty base name, hence the second
    // fallback to the whole file name.
    if (base.isEmpty())
        base = QFileInfo(applicationPath).completeBaseName();
    if (base.isEmpty())
        base = QFileInfo(applicationPath).fileName();
    return base.left(1).toUpper();
}

void ApplicationIconView::paint(QPainter &painter, const QRectF &rect, const QIcon &icon,
    const QString &applicationPath, const std::optional<QString> &applicationName)
{
    QPainterPath clip;
    clip.addRoundedRect(rect, 4, 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(clip);
    if (!icon.isNull()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The pixmap is requested for the device's pixel ratio, so on a screen with ratio 2 an 18
        // by 18 rect can get 36 by 36 pixels. The source rect is therefore given in the pixmap's
        // own pixels, to draw all of it.
        const QPixmap pixmap = icon.pixmap(rect.size().toSize(), ratio);
        painter.drawPixmap(rect, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    } else {
        // A tile with the application's initial, so rows stay recognisable without a theme icon.
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0, QColor(112, 122, 140));
        gradient.setColorAt(1, QColor(72, 80, 96));
        painter.fillRect(rect, gradient);
        if (const QString initial = ApplicationIconView::initial(applicationPath, applicationName);
            !initial.isEmpty()) {
            painter.setFont(SuggestionOverlayFonts::font(OverlayFontFace::System, 11, QFont::Bold));
            painter.setPen(OverlayPainting::white(0.95));
            painter.drawText(rect, Qt::AlignCenter, initial);
        }
    }
    // The outline must not be cut by the rounded clip, whose edge it follows. Half a pixel of
    // inset keeps the one-pixel line inside rect.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(OverlayPainting::white(0.08), 1));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    painter.restore();
}

} // namespace pellix
