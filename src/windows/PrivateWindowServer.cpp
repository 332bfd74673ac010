/*
 * Reads Spaces, windows and titles from the window server and brings windows to front, through
 * functions looked up at run time. The constructor loads two function tables; the public overrides
 * take the lock, stop early when a table they need is absent, and check the type of loosely typed
 * answers before using them. Focusing reads the current Space and front process before it changes
 * anything and returns them, so that the caller can pass them to the restore operation later. The
 * shared instance takes its environment from a mutex-guarded static that has to be set before
 * first use.
 */
#include "windows/PrivateWindowServer.h"

#include <QStringList>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

constexpr qint64 kAllSpacesMask = 7;
constexpr qint64 kWindowsOnSpaceOptions = 7;
constexpr quint32 kFrontProcessOptions = 0x200;

// Converts only when the value is kept exactly: 3.0 gives 3, while -1, 3.5 and types that are not
// numbers give an absent answer. A numeric string is also refused, because the stored type decides
// and not what QVariant could convert.
std::optional<quint64> toUInt64(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: {
        const qint64 number = value.toLongLong();
        return number < 0 ? std::nullopt : std::optional<quint64>(quint64(number));
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        // The negated comparison below also turns away NaN, for which every ordered comparison is
        // false. The upper bound is exclusive because 2^64 itself no longer fits.
        const double number = value.toDouble();
        // A fraction, a negative value or one beyond 2^64 does not convert exactly.
        if (!(number >= 0.0) || number >= 18446744073709551616.0 || std::floor(number) != number)
            return std::nullopt;
        return quint64(number);
    }
    default:
        return std::nullopt;
    }
}

std::optional<quint32> toUInt32(const QVariant &value)
{
    const auto number = toUInt64(value);
    if (!number || *number > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(*number);
}

// An empty list passes, so callers must cope with having no elements; a single element of another
// type rejects the whole list.
bool isListOfMaps(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value.toList();
    for (const QVariant &element : list)
        if (element.typeId() != QMetaType::QVariantMap)
            return false;
    return true;
}

/// The "id64" of a dictionary value that is itself a dictionary.
std::optional<quint64> spaceIDOf(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return toUInt64(value.toMap().value(u"id64"_s));
}

template<typename Number>
QString joined(const QList<Number> &numbers)
{
    QStringList texts;
    for (const Number number : numbers)
        texts.append(QString::number(number));
    return texts.join(u',');
}

PrivateWindowFocusResult focusFailure(bool attempted, const QString &detail)
{
    PrivateWindowFocusResult result;
    result.attempted = attempted;
    result.detail = detail;
    return result;
}

// These two hand the environment to the shared instance; the mutex covers a setter racing with the
// first use.
std::mutex s_sharedMutex;
std::optional<PrivateWindowServer::Environment> s_sharedEnvironment;

} // namespace

// Bytes not set here stay zero. The window number is stored lowest byte first whatever the
// machine's byte order: 0x01020304 becomes 04 03 02 01 at 0x3C to 0x3F. The two doubles are copied
// bytewise because a byte array promises no alignment for them.
MakeKeyEventRecord makeKeyEventRecord(quint32 windowNumber, quint8 phase)
{
    MakeKeyEventRecord record {};
    record[0x04] = 0xF8;
    record[0x08] = phase;
    const double minusOne = -1.0;
    std::memcpy(&record[0x20], &minusOne, sizeof minusOne);
    std::memcpy(&record[0x28], &minusOne, sizeof minusOne);
    record[0x3A] = 0x10;
    for (int i = 0; i < 4; ++i)
        record[0x3C + i] = quint8(windowNumber >> (8 * i));
    return record;
}

std::pair<qint32, qint32> postMakeKeyEventRecords(ProcessSerialNumber *process, quint32 windowNumber,
    const SkyLightSymbols::PostEventRecordTo &postEventRecordTo)
{
    // One record serves both posts; only the phase byte at 0x08 changes in between. The second is
    // posted even if the first reports an error, and both results go back to the caller.
    MakeKeyEventRecord record = makeKeyEventRecord(windowNumber, 0x01);
    const qint32 first = postEventRecordTo(process, record.data());
    record[0x08] = 0x02;
    const qint32 second = postEventRecordTo(process, record.data());
    return { first, second };
}

