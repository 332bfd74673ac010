/*
 * Turns a stored millisecond setting into a bounded timeout in seconds.
 */
#include "engine/ModifierSequenceStepTimeout.h"

#include "config/UserDefaults.h"

#include <QString>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

double modifierSequenceStepTimeout(const UserDefaults &userDefaults)
{
    const qint64 milliseconds = userDefaults.integerValue(u"modifierSequenceStepTimeoutMilliseconds"_s).value_or(0);
    // Tested first, since 0 would otherwise fall through to the 0.25 s floor.
    if (milliseconds == 0)
        return 1.0;
    // 400 gives 0.4 and 9000 is capped to 5.0.
    if (milliseconds > 250)
        return static_cast<double>(std::min<qint64>(milliseconds, 5000)) / 1000.0;
    return 0.25;
}

} // namespace pellix
