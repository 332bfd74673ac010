// The configuration clipboard between programs on a real X display: another X client reads what
// pellix copies, and pellix pastes what another X client offers, by the selection protocol.

#include "platform/qt/QtConfigClipboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <thread>

#include <poll.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellix {
namespace {

/// Keeps the main thread's event loop running (pellix answers selection requests there) until the
/// future is ready.
template <typename T> T awaitOnMain(std::future<T> &future)
{
    // The future must come from a task that really runs on another thread. A deferred one never
    // reports ready, so this loop would not end. Blocking in get() instead would stall the reader,
    // because its selection requests are answered by the loop below.
    while (future.wait_for(0ms) != std::future_status::ready) {
        QEventLoop loop;
        // The timer ends each inner loop after 5 ms, so the future is looked at again even when no
        // event arrives.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return future.get();
}

/// Another X client with its own connection and window.
class SelectionPeer
{
public:
    // On a failed connection the constructor returns early and leaves the window and atoms at 0,
    // so a caller checks isConnected() before anything else.
    SelectionPeer()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is never mapped. It serves as the address for selection traffic: requestor in
        // convert(), owner in offer().
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
        m_clipboard = atom("CLIPBOARD");
        m_property = atom("PELLIX_TEST_SELECTION");
        m_targets = atom("TARGETS");
    }

    ~SelectionPeer()
    {
        // The order matters: the flag ends serve() after its current wait of at most about 20 ms,
        // the join waits for that, and only then may the connection go, since the thread still
        // uses it. A peer that never offered has no thread to join.
        m_serving = false;
        if (m_server.joinable())
            m_server.join();
        xcb_disconnect(m_connection);
    }

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    xcb_atom_t atom(const char *name)
    {
        // The 0 asks the server to create the atom if it does not exist yet. Waiting for the reply
        // makes this a round trip, and a failed one yields XCB_ATOM_NONE.
        auto cookie = xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    /// Asks the clipboard's owner for one target, as a pasting program does; nothing when refused.
    std::optional<QByteArray> convert(const char *target)
    {
        xcb_convert_selection(m_connection, m_window, m_clipboard, atom(target), m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        // One deadline covers the whole conversion, so unrelated events, such as property changes
        // on the window, do not extend it. Running out of time gives the same empty result as a
        // refusal.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t *event = waitForEvent(50);
            if (!event)
                continue;
            // The server sets the top bit on events that a client sent with SendEvent, as a
            // selection owner does here. 31 then arrives as 159, and the mask turns it back into
            // 31.
            const bool notified = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
            // The property is copied out before the event is freed, and the event is read as a
            // notify only if it is one.
            const xcb_atom_t property = notified ? notify->property : xcb_atom_t(XCB_ATOM_NONE);
            std::free(event);
            if (!notified)
                continue;
            if (property == XCB_ATOM_NONE)
                return std::nullopt;
            // The 1 deletes the property once it is read, leaving the same name free for the next
            // conversion. The length counts 4-byte units, so up to 4 MiB is fetched. An empty
            // property gives an empty array, not nullopt.
            auto cookie = xcb_get_property(m_connection, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20);
            xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
            if (!reply)
                return std::nullopt;
            QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply));
            std::free(reply);
            return value;
        }
        return std::nullopt;
    }

    /// Takes the clipboard and answers requests for the given targets on a thread of its own.
    void offer(std::map<std::string, QByteArray> targets)
    {
        // Call this once per peer: assigning to m_server while its thread is joinable would
        // terminate the program. The atoms are filled in before the thread starts and not changed
        // afterwards, so serve() reads them without a lock.
        m_offered = std::move(targets);
        m_offeredAtoms.clear();
        for (const auto &[name, data] : m_offered)
            m_offeredAtoms.emplace(atom(name.c_str()), data);
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        // Set before the thread starts, or serve() could find it false and return at once.
        m_serving = true;
        m_server = std::thread([this] { serve(); });
    }

private:
    xcb_generic_event_t *waitForEvent(int timeoutMs)
    {
        // The queue is checked before the socket because xcb may already have read events while
        // waiting for a reply, and poll() would not report those. The result may be null, and the
        // caller frees it otherwise.
        if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            return event;
        pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
        ::poll(&descriptor, 1, timeoutMs);
        return xcb_poll_for_event(m_connection);
    }

    void serve()
    {
        while (m_serving) {
            xcb_generic_event_t *event = waitForEvent(20);
            if (!event)
                continue;
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                answer(*reinterpret_cast<xcb_selection_request_event_t *>(event));
            std::free(event);
        }
    }

