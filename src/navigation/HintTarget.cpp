#include "navigation/HintTarget.h"

namespace pellix {

bool hintOrderLessThan(const HintTargetGeometry &a, const HintTargetGeometry &b)
{
    if (a.priority != b.priority)
        return a.priority > b.priority;
    // Minimum edges, so a frame given with a negative size still sorts by where it is.
    const QRectF frameA = a.frame.normalized();
    const QRectF frameB = b.frame.normalized();
    if (frameA.top() != frameB.top())
        return frameA.top() < frameB.top();
    if (frameA.left() != frameB.left())
        return frameA.left() < frameB.left();
    return a.id < b.id;
}

} // namespace pellix