PrivateWindowServer::PrivateWindowServer(Environment environment)
    : m_environment(std::move(environment))
{
    // Without a resolver both tables stay absent, which is how the operations recognise missing
    // functions. The tables are not assigned again after construction.
    if (m_environment.resolver) {
        m_skyLight = SkyLightSymbols::load(*m_environment.resolver);
        m_hiServices = HIServicesSymbols::load(*m_environment.resolver);
    }
}

PrivateWindowServer &PrivateWindowServer::shared()
{
    // Initialisation of a local static runs once even with concurrent callers. The instance is
    // never deleted, so it remains usable while other statics are being destroyed at exit.
    static PrivateWindowServer *instance = [] {
        std::lock_guard guard(s_sharedMutex);
        return new PrivateWindowServer(s_sharedEnvironment.value_or(Environment {}));
    }();
    return *instance;
}

// After the first call of `shared` this changes only the stored copy, since the instance already
// holds its own environment.
void PrivateWindowServer::setSharedEnvironment(Environment environment)
{
    std::lock_guard guard(s_sharedMutex);
    s_sharedEnvironment = std::move(environment);
}

std::optional<quint32> PrivateWindowServer::windowID(const AccessibilityElement &element)
{
    std::lock_guard guard(m_lock);
    if (!m_hiServices)
        return std::nullopt;
    // Zero doubles as "no window", so a call that reports success but leaves the number at zero
    // still gives an absent answer.
    quint32 windowNumber = 0;
    if (m_hiServices->axElementGetWindow(element, &windowNumber) != 0 || windowNumber == 0)
        return std::nullopt;
    return windowNumber;
}

// Reads the display list anew and gives up when it is malformed, even if the main display could
// have been asked directly. `spaceSnapshot` already has the list and therefore calls
// `resolveCurrentSpaceID` itself.
std::optional<quint64> PrivateWindowServer::currentSpaceID(quint32 connection, const SkyLightSymbols &symbols)
{
    const QVariant displays = symbols.copyManagedDisplaySpaces(connection);
    if (!isListOfMaps(displays))
        return std::nullopt;
    QList<quint64> displayCurrentSpaces;
    for (const QVariant &display : displays.toList())
        if (const auto space = spaceIDOf(display.toMap().value(u"Current Space"_s)))
            displayCurrentSpaces.append(*space);
    return resolveCurrentSpaceID(connection, symbols, displayCurrentSpaces);
}

// Prefers a direct question about the main display. If the function or the identifier is missing,
// or the answer is 0, the first entry of the given list is used, so the order in which displays
// were read matters.
std::optional<quint64> PrivateWindowServer::resolveCurrentSpaceID(quint32 connection, const SkyLightSymbols &symbols,
    const QList<quint64> &displayCurrentSpaces)
{
    if (symbols.managedDisplayGetCurrentSpace && m_environment.mainDisplayIdentifier) {
        if (const auto mainDisplay = m_environment.mainDisplayIdentifier()) {
            const quint64 space = symbols.managedDisplayGetCurrentSpace(connection, *mainDisplay);
            if (space != 0)
                return space;
        }
    }
    if (displayCurrentSpaces.isEmpty())
        return std::nullopt;
    return displayCurrentSpaces.first();
}

