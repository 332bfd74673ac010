#pragma once

#include <QRectF>
#include <QString>

#include <functional>

namespace pellix {

/// Where one hint target is on screen, in the coordinates of the overlay that draws the labels
/// (y grows downwards).
struct HintTargetGeometry
{
    /// A dotted identifier such as "main.toolbar.add".
    QString id;
    QString title;
    QRectF frame;
    /// Larger is labelled first.
    int priority = 0;

    friend bool operator==(const HintTargetGeometry &, const HintTargetGeometry &) = default;
};

/// The action of a hint target that is on screen.
struct HintActionRegistration
{
    QString id;
    std::function<void()> perform;
};

/// A hint target with the letters that reach it.
struct HintResolvedTarget
{
    QString id;
    QString title;
    QRectF frame;
    int priority = 0;
    QString label;

    friend bool operator==(const HintResolvedTarget &, const HintResolvedTarget &) = default;
};

/// Hint order: priority descending, then top edge, then left edge, then id.
bool hintOrderLessThan(const HintTargetGeometry &a, const HintTargetGeometry &b);

} // namespace pellix
