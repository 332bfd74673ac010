/*
 * Builds one application's window list across Spaces by joining accessibility elements, the window
 * server's descriptions and a store that remembers earlier passes. A pass numbers the elements,
 * takes a briefly cached Space snapshot, merges the window server's entries with the elements,
 * adds elements not yet listed, prunes the store and then adds what it still remembers. The window
 * number is the join key throughout, and the first step to list a number keeps it. The cached
 * snapshot is guarded by the registry's own lock, while remembered windows live in the store.
 */
#include "windows/AllSpacesWindowRegistry.h"

#include "windows/AccessibilityWindows.h"
#include "windows/ActivationLog.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Checks the stored type rather than convertibility, so text such as "12" is no number. Boolean is
// included because the on-screen flag is tested through this function too.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// All four entries must be numbers. A partly filled map gives no rectangle rather than one with
// zeros in it, and callers treat a missing frame differently from a small one.
std::optional<QRectF> rectangle(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant x = map.value(u"X"_s), y = map.value(u"Y"_s), width = map.value(u"Width"_s),
                   height = map.value(u"Height"_s);
    if (!isNumber(x) || !isNumber(y) || !isNumber(width) || !isNumber(height))
        return std::nullopt;
    return QRectF(x.toDouble(), y.toDouble(), width.toDouble(), height.toDouble());
}

