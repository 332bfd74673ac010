/*
 * Builds tables of callables, found by symbol name, that answer window and Space questions and
 * activate windows through an X11 session. Opening a library picks the table by path and adds
 * symbols that depend on window manager features only where the session reports the needed atoms
 * as supported, so callers must expect missing symbols. The callables share ownership of the
 * session and read it afresh when called. A Space's number is its zero-based desktop plus one,
 * which leaves 0 for no Space, and window numbers are X window ids.
 */
#include "platform/x11/X11WindowServerSymbolResolver.h"

#include "platform/x11/X11NoInputActivation.h"
#include "platform/x11/X11Session.h"

#include <QHash>

#include <cstdlib>
#include <map>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// The desktop value EWMH gives a window shown on all desktops. It is not an index, so it has to be
// tested before a value is turned into a Space number.
constexpr quint32 kAllDesktops = 0xFFFFFFFF;
/// Desktop counts come from the window manager; more than this is treated as this many.
constexpr quint32 kMaximumDesktops = 1024;
constexpr quint32 kWindowServerConnection = 1;

class MapLibrary final : public WindowServerLibrary
{
public:
    // Each value holds one of the symbol types from the two symbol sets, and std::any gives it
    // back only to a cast naming exactly that type.
    std::map<QByteArray, std::any> symbols;

    std::any symbol(const QByteArray &name) const override
    {
        // An unknown name yields an empty std::any, which is how a caller learns that the feature
        // is unavailable.
        const auto found = symbols.find(name);
        return found == symbols.end() ? std::any() : found->second;
    }
};

/// The Spaces a desktop value stands for: every Space for a sticky window.
QList<quint64> spacesOfDesktop(std::optional<quint32> desktop, quint32 desktopCount)
{
    QList<quint64> spaces;
    if (!desktop)
        return spaces;
    // With four desktops, value 2 gives Space 3, the all-desktops value gives Spaces 1 to 4, and
    // value 4 gives none because it lies past the last desktop.
    if (*desktop == kAllDesktops) {
        for (quint32 i = 0; i < desktopCount; ++i)
            spaces.append(quint64(i) + 1);
    } else if (*desktop < desktopCount) {
        spaces.append(quint64(*desktop) + 1);
    }
    return spaces;
}

// Accepts 1 to 0xFFFFFFFF. Zero means no window in X, and a larger number would lose its upper
// bits in the cast: 0x100000005 would name window 5.
std::optional<quint32> windowNumberOf(const QVariant &value)
{
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok);
    if (!ok || number == 0 || number > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(number);
}

/// Whether the window is a client of the window manager owned by the process (or of unknown owner).
bool isClientOfProcess(X11Session &session, xcb_window_t window, qint32 processIdentifier)
{
    if (!session.clients().contains(window))
        return false;
    // Clients need not tell their process, so an unknown owner is let through; refusing it would
    // make such windows impossible to activate. Only a known, different owner is a mismatch.
    const auto owner = session.windowProcess(window);
    return !owner || *owner == processIdentifier;
}

} // namespace

X11WindowServerSymbolResolver::X11WindowServerSymbolResolver(std::shared_ptr<X11Session> session,
    double confirmationTimeoutSeconds)
    : m_session(std::move(session))
    , m_confirmationTimeoutSeconds(confirmationTimeoutSeconds)
{ }

