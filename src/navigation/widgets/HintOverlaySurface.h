#pragma once

#include "navigation/HintTarget.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace pellix {

/// One hint label as drawn: yellow while still reachable, orange when typed in full, white with grey
/// text once the typed input leads elsewhere.
struct HintBadge
{
    /// The label as stored (lowercase); shown in uppercase.
    QString label;
    bool isActive = true;
    bool isExactMatch = false;

    /// The badge of a label for the typed input: active while the input is empty or a prefix of
    /// the label (compared in stored form), an exact match when equal.
    static HintBadge forLabel(const QString &label, const QString &query);
    /// Where the badge's centre goes: 8 points right of and below the target's top-left corner,
    /// never closer than 8 points to the host's top or left edge.
    static QPointF centre(const QRectF &frame);

    QString text() const;
    QColor fillColor() const;
    QColor textColor() const;
    /// Its size at the badge font, padding included.
    QSizeF size() const;
    static QFont font();
};

/// Draws the badges of hint mode over a window, one per target in the order given, whatever has
/// been typed: badges that no longer match are dimmed, never removed. Takes no part in mouse
/// handling, so clicks reach the controls beneath.
class HintOverlaySurface : public QWidget
{
    Q_OBJECT

public:
    explicit HintOverlaySurface(QWidget *parent = nullptr);

    void setState(const QList<HintResolvedTarget> &targets, const QString &query);
    const QList<HintResolvedTarget> &targets() const { return m_targets; }
    const QString &query() const { return m_query; }
    /// The badges in drawing order, each with its rectangle.
    QList<std::pair<HintBadge, QRectF>> badges() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<HintResolvedTarget> m_targets;
    QString m_query;
};

} // namespace pellix
