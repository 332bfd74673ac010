/*
 * Describes client windows as maps keyed like the CGWindow dictionaries, reading each property
 * through the X session. Both public methods resolve the owners and the current desktop once for
 * the whole request and then call `describe` for each window. Results are remembered under the
 * serial of the session's snapshot, and the first result stored under another serial discards the
 * old ones. The mutex covers only that memory and is not held while the session is read.
 */
#include "platform/x11/X11WindowInfoProvider.h"

#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowClassification.h"


#include <unistd.h>

namespace pellix {

namespace {

QString key(const char16_t *literal)
{
    return QString::fromUtf16(literal);
}

struct Description
{
    QVariantMap map;
    bool onScreen = false;
    bool desktop = false;
};

// Properties that cannot be read leave their key out instead of storing a placeholder: this holds
// for the owner, the bounds and the title. A window with an unknown owner is treated as not ours,
// since an empty optional never equals a process identifier.
Description describe(X11Session &session, xcb_window_t window, std::optional<qint32> owner,
    std::optional<quint32> currentDesktop)
{
    const X11ClientWindowState state = session.clientState(window);
    const X11WindowClassification classification(session, state);
    const bool ownProcess = owner == qint32(::getpid());
    // Missing knowledge counts as visible: a window without a desktop, or an unknown current
    // desktop, does not take the window off the screen.
    const bool onCurrentDesktop
        = !state.desktop || *state.desktop == 0xFFFFFFFFu || !currentDesktop || *state.desktop == *currentDesktop;

    Description description;
    description.desktop = classification.isDesktop();
    description.onScreen = state.viewable && !classification.isMinimized() && onCurrentDesktop;
    QVariantMap &map = description.map;
    map.insert(key(kCGWindowLayer), classification.layer(ownProcess));
    map.insert(key(kCGWindowNumber), qint64(window));
    if (owner)
        map.insert(key(kCGWindowOwnerPID), *owner);
    map.insert(key(kCGWindowAlpha), session.windowOpacity(window));
    if (const auto frame = session.frameGeometry(window)) {
        map.insert(key(kCGWindowBounds),
            QVariantMap { { QStringLiteral("X"), double(frame->x()) }, { QStringLiteral("Y"), double(frame->y()) },
                { QStringLiteral("Width"), double(frame->width()) },
                { QStringLiteral("Height"), double(frame->height()) } });
    }
    map.insert(key(kCGWindowIsOnscreen), description.onScreen);
    if (const auto title = session.windowTitle(window))
        map.insert(key(kCGWindowName), *title);
    return description;
}

} // namespace

X11WindowInfoProvider::X11WindowInfoProvider(std::shared_ptr<X11Session> session, BeginListing beginListing)
    : m_session(std::move(session))
    , m_beginListing(std::move(beginListing))
{ }

QVariant X11WindowInfoProvider::windowInfo(CGWindowListOption options)
{
    // An invalid QVariant tells callers that no list could be read, which differs from the empty
    // list of a desktop without clients.
    if (!m_session || !m_session->isValid())
        return {};
    // Every window is described: each property is read for all of them in one round trip, not
    // one round trip per window (activation asks for this list again and again while it waits).
    // Within a snapshot that is already open (a listing asks for the order) the list joins it.
    const auto snapshot
        = m_beginListing && !m_session->snapshotSerial() ? m_beginListing() : m_session->beginSnapshot();
    // Read while the snapshot above is held, so the serial names the snapshot that everything
    // below is read in.
    const quint64 serial = m_session->snapshotSerial().value_or(0);
    {
        std::lock_guard guard(m_describedMutex);
        if (m_described.snapshot == serial)
            if (const auto found = m_described.windowInfo.constFind(int(options)); found != m_described.windowInfo.cend())
                return *found;
    }
    const QList<xcb_window_t> windows = m_session->clientsFrontToBack();
    // Owners are matched to windows by index, so both lists must keep the same order and length.
    const QList<std::optional<qint32>> owners = m_session->windowProcesses(windows);
    const std::optional<quint32> currentDesktop = m_session->currentDesktop();
    QVariantList list;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const Description description = describe(*m_session, windows[i], owners[i], currentDesktop);
        if ((options & kCGWindowListOptionOnScreenOnly) && !description.onScreen)
            continue;
        if ((options & kCGWindowListExcludeDesktopElements) && description.desktop)
            continue;
        list.append(description.map);
    }
    std::lock_guard guard(m_describedMutex);
    // Storing under a new serial also drops the descriptions remembered by `windowDescriptions`;
    // under the same serial, lists for other options stay, because the options value is the key.
    if (m_described.snapshot != serial)
        m_described = Described { serial, {}, {} };
    m_described.windowInfo.insert(int(options), list);
    return list;
}

QList<QVariantMap> X11WindowInfoProvider::windowDescriptions(const QList<quint32> &windowNumbers)
{
    QList<QVariantMap> descriptions;
    if (windowNumbers.isEmpty() || !m_session || !m_session->isValid())
        return descriptions;
    // No snapshot is opened here. Outside one there is no serial to tell how old a result is, so
    // nothing is looked up or remembered.
    const std::optional<quint64> serial = m_session->snapshotSerial();
    if (serial) {
        std::lock_guard guard(m_describedMutex);
        // The request must match in order as well: descriptions kept for 5, 7 do not answer a
        // request for 7, 5.
        if (m_described.snapshot == *serial && m_described.descriptions
            && m_described.descriptions->first == windowNumbers)
            return m_described.descriptions->second;
    }
    // Windows that no longer exist are dropped, so the result can be shorter than the request.
    // Callers must match entries by their window number and not by position.
    QList<xcb_window_t> windows;
    for (const quint32 number : windowNumbers)
        if (m_session->windowExists(number))
            windows.append(number);
    const QList<std::optional<qint32>> owners = m_session->windowProcesses(windows);
    const std::optional<quint32> currentDesktop = m_session->currentDesktop();
    for (qsizetype i = 0; i < windows.size(); ++i)
        descriptions.append(describe(*m_session, windows[i], owners[i], currentDesktop).map);
    if (serial) {
        std::lock_guard guard(m_describedMutex);
        if (m_described.snapshot != *serial)
            m_described = Described { *serial, {}, {} };
        m_described.descriptions = std::pair(windowNumbers, descriptions);
    }
    return descriptions;
}

} // namespace pellix