std::shared_ptr<WindowServerLibrary> X11WindowServerSymbolResolver::open(const QString &path, int)
{
    if (!m_session || !m_session->isValid())
        return nullptr;
    // The callables capture this copy instead of the resolver, so a library stays usable after the
    // resolver is gone.
    const std::shared_ptr<X11Session> session = m_session;
    auto library = std::make_shared<MapLibrary>();
    // Support is read once per opening. A library keeps the symbols it was built with, so a change
    // of window manager shows only in a library opened later.
    const QSet<xcb_atom_t> supported = session->supportedAtoms();
    xcb_ewmh_connection_t *ewmh = session->ewmh();
    const auto supports = [&](std::initializer_list<xcb_atom_t> atoms) {
        for (const xcb_atom_t atom : atoms)
            if (!supported.contains(atom))
                return false;
        return true;
    };
    // Evaluated on every call, so desktops added later are counted. When the count cannot be read,
    // one desktop is assumed.
    const auto desktopCount = [session]() -> quint32 {
        return qMin(session->numberOfDesktops().value_or(1), kMaximumDesktops);
    };

    if (path == QString::fromUtf16(kHIServicesLibraryPath)) {
        library->symbols["_AXUIElementGetWindow"]
            = HIServicesSymbols::AXElementGetWindow([session](const AccessibilityElement &element, quint32 *window) {
                  // An application element stands for no single window and is refused before its
                  // window is looked at. On either failure the output is left untouched.
                  if (element.isApplication())
                      return qint32(-25201);
                  if (!session->windowExists(element.window))
                      return qint32(-25202);
                  *window = element.window;
                  return qint32(0);
              });
        if (supports({ ewmh->_NET_CLIENT_LIST })) {
            // The serial number is the process identifier in its low half: process 1234 becomes {
            // 0, 1234 }. The activation symbols below read it back from lowLongOfPSN, so both
            // sides must change together.
            library->symbols["GetProcessForPID"] = HIServicesSymbols::GetProcessForPID(
                [session](qint32 processIdentifier, ProcessSerialNumber *process) {
                    if (processIdentifier <= 0)
                        return qint32(ParameterError);
                    // A process counts while it owns a client window, as a running application does.
                    if (!session->windowProcesses(session->clients()).contains(processIdentifier))
                        return qint32(ProcessNotFound);
                    *process = { 0, quint32(processIdentifier) };
                    return qint32(Success);
                });
        }
        return library;
    }

    // Spaces and activation rest on a window manager, so without one this library does not open at
    // all, just like an unknown path. The library above opens without that condition.
    if (path != QString::fromUtf16(kSkyLightLibraryPath) || !session->hasWindowManager())
        return nullptr;

    // The number is a mere placeholder for callers that must pass a connection: the callables
    // below that take one ignore it.
    library->symbols["CGSMainConnectionID"]
        = SkyLightSymbols::MainConnectionID([] { return kWindowServerConnection; });

    if (supports({ ewmh->_NET_NUMBER_OF_DESKTOPS, ewmh->_NET_CURRENT_DESKTOP })) {
        library->symbols["CGSCopyManagedDisplaySpaces"]
            = SkyLightSymbols::CopyManagedDisplaySpaces([session, desktopCount](quint32) -> QVariant {
                  const quint32 count = desktopCount();
                  QVariantList spaces;
                  for (quint32 i = 0; i < count; ++i)
                      spaces.append(QVariantMap { { u"id64"_s, QVariant::fromValue(quint64(i) + 1) } });
                  QVariantMap display { { u"Display Identifier"_s, u"Main"_s }, { u"Spaces"_s, spaces } };
                  // Count and current desktop are separate reads and the count is capped, so the
                  // current one can lie outside the list; the key is then left out. With four
                  // desktops and current 1, the Spaces are 1 to 4 and the current Space is 2.
                  if (const auto current = session->currentDesktop(); current && *current < count)
                      display.insert(u"Current Space"_s, QVariantMap { { u"id64"_s, QVariant::fromValue(quint64(*current) + 1) } });
                  return QVariantList { display };
              });
    }
    if (supports({ ewmh->_NET_CURRENT_DESKTOP })) {
        library->symbols["CGSManagedDisplayGetCurrentSpace"] = SkyLightSymbols::ManagedDisplayGetCurrentSpace(
            [session](quint32, const QString &display) -> quint64 {
                if (display != session->displayIdentifier())
                    return 0;
                const auto current = session->currentDesktop();
                // The all-desktops value is excluded because adding one in 64 bits would give
                // 0x100000000, a Space that no list contains.
                return current && *current != kAllDesktops ? quint64(*current) + 1 : 0;
            });
    }
    if (supports({ ewmh->_NET_WM_DESKTOP, ewmh->_NET_NUMBER_OF_DESKTOPS })) {
        library->symbols["CGSCopySpacesForWindows"] = SkyLightSymbols::CopySpacesForWindows(
            [session, desktopCount](quint32, qint64, const QVariantList &windowNumbers) -> QVariant {
                QList<xcb_window_t> windows;
                for (const QVariant &number : windowNumbers)
                    if (const auto window = windowNumberOf(number))
                        windows.append(*window);
                const quint32 count = desktopCount();
                // The result is the union over all windows, without duplicates and without telling
                // which window is where: desktops 0, 2 and 0 give Spaces 1 and 3. Entries that are
                // no valid window number were skipped above.
                QVariantList spaces;
                for (const auto &desktop : session->windowDesktops(windows))
                    for (const quint64 space : spacesOfDesktop(desktop, count))
                        if (!spaces.contains(QVariant::fromValue(space)))
                            spaces.append(QVariant::fromValue(space));
                return spaces;
            });
    }
    if (supports({ ewmh->_NET_CLIENT_LIST_STACKING, ewmh->_NET_WM_DESKTOP, ewmh->_NET_NUMBER_OF_DESKTOPS })) {
        library->symbols["CGSCopyWindowsWithOptionsAndTags"] = SkyLightSymbols::CopyWindowsWithOptionsAndTags(
            [session, desktopCount](quint32, qint64, const QVariantList &spaceValues, qint64, qint64 *, qint64 *) -> QVariant {
                QSet<quint64> wanted;
                // A value that does not convert becomes 0, which matches nothing because Spaces
                // start at 1.
                for (const QVariant &space : spaceValues)
                    wanted.insert(space.toULongLong());
                const QList<xcb_window_t> windows = session->clientsFrontToBack();
                // Read for the same list, since the loop pairs desktops[i] with windows[i]; the
                // result keeps the front-to-back order.
                const QList<std::optional<quint32>> desktops = session->windowDesktops(windows);
                const quint32 count = desktopCount();
                QVariantList found;
                for (qsizetype i = 0; i < windows.size(); ++i) {
                    for (const quint64 space : spacesOfDesktop(desktops[i], count)) {
                        if (wanted.contains(space)) {
                            found.append(QVariant::fromValue(quint32(windows[i])));
                            // A sticky window is on several Spaces; stopping at the first match
                            // lists it once.
                            break;
                        }
                    }
                }
                return found;
            });
    }
    if (supports({ ewmh->_NET_WM_NAME })) {
        library->symbols["CGSCopyWindowProperty"] = SkyLightSymbols::CopyWindowProperty(
            [session](quint32, quint32 windowNumber, const QString &key, QVariant *value) {
                if (key != u"kCGSWindowTitle"_s || windowNumber == 0)
                    return qint32(IllegalArgument);
                bool exists = true;
                const auto title = session->windowTitle(windowNumber, &exists);
                if (!exists)
                    return qint32(IllegalArgument);
                // A window without a title still succeeds and leaves the caller's value as it was;
                // only a window that no longer exists is an error.
                if (title)
                    *value = *title;
                return qint32(Success);
            });
    }
    const double timeout = m_confirmationTimeoutSeconds;
    if (supports({ ewmh->_NET_ACTIVE_WINDOW, ewmh->_NET_CLIENT_LIST, ewmh->_NET_CURRENT_DESKTOP, ewmh->_NET_WM_DESKTOP })) {
        library->symbols["_SLPSSetFrontProcessWithOptions"] = SkyLightSymbols::SetFrontProcessWithOptions(
            [session, timeout](ProcessSerialNumber *process, quint32 windowNumber, quint32) {
                const qint32 processIdentifier = qint32(process->lowLongOfPSN);
                // Activation needs a definite window: zero is refused instead of picking one for
                // the process, and so is a window known to belong to another process.
                if (windowNumber == 0 || !isClientOfProcess(*session, windowNumber, processIdentifier))
                    return qint32(IllegalArgument);
                return session->activateWindow(windowNumber, timeout) ? qint32(Success) : qint32(CannotComplete);
            });
    }
    if (supports({ ewmh->_NET_CLIENT_LIST })) {
        library->symbols["SLPSPostEventRecordTo"] = SkyLightSymbols::PostEventRecordTo(
            [session](ProcessSerialNumber *process, const quint8 *record) {
                // The record comes without a length and is read up to offset 0x3F, so the caller
                // must supply at least 64 bytes.
                const quint8 phase = record[0x08];
                if (record[0x04] != 0xF8 || record[0x3A] != 0x10 || (phase != 1 && phase != 2))
                    return qint32(IllegalArgument);
                // The window is stored low byte first, whatever the machine's byte order: bytes 05
                // 00 40 01 name window 0x01400005.
                const quint32 window = quint32(record[0x3C]) | quint32(record[0x3D]) << 8
                    | quint32(record[0x3E]) << 16 | quint32(record[0x3F]) << 24;
                if (window == 0 || !isClientOfProcess(*session, window, qint32(process->lowLongOfPSN)))
                    return qint32(IllegalArgument);
                // The second record ends the gesture the first began; X has nothing to send for it.
                if (phase == 2)
                    return qint32(Success);
                // The X server answers a focus request for an unviewable window with an error, so
                // a hidden or minimized one is turned away before anything is sent.
                if (!session->clientState(window).viewable)
                    return qint32(CannotComplete);
                session->endReadsBeforeChange();
                xcb_connection_t *connection = session->connection();
                // Focus requests carry a real server time because the server ignores one older
                // than the last focus change, and ICCCM forbids CurrentTime in a WM_TAKE_FOCUS
                // message.
                const xcb_timestamp_t time = session->serverTime();
                // A window that takes no input gets no keyboard focus: it would only swallow keys.
                X11NoInputActivationFacts facts;
                readInputFacts(session->connection(), window, session->ewmh()->WM_PROTOCOLS,
                    session->atom("WM_TAKE_FOCUS"), facts);
                if (takesNoInput(facts))
                    return qint32(CannotComplete);
                // A client offering WM_TAKE_FOCUS is asked to set the focus itself, using the time
                // in the second data field. Success therefore means the server accepted the
                // message, not that the focus has moved.
                if (facts.offersTakeFocus) {
                    xcb_client_message_event_t message {};
                    message.response_type = XCB_CLIENT_MESSAGE;
                    message.format = 32;
                    message.window = window;
                    message.type = session->ewmh()->WM_PROTOCOLS;
                    message.data.data32[0] = session->atom("WM_TAKE_FOCUS");
                    message.data.data32[1] = time;
                    // With an empty event mask the server sends the message to the client that
                    // created the window. The check waits for the server, so a window destroyed in
                    // the meantime is reported as a failure.
                    const xcb_generic_error_t *error = xcb_request_check(connection,
                        xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                            reinterpret_cast<const char *>(&message)));
                    const bool failed = error != nullptr;
                    std::free(const_cast<xcb_generic_error_t *>(error));
                    return failed ? qint32(CannotComplete) : qint32(Success);
                }
                // Should the window stop being viewable later, the parent mode passes the focus to
                // its closest viewable ancestor instead of dropping it.
                xcb_generic_error_t *error = xcb_request_check(
                    connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, time));
                const bool failed = error != nullptr;
                std::free(error);
                return failed ? qint32(CannotComplete) : qint32(Success);
            });
    }
    return library;
}

