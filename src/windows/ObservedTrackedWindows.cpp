/*
 * Converts the stored records of one process into tracked windows, deciding for each whether its
 * accessibility element is usable or the window server has to confirm the window.
 */
#include "windows/ObservedTrackedWindows.h"

namespace pellix {

QList<TrackedWindow> observedTrackedWindows(WindowObservationCaching &store, qint32 processIdentifier,
    const std::function<bool(const AccessibilityElement &)> &isEligible,
    PrivateWindowServerControlling &privateWindowServer)
{
    QList<TrackedWindow> windows;
    for (const ObservedWindowRecord &record : store.observedWindows(processIdentifier)) {
        std::optional<AccessibilityElement> element;
        // An empty `isEligible` counts as a refusal, since calling an empty std::function throws.
        if (record.axElement && isEligible && isEligible(*record.axElement)) {
            element = record.axElement;
        } else {
            // The range is tested before the cast, because narrowing 4294967296 would give 0 and
            // ask about another window.
            const qint64 number = record.identity.windowNumber;
            // The window server names windows by unsigned 32-bit numbers only.
            if (number < 0 || number > qint64(0xFFFFFFFFu)
                || privateWindowServer.spaceIDsForWindow(quint32(number)).isEmpty())
                continue;
        }
        TrackedWindow window;
        window.identity = record.identity;
        // A tracked window carries an empty title where the record has none.
        window.title = record.title.value_or(QString());
        window.frame = record.frame;
        window.axElement = element;
        window.source = TrackedWindowSource::observed;
        windows.append(window);
    }
    return windows;
}

} // namespace pellix
