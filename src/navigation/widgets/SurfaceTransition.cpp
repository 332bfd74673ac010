/*
 * Brings a surface in by drawing it through a `SurfaceTransitionEffect`, and lets it leave as a
 * `SurfaceGhost`, a picture placed in the host. Both are driven by `startAnimation` and drawn by
 * `applyTransition`, with the shared `g_duration` setting the pace. `disappear` has to run before
 * the surface is hidden, because it grabs the picture then and takes over the progress of an
 * entrance still running.
 */
#include "navigation/widgets/SurfaceTransition.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

namespace pellix {

namespace {

std::chrono::milliseconds g_duration { 200 };

/// Opacity and scale about the centre of `bounds` for a progress between 0 (hidden) and 1.
void applyTransition(QPainter &painter, const QRectF &bounds, qreal progress, qreal hiddenScale)
{
    // Multiplies instead of replacing, so an opacity already set on the painter still counts.
    painter.setOpacity(painter.opacity() * progress);
    // With a hidden scale of 0.98, progress 0.5 gives 0.99; with 1.0 the scale stays 1 and only
    // the fade remains.
    const qreal scale = hiddenScale + (1 - hiddenScale) * progress;
    const QPointF centre = bounds.center();
    // Moving the origin to the centre and back keeps the centre fixed while scaling.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

QVariantAnimation *startAnimation(QObject *owner, qreal from, qreal to)
{
    auto *animation = new QVariantAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // A transition caught half-way by the opposite one runs only the distance left.
    const auto total = surfacetransition::duration().count();
    // With a total of 200 ms, leaving from 0.4 takes 80 ms. The floor of 1 covers distances so
    // short that they truncate to 0.
    animation->setDuration(std::max<int>(1, static_cast<int>(total * std::abs(to - from))));
    return animation;
}

} // namespace

namespace surfacetransition {

std::chrono::milliseconds duration()
{
    return g_duration;
}

void setDuration(std::chrono::milliseconds duration)
{
    g_duration = duration;
}

void appear(QWidget &surface, qreal hiddenScale)
{
    if (g_duration.count() <= 0)
        return;
    auto *effect = new SurfaceTransitionEffect(hiddenScale);
    // The surface takes ownership of the effect and deletes any earlier one, a drop shadow
    // included.
    surface.setGraphicsEffect(effect);
    QVariantAnimation *animation = startAnimation(&surface, 0, 1);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant &value) { effect->setProgress(value.toReal()); });
    // Once in, the surface is drawn directly again.
    QObject::connect(animation, &QVariantAnimation::finished, &surface,
        [surface = &surface, effect = QPointer<SurfaceTransitionEffect>(effect)] {
            // A later `appear` or `disappear` may have replaced the effect while this animation
            // ran on; only its own effect is removed.
            if (effect && surface->graphicsEffect() == effect)
                surface->setGraphicsEffect(nullptr);
        });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

SurfaceGhost *disappear(QWidget &surface, QWidget &host, qreal hiddenScale)
{
    if (g_duration.count() <= 0 || surface.isHidden())
        return nullptr;
    qreal from = 1;
    if (auto *entering = qobject_cast<SurfaceTransitionEffect *>(surface.graphicsEffect())) {
        // Read the progress first, since removing the effect deletes it. The removal must precede
        // `grab`, or the picture would already be faded and then fade a second time.
        from = entering->progress();
        surface.setGraphicsEffect(nullptr);
    }
    const QPixmap picture = surface.grab();
    if (picture.isNull() || from <= 0)
        return nullptr;
    auto *ghost = new SurfaceGhost(picture, hiddenScale, &host);
    // `mapTo` requires `host` to be an ancestor of the surface.
    ghost->setGeometry(QRect(surface.mapTo(&host, QPoint(0, 0)), surface.size()));
    ghost->setProgress(from);
    ghost->show();
    ghost->raise();
    QVariantAnimation *animation = startAnimation(ghost, from, 0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, ghost,
        [ghost](const QVariant &value) { ghost->setProgress(value.toReal()); });
    QObject::connect(animation, &QVariantAnimation::finished, ghost, [ghost] {
        ghost->hide();
        // Deferred, because this runs inside a signal of the animation, which is the ghost's own
        // child; slots of `finished` also still get a live object.
        ghost->deleteLater();
        Q_EMIT ghost->finished();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // The host owns the ghost, which goes away by itself after the fade, so a pointer kept longer
    // needs a guard.
    return ghost;
}

} // namespace surfacetransition

SurfaceTransitionEffect::SurfaceTransitionEffect(qreal hiddenScale, QObject *parent)
    : QGraphicsEffect(parent)
    , m_hiddenScale(hiddenScale)
{ }

void SurfaceTransitionEffect::setProgress(qreal progress)
{
    m_progress = progress;
    update();
}

void SurfaceTransitionEffect::draw(QPainter *painter)
{
    if (m_progress >= 1) {
        drawSource(painter);
        return;
    }
    if (m_progress <= 0)
        return;
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    // The painter may go on to draw other content, so the opacity and scale must not outlast this
    // call.
    painter->save();
    applyTransition(*painter, sourceBoundingRect(Qt::LogicalCoordinates), m_progress, m_hiddenScale);
    painter->drawPixmap(offset, picture);
    painter->restore();
}

SurfaceGhost::SurfaceGhost(const QPixmap &picture, qreal hiddenScale, QWidget *parent)
    : QWidget(parent)
    , m_picture(picture)
    , m_hiddenScale(hiddenScale)
{
    setObjectName(QStringLiteral("SurfaceGhost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void SurfaceGhost::setProgress(qreal progress)
{
    m_progress = progress;
    update();
}

void SurfaceGhost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    applyTransition(painter, rect(), m_progress, m_hiddenScale);
    // Drawn into the full rectangle, so a picture grabbed at a higher pixel ratio still fills the
    // widget's logical size.
    painter.drawPixmap(rect(), m_picture);
}

} // namespace pellix