// The two closures use the session without a null check, so it must not be null here, although the
// resolver itself copes with that. They keep the session alive as long as the environment exists.
PrivateWindowServer::Environment makeX11PrivateWindowServerEnvironment(std::shared_ptr<X11Session> session)
{
    PrivateWindowServer::Environment environment;
    environment.resolver = std::make_shared<X11WindowServerSymbolResolver>(session);
    environment.mainDisplayIdentifier = [session]() -> std::optional<QString> {
        if (!session->isValid())
            return std::nullopt;
        return session->displayIdentifier();
    };
    environment.frontmostProcessIdentifier = [session] { return session->frontmostProcessIdentifier(); };
    return environment;
}

// The returned function is called with the window about to be activated. It hands the session's
// read token to the caller, who has to hold it for as long as the reads are wanted.
std::function<std::shared_ptr<void>(const WindowIdentity &)> makeX11ActivationReads(std::shared_ptr<X11Session> session)
{
    return [session = std::move(session)](const WindowIdentity &identity) {
        std::shared_ptr<void> reads = session->beginReadsUntilChange();
        // A number outside 1 to 0xFFFFFFFF names no X window, so nothing is prefetched, but the
        // token is still returned. The token is taken first so that the prefetch falls under it.
        if (identity.windowNumber > 0 && identity.windowNumber <= qint64(0xFFFFFFFFu))
            session->prefetchWindow(xcb_window_t(identity.windowNumber), true);
        return reads;
    };
}

} // namespace pellix