WindowServerSpaceSnapshot PrivateWindowServer::spaceSnapshot()
{
    std::lock_guard guard(m_lock);
    if (!m_skyLight)
        return WindowServerSpaceSnapshot::empty();
    const SkyLightSymbols &symbols = *m_skyLight;
    const quint32 connection = symbols.mainConnectionID();
    const QVariant displays = symbols.copyManagedDisplaySpaces(connection);
    if (!isListOfMaps(displays))
        return WindowServerSpaceSnapshot::empty();
    const std::optional<QString> mainDisplay
        = m_environment.mainDisplayIdentifier ? m_environment.mainDisplayIdentifier() : std::nullopt;

    WindowServerSpaceSnapshot snapshot;
    QList<quint64> allSpaces;
    // Positions start at 1 and run on across displays: with two Spaces on the first display and
    // three on the second, the second display's get 3, 4 and 5. An entry without a readable number
    // uses up no position.
    int position = 1;
    for (const QVariant &displayValue : displays.toList()) {
        const QVariantMap display = displayValue.toMap();
        std::optional<QString> displayID;
        const QVariant identifier = display.value(u"Display Identifier"_s);
        if (identifier.typeId() == QMetaType::QString) {
            displayID = identifier.toString();
            // Replaces the placeholder name with the real identifier, so that the maps below are
            // keyed by it. Without a known identifier "Main" itself stays the key.
            if (*displayID == u"Main"_s && mainDisplay)
                displayID = *mainDisplay;
        }
        // Done before the Space list is checked, so a display whose list is unreadable still
        // contributes its visible Space.
        if (const auto current = spaceIDOf(display.value(u"Current Space"_s))) {
            snapshot.visibleSpaceIDs.append(*current);
            if (displayID)
                snapshot.currentSpaceIDByDisplayID.insert(*displayID, *current);
        }
        const QVariant spaces = display.value(u"Spaces"_s);
        if (!isListOfMaps(spaces))
            continue;
        for (const QVariant &spaceValue : spaces.toList()) {
            const auto space = spaceIDOf(spaceValue);
            if (!space)
                continue;
            allSpaces.append(*space);
            snapshot.spaceIndexesByID.insert(*space, position);
            if (displayID) {
                snapshot.displayIDBySpaceID.insert(*space, *displayID);
                snapshot.spaceIDsByDisplayID[*displayID].append(*space);
            }
            ++position;
        }
    }

    for (const quint64 space : std::as_const(allSpaces)) {
        QList<quint32> windows;
        // This function is optional: when it is missing, the window maps stay empty while the
        // Space and display maps are still filled.
        if (symbols.copyWindowsWithOptionsAndTags) {
            qint64 setTags = 0;
            qint64 clearTags = 0;
            const QVariant answer = symbols.copyWindowsWithOptionsAndTags(
                connection, 0, QVariantList { QVariant::fromValue(space) }, kWindowsOnSpaceOptions, &setTags, &clearTags);
            if (answer.typeId() == QMetaType::QVariantList) {
                for (const QVariant &number : answer.toList()) {
                    const auto window = toUInt32(number);
                    if (!window) {
                        // One unreadable number discards the whole list for this Space rather than
                        // leaving a partial one; other Spaces are unaffected.
                        windows.clear();
                        break;
                    }
                    windows.append(*window);
                }
            }
        }
        for (const quint32 window : std::as_const(windows)) {
            // A window on several Spaces is listed once, at its first sighting, and collects its
            // Spaces in reading order: window 9 found on Spaces 4 and 6 gets the list 4, 6.
            auto found = snapshot.spaceIDsByWindowID.find(window);
            if (found == snapshot.spaceIDsByWindowID.end()) {
                found = snapshot.spaceIDsByWindowID.insert(window, {});
                snapshot.windowIDsInAllSpaces.append(window);
            }
            found->append(space);
        }
    }

    snapshot.currentSpaceID = resolveCurrentSpaceID(connection, symbols, snapshot.visibleSpaceIDs);
    return snapshot;
}

QList<quint64> PrivateWindowServer::spaceIDsForWindow(quint32 windowNumber)
{
    std::lock_guard guard(m_lock);
    if (!m_skyLight)
        return {};
    const quint32 connection = m_skyLight->mainConnectionID();
    const QVariant answer
        = m_skyLight->copySpacesForWindows(connection, kAllSpacesMask, QVariantList { QVariant::fromValue(windowNumber) });
    if (answer.typeId() != QMetaType::QVariantList)
        return {};
    QList<quint64> spaces;
    for (const QVariant &number : answer.toList()) {
        const auto space = toUInt64(number);
        // A partial list could make a window look absent from a Space it is on, so one bad number
        // empties the answer. `focusWindow` treats an empty list as unknown and then records no
        // origin process.
        if (!space)
            return {};
        spaces.append(*space);
    }
    return spaces;
}