    void answer(const xcb_selection_request_event_t &request)
    {
        xcb_atom_t property = request.property;
        if (request.target == m_targets) {
            // TARGETS lists itself and then each offered type, so two offered types give three
            // atoms. With format 32 the length counts atoms, with format 8 below it counts bytes.
            std::vector<xcb_atom_t> atoms { m_targets };
            for (const auto &[atom, data] : m_offeredAtoms)
                atoms.push_back(atom);
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                static_cast<uint32_t>(atoms.size()), atoms.data());
        } else if (auto found = m_offeredAtoms.find(request.target); found != m_offeredAtoms.end()) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                static_cast<uint32_t>(found->second.size()), found->second.constData());
        } else {
            // A notify without a property is how the protocol refuses a target; convert() turns it
            // into nullopt.
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        // With an empty event mask the server delivers the event to the client that created the
        // requestor window. The property is written before this, so the data is there when the
        // requestor hears of it.
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
        // Without the flush the answer could stay in xcb's output buffer while the thread goes
        // back to waiting.
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    xcb_atom_t m_property = 0;
    xcb_atom_t m_targets = 0;
    std::map<std::string, QByteArray> m_offered;
    std::map<xcb_atom_t, QByteArray> m_offeredAtoms;
    std::atomic<bool> m_serving = false;
    std::thread m_server;
};

ConfigItem windowItem()
{
    ConfigItem item;
    // Each call makes a new id, so the test encodes the very item it copied rather than a second
    // one.
    item.id = QUuid::createUuid();
    item.name = u"Left half"_s;
    item.keys = { u"ctrl+j"_s, u"w"_s, u"h"_s };
    item.type = ItemType::Action;
    item.action = ConfigAction { u"core.window"_s, u"arrange"_s, { { u"arrangement"_s, JSONValue(u"left-half"_s) } } };
    return item;
}

TEST(QtConfigClipboardOnDisplay, AnotherProgramReadsACopyAsPrivateDataAndAsText)
{
    QtConfigClipboard clipboard;
    const ConfigItem copied = windowItem();
    ASSERT_TRUE(copyConfigItemToClipboard(clipboard, copied));
    const QByteArray expected = *encodeConfigItemForClipboard(copied);

    SelectionPeer peer;
    ASSERT_TRUE(peer.isConnected());
    auto read = std::async(std::launch::async, [&peer] {
        // Braces evaluate left to right, so the second conversion starts after the first has
        // ended. Both use the same property and event queue and must not overlap.
        return std::pair { peer.convert("com.quorlenhaven.pellix.config-item"), peer.convert("UTF8_STRING") };
    });
    const auto [privateData, text] = awaitOnMain(read);
    ASSERT_TRUE(privateData);
    EXPECT_EQ(*privateData, expected);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, expected);
}

TEST(QtConfigClipboardOnDisplay, PastesWhatAnotherProgramOffers)
{
    const QByteArray legacy = R"({"name": "Older", "keys": ["o"], "type": "action",
        "action": {"type": "shellCommand", "command": "ls"}})";
    const struct
    {
        const char *name;
        std::map<std::string, QByteArray> offered;
        std::optional<QString> pastedName;
    } cases[] = {
        { "the legacy type before damaged text", { { "com.zazbel.config-item", legacy }, { "UTF8_STRING", "{" } },
            u"Older"_s },
        { "text from an editor", { { "UTF8_STRING", R"({"name": "Typed", "keys": ["t"], "type": "group"})" } },
            u"Typed"_s },
        { "text that is no item", { { "UTF8_STRING", "hello" } }, std::nullopt },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QtConfigClipboard clipboard;
        // Read before the peer takes the clipboard, so that the wait below can see the change.
        const int before = clipboard.changeCount();
        SelectionPeer peer;
        ASSERT_TRUE(peer.isConnected());
        peer.offer(testCase.offered);
        // Qt hears of the new owner by an event; until then it may answer from what it knew.
        const QDeadlineTimer deadline(3000);
        while (clipboard.changeCount() == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The peer answers on its own thread, so this call may wait for the data on the main
        // thread.
        const auto pasted = readConfigItemFromClipboard(clipboard);
        // Stops the test on a mismatch, which makes the dereference of pastedName below valid. For
        // "hello" both sides are empty and no name is compared.
        ASSERT_EQ(pasted.has_value(), testCase.pastedName.has_value());
        if (pasted) {
            EXPECT_EQ(pasted->name, *testCase.pastedName);
        }
    }
}

} // namespace
} // namespace pellix
