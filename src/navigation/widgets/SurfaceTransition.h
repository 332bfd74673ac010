#pragma once

#include <QGraphicsEffect>
#include <QPixmap>
#include <QWidget>

#include <chrono>

namespace pellix {

class SurfaceGhost;

/// How the overlay surfaces enter and leave: a fade, combined for the command menu and the
/// confirmation prompt with a scale from 0.98 about the centre.
///
/// Neither direction ever holds a key back. An entering surface is the real one from the first
/// frame, only drawn through an effect, so it has the focus and takes keys at once. A leaving
/// surface is gone at once; what fades out is a picture of it (`SurfaceGhost`) that takes no
/// keys, no focus and no clicks.
namespace surfacetransition {

inline constexpr qreal kPanelScale = 0.98;
inline constexpr qreal kNoScale = 1.0;

/// Zero draws every change at once, with no effect and no picture left behind.
std::chrono::milliseconds duration();
void setDuration(std::chrono::milliseconds duration);

/// Fades the surface, which has just been shown, in from nothing at the given scale.
void appear(QWidget &surface, qreal hiddenScale);
/// Leaves a fading picture of the surface, which is about to be hidden or deleted, in `host`.
/// Returns the picture, or none when transitions are instant or the surface shows nothing.
SurfaceGhost *disappear(QWidget &surface, QWidget &host, qreal hiddenScale);

} // namespace surfacetransition

/// Draws its source faded and scaled about its centre by how far it has come in (0 to 1).
class SurfaceTransitionEffect : public QGraphicsEffect
{
    Q_OBJECT

public:
    SurfaceTransitionEffect(qreal hiddenScale, QObject *parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_hiddenScale;
    qreal m_progress = 0;
};

/// The picture of a leaving surface while it fades out; deletes itself at the end.
class SurfaceGhost : public QWidget
{
    Q_OBJECT

public:
    SurfaceGhost(const QPixmap &picture, qreal hiddenScale, QWidget *parent);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

Q_SIGNALS:
    /// The fade is over and the picture hidden; it is deleted later.
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    qreal m_hiddenScale;
    qreal m_progress = 1;
};

} // namespace pellix