std::optional<QString> PrivateWindowServer::windowTitle(quint32 windowNumber)
{
    std::lock_guard guard(m_lock);
    if (!m_skyLight)
        return std::nullopt;
    const quint32 connection = m_skyLight->mainConnectionID();
    QVariant value;
    // Error code and value type are both checked; an empty string passes and is returned as an
    // empty title, distinct from an absent one.
    const qint32 error = m_skyLight->copyWindowProperty(connection, windowNumber, u"kCGSWindowTitle"_s, &value);
    if (error != 0 || !value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

PrivateWindowFocusResult PrivateWindowServer::focusWindow(qint32 processIdentifier, quint32 windowNumber)
{
    std::lock_guard guard(m_lock);
    if (!m_skyLight || !m_hiServices)
        return focusFailure(false, u"private API unavailable"_s);
    const SkyLightSymbols &symbols = *m_skyLight;
    const quint32 connection = symbols.mainConnectionID();
    // Space and front process have to be read before the request below, which may change both.
    // `spaceIDsForWindow` takes the lock a second time on this thread, which works only because
    // the mutex is recursive.
    const std::optional<quint64> currentSpace = currentSpaceID(connection, symbols);
    const QList<quint64> targetSpaces = spaceIDsForWindow(windowNumber);

    std::optional<qint32> originFrontProcess;
    // If the current Space is 4 and the window is on 6, the front process is kept for the later
    // restore. If the window is on 4 and 6, or its Spaces are unknown, nothing is kept.
    if (currentSpace && !targetSpaces.isEmpty() && !targetSpaces.contains(*currentSpace)
        && m_environment.frontmostProcessIdentifier)
        originFrontProcess = m_environment.frontmostProcessIdentifier();

    ProcessSerialNumber process;
    const qint32 status = m_hiServices->getProcessForPID(processIdentifier, &process);
    if (status != 0)
        return focusFailure(true, u"GetProcessForPID failed: "_s + QString::number(status));

    const qint32 error = symbols.setFrontProcessWithOptions(&process, windowNumber, kFrontProcessOptions);
    if (error != 0)
        return focusFailure(true, u"_SLPSSetFrontProcessWithOptions failed: "_s + QString::number(error));

    // Reached only once the front-process request was accepted. The two results appear in the
    // detail text for the log but do not turn success into failure.
    const auto [makeKeyDown, makeKeyUp] = postMakeKeyEventRecords(&process, windowNumber, symbols.postEventRecordTo);
    const QString detail = QStringList {
        u"focused by SLPS"_s,
        u"targetSpaces="_s + joined(targetSpaces),
        u"currentSpace="_s + (currentSpace ? QString::number(*currentSpace) : u"nil"_s),
        u"makeKeyDown="_s + QString::number(makeKeyDown),
        u"makeKeyUp="_s + QString::number(makeKeyUp),
    }.join(u' ');
    // The origin Space is filled in whenever it is known, even with no Space change; the origin
    // process alone tells the caller that there is something to restore.
    return { .attempted = true,
        .succeeded = true,
        .detail = detail,
        .originSpaceID = currentSpace,
        .originFrontProcessIdentifier = originFrontProcess };
}

void PrivateWindowServer::restoreOrigin(std::optional<quint64> originSpaceID,
    std::optional<qint32> originFrontProcessIdentifier, qint32 targetProcessIdentifier)
{
    std::lock_guard guard(m_lock);
    if (!m_skyLight || !m_hiServices)
        return;
    const quint32 connection = m_skyLight->mainConnectionID();
    // Repeats the caller's conditions, so a direct call with incomplete origin values does
    // nothing. The Space function is optional and is tested here because calling an empty one
    // would fail.
    if (!originSpaceID || !originFrontProcessIdentifier || *originFrontProcessIdentifier == targetProcessIdentifier
        || !m_skyLight->setSpaceFrontProcess)
        return;
    ProcessSerialNumber process;
    // A process that can no longer be looked up, for instance because it has quit, leaves the
    // origin Space as it is.
    if (m_hiServices->getProcessForPID(*originFrontProcessIdentifier, &process) == 0)
        m_skyLight->setSpaceFrontProcess(connection, *originSpaceID, process);
}

} // namespace pellix