/// Trimmed, and absent when nothing is left.
std::optional<QString> normalizedTitle(const QString &title)
{
    QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// Number, owner and layer are required, and a description lacking one is dropped. The other fields
// have defaults: alpha 1.0, no frame, an empty title and not on screen.
std::optional<CoreGraphicsWindowSnapshot> CoreGraphicsWindowSnapshot::fromDescription(const QVariantMap &description,
    bool isFromSpaceList)
{
    const QVariant number = description.value(QString::fromUtf16(kCGWindowNumber));
    const QVariant owner = description.value(QString::fromUtf16(kCGWindowOwnerPID));
    const QVariant layer = description.value(QString::fromUtf16(kCGWindowLayer));
    if (!isNumber(number) || !isNumber(owner) || !isNumber(layer))
        return std::nullopt;
    const qint64 ownerValue = owner.toLongLong();
    // Checked before narrowing, because an owner of 4294967301 would otherwise wrap to 5 and
    // attach the window to another process.
    if (ownerValue < std::numeric_limits<qint32>::min() || ownerValue > std::numeric_limits<qint32>::max())
        return std::nullopt;
    CoreGraphicsWindowSnapshot snapshot;
    snapshot.windowID = number.toLongLong();
    snapshot.processIdentifier = qint32(ownerValue);
    snapshot.layer = layer.toLongLong();
    const QVariant alpha = description.value(QString::fromUtf16(kCGWindowAlpha));
    snapshot.alpha = isNumber(alpha) ? alpha.toDouble() : 1.0;
    snapshot.frame = rectangle(description.value(QString::fromUtf16(kCGWindowBounds)));
    const QVariant title = description.value(QString::fromUtf16(kCGWindowName));
    snapshot.title = title.typeId() == QMetaType::QString ? title.toString() : QString();
    const QVariant onScreen = description.value(QString::fromUtf16(kCGWindowIsOnscreen));
    snapshot.isOnScreen = isNumber(onScreen) && onScreen.toDouble() != 0;
    snapshot.isFromSpaceList = isFromSpaceList;
    return snapshot;
}

// A number outside the 32-bit range is refused before the cast. A window the snapshot does not
// know yields an empty Space list and therefore false.
bool isWindowOnVisibleSpace(const WindowServerSpaceSnapshot &snapshot, qint64 windowNumber)
{
    if (windowNumber < 0 || windowNumber > std::numeric_limits<quint32>::max())
        return false;
    const QList<quint64> spaces = snapshot.spaceIDsByWindowID.value(quint32(windowNumber));
    return std::any_of(spaces.begin(), spaces.end(),
        [&](quint64 space) { return snapshot.visibleSpaceIDs.contains(space); });
}

// Stands in for the eligibility test when a window has no accessibility element. A titled window
// of 120 by 80 passes and one of 119 by 80 does not; an unknown frame passes, but a blank title
// never does.
bool passesWindowSizeRule(const QString &title, const std::optional<QRectF> &frame)
{
    if (isBlank(title))
        return false;
    return !frame || (frame->width() >= 120 && frame->height() >= 80);
}

AllSpacesWindowRegistry::AllSpacesWindowRegistry(Collaborators collaborators)
    : m_collaborators(std::move(collaborators))
{
    if (!m_collaborators.clock)
        m_collaborators.clock = &SteadyClock::shared();
    if (!m_collaborators.windowEligibility) {
        // The lambda holds its own shared pointer to the backend, so it does not depend on this
        // object's address. With no backend, no element is eligible.
        m_collaborators.windowEligibility = [backend = m_collaborators.accessibilityBackend](
                                                const AccessibilityElement &element) {
            return backend && isEligibleStandardWindow(*backend, element);
        };
    }
}

WindowServerSpaceSnapshot AllSpacesWindowRegistry::spaceSnapshot()
{
    // Taken before the window server is asked, so the cached age includes the time the query took.
    const double now = m_collaborators.clock->now();
    {
        // The lock covers only the cache, not the window server call below. Two threads that both
        // find it stale may each query, and the later store wins.
        std::lock_guard guard(m_spaceSnapshotLock);
        if (m_cachedSpaceSnapshot && now - m_cachedSpaceSnapshot->createdAt <= m_collaborators.spaceSnapshotReuseInterval)
            return m_cachedSpaceSnapshot->snapshot;
    }
    WindowServerSpaceSnapshot fresh = m_collaborators.privateWindowServer->spaceSnapshot();
    std::lock_guard guard(m_spaceSnapshotLock);
    m_cachedSpaceSnapshot = CachedSnapshot { now, fresh };
    return fresh;
}

// Space IDs without a known index are skipped. Untranslated, indexes 3 and 1 give "Spaces 1, 3", a
// single 3 gives "Space 3", and no index at all gives "Other Space".
QString AllSpacesWindowRegistry::spaceDescription(const QList<quint64> &spaceIDs, bool isOnCurrentSpace,
    const QHash<quint64, int> &spaceIndexesByID)
{
    if (isOnCurrentSpace)
        return QCoreApplication::translate("AllSpacesWindowRegistry", "Current Space",
            "Window is on the currently visible workspace");
    QList<int> numbers;
    for (const quint64 space : spaceIDs)
        if (const auto found = spaceIndexesByID.constFind(space); found != spaceIndexesByID.constEnd())
            numbers.append(*found);
    std::sort(numbers.begin(), numbers.end());
    // The placeholder is replaced as plain text, so a translation must keep it exactly as written.
    if (numbers.size() == 1)
        return QCoreApplication::translate("AllSpacesWindowRegistry", "Space %d", "Workspace number of a window")
            .replace(u"%d"_s, QString::number(numbers.first()));
    if (numbers.size() > 1) {
        QStringList texts;
        for (const int number : std::as_const(numbers))
            texts.append(QString::number(number));
        return QCoreApplication::translate("AllSpacesWindowRegistry", "Spaces %@", "Workspace numbers of a window")
            .replace(u"%@"_s, texts.join(u", "_s));
    }
    return QCoreApplication::translate("AllSpacesWindowRegistry", "Other Space", "Window is on another workspace");
}

void AllSpacesWindowRegistry::sortWindows(QList<TrackedWindow> &windows, const QList<WindowOrderKey> &order)
{
    QHash<WindowIdentity, qsizetype> indexes;
    // The first occurrence of a key counts: later repeats are ignored.
    for (qsizetype i = 0; i < order.size(); ++i) {
        const WindowIdentity identity { order[i].processIdentifier, order[i].windowNumber };
        if (!indexes.contains(identity))
            indexes.insert(identity, i);
    }
    // Listed windows come first by position, then unlisted ones: current Space before others,
    // titled before untitled, then the lower number. If the order names 7 then 3, windows 3, 9 and
    // 7 become 7, 3, 9.
    std::stable_sort(windows.begin(), windows.end(), [&](const TrackedWindow &a, const TrackedWindow &b) {
        const auto ia = indexes.constFind(a.identity);
        const auto ib = indexes.constFind(b.identity);
        const bool hasA = ia != indexes.constEnd();
        const bool hasB = ib != indexes.constEnd();
        if (hasA && hasB && *ia != *ib)
            return *ia < *ib;
        if (hasA != hasB)
            return hasA;
        if (a.isOnCurrentSpace != b.isOnCurrentSpace)
            return a.isOnCurrentSpace;
        const bool titledA = !isBlank(a.title);
        const bool titledB = !isBlank(b.title);
        if (titledA != titledB)
            return titledA;
        return a.identity.windowNumber < b.identity.windowNumber;
    });
}

QList<CoreGraphicsWindowSnapshot> AllSpacesWindowRegistry::coreGraphicsWindows(qint32 processIdentifier,
    const WindowServerSpaceSnapshot &snapshot, const QList<QVariantMap> &spaceListDescriptions)
{
    // Space list entries go in first. The merge below keeps the first usable frame and title for a
    // number, so these take precedence over the general window list.
    QList<CoreGraphicsWindowSnapshot> candidates;
    for (const QVariantMap &description : spaceListDescriptions)
        if (auto entry = CoreGraphicsWindowSnapshot::fromDescription(description, true))
            candidates.append(*entry);

    const QVariant list = m_collaborators.windowInfoProvider->windowInfo(kCGWindowListExcludeDesktopElements);
    if (list.typeId() == QMetaType::QVariantList) {
        const QVariantList entries = list.toList();
        const bool allMaps = std::all_of(entries.begin(), entries.end(),
            [](const QVariant &entry) { return entry.typeId() == QMetaType::QVariantMap; });
        // A single entry that is not a map discards the whole general list, leaving only the Space
        // list entries.
        if (allMaps) {
            for (const QVariant &entry : entries) {
                auto snapshotEntry = CoreGraphicsWindowSnapshot::fromDescription(entry.toMap(), false);
                if (!snapshotEntry)
                    continue;
                if (snapshotEntry->windowID >= 0 && snapshotEntry->windowID <= std::numeric_limits<quint32>::max()
                    && snapshot.windowIDsInAllSpaces.contains(quint32(snapshotEntry->windowID)))
                    snapshotEntry->isFromSpaceList = true;
                candidates.append(*snapshotEntry);
            }
        }
    }

    QList<CoreGraphicsWindowSnapshot> merged;
    QHash<qint64, qsizetype> positions;
    for (const CoreGraphicsWindowSnapshot &entry : std::as_const(candidates)) {
        // Filtering happens before merging, so an entry with alpha 0 adds neither title nor frame
        // to a visible one of the same number. The negated comparison also rejects a NaN alpha.
        if (entry.processIdentifier != processIdentifier || entry.layer != 0 || !(entry.alpha > 0))
            continue;
        const auto found = positions.constFind(entry.windowID);
        if (found == positions.constEnd()) {
            positions.insert(entry.windowID, merged.size());
            merged.append(entry);
            continue;
        }
        // Repeats fill gaps and never erase. An untitled entry with alpha 0.5 followed by "Notes"
        // with alpha 1 and on screen becomes one entry titled "Notes", alpha 1, on screen.
        CoreGraphicsWindowSnapshot &stored = merged[*found];
        stored.alpha = std::max(stored.alpha, entry.alpha);
        if (!stored.frame)
            stored.frame = entry.frame;
        if (isBlank(stored.title))
            stored.title = isBlank(entry.title) ? QString() : entry.title;
        stored.isOnScreen = stored.isOnScreen || entry.isOnScreen;
        stored.isFromSpaceList = stored.isFromSpaceList || entry.isFromSpaceList;
    }
    return merged;
}

// A blank title comes back as absent, so callers move on to their next title source.
std::optional<QString> AllSpacesWindowRegistry::accessibilityTitle(const AccessibilityElement &element)
{
    if (!m_collaborators.accessibilityBackend)
        return std::nullopt;
    const auto title = accessibilityText(*m_collaborators.accessibilityBackend, element, QString::fromUtf16(kAXTitleAttribute));
    return title ? normalizedTitle(*title) : std::nullopt;
}

QList<TrackedWindow> AllSpacesWindowRegistry::windows(const RunningApplication &application,
    const QList<WindowOrderKey> &order)
{
    const qint32 pid = application.processIdentifier;
    WindowObservationCaching &store = *m_collaborators.windowObservationStore;
    WindowNumberProviding &numbers = *m_collaborators.windowNumberProvider;

    // 1-2: the accessibility windows, numbered; a number seen twice stays with the first element.
    const QList<AccessibilityElement> elements
        = m_collaborators.accessibilitySnapshotter->orderAccessibilityWindows(pid, order);
    store.observeApplications({ application });
    QHash<qint64, AccessibilityElement> elementsByNumber;
    for (const AccessibilityElement &element : elements) {
        const std::optional<qint64> number = numbers.windowNumber(element);
        if (!number || elementsByNumber.contains(*number))
            continue;
        elementsByNumber.insert(*number, element);
        store.observeWindow(element, pid);
    }

    // 3-4: the Space snapshot, and the owners of every window on every Space.
    const WindowServerSpaceSnapshot snapshot = spaceSnapshot();
    QList<quint32> allSpaceWindows = snapshot.windowIDsInAllSpaces;
    const QList<QVariantMap> descriptions = m_collaborators.windowInfoProvider->windowDescriptions(allSpaceWindows);
    QHash<qint64, qint32> ownerByWindow;
    // Records the owner whatever the application, so the pruning step can tell when a remembered
    // number now belongs to another process.
    for (const QVariantMap &description : descriptions)
        if (const auto entry = CoreGraphicsWindowSnapshot::fromDescription(description, true))
            ownerByWindow.insert(entry->windowID, entry->processIdentifier);

    const auto spacesOf = [&](qint64 number) {
        return number >= 0 && number <= std::numeric_limits<quint32>::max()
            ? snapshot.spaceIDsByWindowID.value(quint32(number))
            : QList<quint64>();
    };
    // Remembered elements are tested again because their state may have changed since they were
    // stored, for example by being minimized.
    const auto eligibleElement
        = [&](const std::optional<AccessibilityElement> &element) -> std::optional<AccessibilityElement> {
        if (element && m_collaborators.windowEligibility(*element))
            return element;
        return std::nullopt;
    };

    QList<TrackedWindow> stored;
    QSet<qint64> storedNumbers;
    // Listing a window and noting its number happen together. The later steps rely on that set to
    // avoid listing a number twice.
    const auto store_ = [&](TrackedWindow window) {
        window.spaceDescription = spaceDescription(window.spaceIDs, window.isOnCurrentSpace, snapshot.spaceIndexesByID);
        storedNumbers.insert(window.identity.windowNumber);
        stored.append(std::move(window));
    };

    // 5: the window server's windows of the application.
    for (const CoreGraphicsWindowSnapshot &entry : coreGraphicsWindows(pid, snapshot, descriptions)) {
        // Copied out before recordWindow below, so the title and frame fallbacks use what was
        // remembered before that update.
        const std::optional<ObservedWindowRecord> record = store.observedWindow({ pid, entry.windowID });
        std::optional<AccessibilityElement> element;
        if (const auto found = elementsByNumber.constFind(entry.windowID); found != elementsByNumber.constEnd())
            element = *found;
        else if (record)
            element = eligibleElement(record->axElement);

        // Titles are tried in order: accessibility, window description, private window server,
        // then the remembered one.
        std::optional<QString> seenTitle = element ? accessibilityTitle(*element) : std::nullopt;
        if (!seenTitle)
            seenTitle = normalizedTitle(entry.title);
        if (!seenTitle && entry.windowID >= 0 && entry.windowID <= std::numeric_limits<quint32>::max())
            if (const auto serverTitle = m_collaborators.privateWindowServer->windowTitle(quint32(entry.windowID)))
                seenTitle = normalizedTitle(*serverTitle);
        const QString title = seenTitle.value_or(record && record->title ? *record->title : QString());

        if (!element && !passesWindowSizeRule(title, entry.frame))
            continue;
        // Passes the title seen in this pass, not the remembered fallback, so an old title is not
        // recorded as a new sighting.
        store.recordWindow(pid, entry.windowID, seenTitle, entry.frame, std::nullopt);

        TrackedWindow window;
        window.identity = { pid, entry.windowID };
        window.title = title;
        window.frame = entry.frame ? entry.frame : (record ? record->frame : std::nullopt);
        window.spaceIDs = spacesOf(entry.windowID);
        // The on-screen flag covers windows whose Spaces the snapshot does not know.
        window.isOnCurrentSpace = isWindowOnVisibleSpace(snapshot, entry.windowID) || entry.isOnScreen;
        window.axElement = element;
        window.source = element ? TrackedWindowSource::merged : TrackedWindowSource::coreGraphics;
        store_(std::move(window));
    }

    // 6: accessibility windows the window server did not list.
    for (const AccessibilityElement &element : elements) {
        const std::optional<qint64> number = numbers.windowNumber(element);
        // Also lets in windows that coreGraphicsWindows filtered out by layer or alpha, provided
        // they have an element. Two elements sharing a number still give one entry.
        if (!number || storedNumbers.contains(*number))
            continue;
        std::optional<QString> title = accessibilityTitle(element);
        if (!title)
            if (const auto record = store.observedWindow({ pid, *number }); record && record->title)
                title = record->title;
        store.observeWindow(element, pid);
        TrackedWindow window;
        window.identity = { pid, *number };
        window.title = title.value_or(QString());
        window.spaceIDs = spacesOf(*number);
        // Spaces unknown: the window counts as being on the current Space.
        window.isOnCurrentSpace = isWindowOnVisibleSpace(snapshot, *number) || window.spaceIDs.isEmpty();
        window.axElement = element;
        window.source = TrackedWindowSource::accessibility;
        store_(std::move(window));
    }

    // 7: keep what was seen now and the remembered windows the window server still has under
    // this application; drop the rest (all of it only when the Space layout was readable).
    QSet<WindowIdentity> keep;
    for (const TrackedWindow &window : std::as_const(stored))
        keep.insert(window.identity);
    for (const ObservedWindowRecord &record : store.observedWindows(pid)) {
        const qint64 number = record.identity.windowNumber;
        const bool onSomeSpace = number >= 0 && number <= std::numeric_limits<quint32>::max()
            && allSpaceWindows.contains(quint32(number));
        // A window without a readable description has owner 0 here, which does not match a real
        // application, so it is not kept.
        if (!onSomeSpace || ownerByWindow.value(number, 0) != pid)
            continue;
        store.recordWindow(record.identity.processIdentifier, number, std::nullopt, std::nullopt, std::nullopt);
        keep.insert(record.identity);
    }
    // Must follow both loops that fill the keep set; a window missing from it is open to removal
    // from the store.
    store.reconcileWindows(pid, keep, !snapshot.spaceIndexesByID.isEmpty());

    // 8: what the store still remembers.
    for (const ObservedWindowRecord &record : store.observedWindows(pid)) {
        const qint64 number = record.identity.windowNumber;
        if (storedNumbers.contains(number))
            continue;
        const QString title = record.title.value_or(QString());
        const std::optional<AccessibilityElement> element = eligibleElement(record.axElement);
        if (!element && !passesWindowSizeRule(title, record.frame))
            continue;
        TrackedWindow window;
        window.identity = { pid, number };
        window.title = title;
        window.frame = record.frame;
        window.spaceIDs = spacesOf(number);
        window.isOnCurrentSpace = isWindowOnVisibleSpace(snapshot, number);
        window.axElement = element;
        window.source = TrackedWindowSource::observed;
        store_(std::move(window));
    }

    // Sorted last, since the steps append by source and not by front-to-back position.
    sortWindows(stored, order);

    int counts[4] = { 0, 0, 0, 0 };
    // The source's numeric value is the array index, so a further source needs a larger array as
    // well as its own field in the log text.
    for (const TrackedWindow &window : std::as_const(stored))
        ++counts[int(window.source)];
    logActivationEvent(u"windowRegistry.finish count="_s + QString::number(stored.size()) + u" cg="_s
        + QString::number(counts[int(TrackedWindowSource::coreGraphics)]) + u" ax="_s
        + QString::number(counts[int(TrackedWindowSource::accessibility)]) + u" merged="_s
        + QString::number(counts[int(TrackedWindowSource::merged)]) + u" observed="_s
        + QString::number(counts[int(TrackedWindowSource::observed)]));
    return stored;
}

} // namespace pellix
