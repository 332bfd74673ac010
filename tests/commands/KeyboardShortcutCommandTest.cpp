/*
 * Checks a keyboard shortcut from its text to the posting of its events, with fakes in place of
 * the system. A token is parsed and expanded into an ordered list of modifier and key events;
 * execute validates the token and the delivery mode, picks the global or local route and hands the
 * list to a poster. The route tests then call the posting functions directly. The fakes write into
 * vectors and counters owned by the test or its harness, because the connection or source itself
 * is handed over in a unique_ptr. The log lines are compared as exact text, so rewording one in
 * the command means changing it here.
 */
#include "commands/KeyboardShortcutCommand.h"
#include "config/KeyTokenCodec.h"
#include "fakes/RecordingLogSink.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using Type = KeyboardShortcutEvent::EventType;
// Each modifier has a bit of its own, so held modifiers combine with a bitwise or: command and
// shift together are 0x120000.
constexpr quint64 kCmd = 0x100000;
constexpr quint64 kCtrl = 0x40000;
constexpr quint64 kShift = 0x20000;

// Meant for tokens the codec can parse. The events are built from the normalized token and not
// from the text passed in, as the spelling may change: "cmd" is normalized to "super".
QList<KeyboardShortcutEvent> eventsFor(const QString &token)
{
    const auto parsed = KeyTokenCodec::parseToken(token);
    EXPECT_TRUE(parsed.has_value());
    return KeyboardShortcutCommand::makeEvents(parsed->keyCode, parsed->normalizedToken);
}

// Modifiers go down in token order, then the key goes down and up, then the modifiers are released
// in reverse. The flags of a modifier event give the state after it: for cmd+shift+f20 they grow
// from 0x100000 to 0x120000, return to 0x100000 when shift is released and end at 0. A key without
// modifiers gives just its two key events.
TEST(KeyboardShortcutEventsTest, ChordsBecomeModifierKeyAndReleaseSequences)
{
    EXPECT_EQ(eventsFor(u"cmd+shift+f20"_s),
        (QList<KeyboardShortcutEvent> {
            { Type::FlagsChanged, 55, kCmd, true },
            { Type::FlagsChanged, 56, kCmd | kShift, true },
            { Type::KeyDown, 90, kCmd | kShift, true },
            { Type::KeyUp, 90, kCmd | kShift, false },
            { Type::FlagsChanged, 56, kCmd, false },
            { Type::FlagsChanged, 55, 0, false },
        }));
    EXPECT_EQ(eventsFor(u"ctrl+j"_s),
        (QList<KeyboardShortcutEvent> {
            { Type::FlagsChanged, 59, kCtrl, true },
            { Type::KeyDown, 38, kCtrl, true },
            { Type::KeyUp, 38, kCtrl, false },
            { Type::FlagsChanged, 59, 0, false },
        }));
    EXPECT_EQ(eventsFor(u"s"_s),
        (QList<KeyboardShortcutEvent> { { Type::KeyDown, 1, 0, true }, { Type::KeyUp, 1, 0, false } }));
}

TEST(KeyboardShortcutEventsTest, ModifiersAreReadInTokenOrderSkippingTheKey)
{
    // This passes "cmd" straight in, whereas the chord test reaches the same key code 55 through
    // the normalized "super", so both spellings must be understood.
    EXPECT_EQ(KeyboardShortcutCommand::parseModifiers(u"cmd+ctrl+alt+shift+k"_s),
        (QList<KeyboardShortcutModifier> { { 55, kCmd }, { 59, kCtrl }, { 58, 0x80000 }, { 56, kShift } }));
    EXPECT_TRUE(KeyboardShortcutCommand::parseModifiers(u"plus"_s).isEmpty());
}

struct RunRow
{
    const char *name;
    QString token;
    // An empty optional means the mode is absent and the global route is taken; a stored JSON null
    // is a value and is rejected as invalid.
    std::optional<JSONValue> deliveryMode;
    // What the frontmost lookup answers. Global rows give 7 or nothing here and expect the same
    // result, so the value matters for local delivery only.
    std::optional<qint32> frontmost;
    bool posterAnswer;
    QString expectedMessage;
    /// Absent when nothing may be posted.
    std::optional<KeyboardShortcutDeliveryRoute> expectedRoute;
    // Empty means that the run must log nothing at all, not that the log goes unchecked.
    QString expectedLog;
};

void PrintTo(const RunRow &row, std::ostream *os)
{
    *os << row.name;
}

class KeyboardShortcutRunTest : public testing::TestWithParam<RunRow>
{
};

// The poster and the frontmost lookup are passed in as lambdas, so the run posts nothing to the
// system and its chosen route can be read back. The events are recorded too, but only the route is
// compared, since other tests cover the event lists.
TEST_P(KeyboardShortcutRunTest, DeliveryModeAndMessages)
{
    const RunRow &row = GetParam();
    test::RecordingLogSink sink;
    std::vector<std::pair<QList<KeyboardShortcutEvent>, KeyboardShortcutDeliveryRoute>> posts;
    KeyboardShortcutCommand command(
        u"Find"_s, row.token, row.deliveryMode,
        [&](const QList<KeyboardShortcutEvent> &events, const KeyboardShortcutDeliveryRoute &route) {
            posts.emplace_back(events, route);
            return row.posterAnswer;
        },
        [&] { return row.frontmost; });

    EXPECT_EQ(command.execute(), row.expectedMessage);
    if (row.expectedRoute) {
        // The poster must be called once even in the row where it answers false: a failed post is
        // reported, not repeated.
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].second, *row.expectedRoute);
    } else {
        EXPECT_TRUE(posts.empty());
    }
    const QStringList log = sink.messages(u"KeyboardShortcut"_s);
    if (row.expectedLog.isEmpty())
        EXPECT_TRUE(log.isEmpty()) << log.join(u'|').toStdString();
    else
        EXPECT_EQ(log, QStringList { row.expectedLog });
}

// Mode names are compared exactly, so "Local" is as invalid as a number, while "system" and
// "frontmost" still count as global and local. Messages show the normalized token: "
// Shift+CMD+F20 \n" is trimmed, lowercased and reordered to "super+shift+f20". When the shortcut
// is blank there is no token to show, so the message falls back to the item name "Find". A lone
// "cmd" is refused as "super" in the message, while the log keeps the raw "cmd".
INSTANTIATE_TEST_SUITE_P(Rows, KeyboardShortcutRunTest,
    testing::Values(RunRow { "absent mode is global", u"ctrl+j"_s, std::nullopt, std::nullopt, true,
                        u"Sent shortcut: ctrl+j"_s, KeyboardShortcutDeliveryRoute::global(), {} },
        RunRow { "global mode", u"ctrl+j"_s, JSONValue(u"global"_s), 7, true, u"Sent shortcut: ctrl+j"_s,
            KeyboardShortcutDeliveryRoute::global(), {} },
        RunRow { "local mode goes to the frontmost process", u"ctrl+j"_s, JSONValue(u"local"_s), 4242, true,
            u"Sent shortcut: ctrl+j"_s, KeyboardShortcutDeliveryRoute::local(4242), {} },
        RunRow { "local without frontmost application", u"ctrl+j"_s, JSONValue(u"local"_s), std::nullopt, true,
            u"No frontmost application to receive shortcut: ctrl+j"_s, std::nullopt,
            u"frontmost process unavailable"_s },
        RunRow { "system from an earlier form is global", u"ctrl+j"_s, JSONValue(u"system"_s), 7, true,
            u"Sent shortcut: ctrl+j"_s, KeyboardShortcutDeliveryRoute::global(), {} },
        RunRow { "frontmost from an earlier form is local", u"ctrl+j"_s, JSONValue(u"frontmost"_s), 4242, true,
            u"Sent shortcut: ctrl+j"_s, KeyboardShortcutDeliveryRoute::local(4242), {} },
        RunRow { "mode in other case", u"ctrl+j"_s, JSONValue(u"Local"_s), 1, true, u"Invalid shortcut delivery mode"_s,
            std::nullopt, u"invalid delivery mode"_s },
        RunRow { "number mode", u"ctrl+j"_s, JSONValue(1), 1, true, u"Invalid shortcut delivery mode"_s, std::nullopt,
            u"invalid delivery mode"_s },
        RunRow { "boolean mode", u"ctrl+j"_s, JSONValue(true), 1, true, u"Invalid shortcut delivery mode"_s,
            std::nullopt, u"invalid delivery mode"_s },
        RunRow { "null mode", u"ctrl+j"_s, JSONValue(nullptr), 1, true, u"Invalid shortcut delivery mode"_s,
            std::nullopt, u"invalid delivery mode"_s },
        RunRow { "trimmed and normalized", u"  Shift+CMD+F20 \n"_s, std::nullopt, std::nullopt, true,
            u"Sent shortcut: super+shift+f20"_s, KeyboardShortcutDeliveryRoute::global(), {} },
        RunRow { "post fails", u"ctrl+j"_s, std::nullopt, std::nullopt, false, u"Failed to send shortcut: ctrl+j"_s,
            KeyboardShortcutDeliveryRoute::global(), u"post failed normalized=ctrl+j"_s },
        RunRow { "empty shortcut names the item", QString(), std::nullopt, std::nullopt, true,
            u"Invalid keyboard shortcut: Find"_s, std::nullopt, u"invalid shortcut displayName=Find raw="_s },
        RunRow { "blank shortcut names the item", u" \n "_s, std::nullopt, std::nullopt, true,
            u"Invalid keyboard shortcut: Find"_s, std::nullopt, u"invalid shortcut displayName=Find raw="_s },
        RunRow { "modifier tap is no shortcut", u"cmd"_s, std::nullopt, std::nullopt, true,
            u"Invalid keyboard shortcut: super"_s, std::nullopt, u"invalid shortcut displayName=Find raw=cmd"_s }),
    [](const testing::TestParamInfo<RunRow> &info) {
        // Spaces are not allowed in a GoogleTest parameter name, so "post fails" is registered as
        // "post_fails".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

/// A global-route connection that records posts and fails the ones it is told to.
class FakeConnection final : public KeyboardShortcutConnection
{
public:
    struct Post
    {
        int type;
        quint16 keyCode;
        quint64 flags;
        // Lets GoogleTest compare whole vectors of posts, so that order and count are checked
        // together with the contents.
        bool operator==(const Post &) const = default;
    };

    // The pointers are borrowed and must outlive the connection. Failures are positions in the
    // list of posts, counted from zero.
    explicit FakeConnection(std::vector<Post> *posts, std::vector<int> failures, int *closes, int closeResult)
        : m_posts(posts)
        , m_failures(std::move(failures))
        , m_closes(closes)
        , m_closeResult(closeResult)
    { }

    int postEvent(int type, quint16 keyCode, quint64 flags, quint32) override
    {
        // Taken before the new post is added, so it is that post's own position. Failed posts and
        // cleanup posts are counted as well, which is why a failure list can also aim at an event
        // of the release.
        const int index = int(m_posts->size());
        m_posts->push_back({ type, keyCode, flags });
        // Zero is success. The failure number is repeated in the expected log lines of the tests
        // below, so both have to change together.
        return std::find(m_failures.begin(), m_failures.end(), index) != m_failures.end() ? -536870199 : 0;
    }

    int close() override
    {
        ++*m_closes;
        return m_closeResult;
    }

private:
    std::vector<Post> *m_posts;
    std::vector<int> m_failures;
    int *m_closes;
    int m_closeResult;
};

// Holds what the fake connection records, so it can be checked after the connection is gone. The
// platform's lambdas capture this object's address; it must stay in place and alive while the
// platform is in use.
struct GlobalRouteHarness
{
    std::vector<FakeConnection::Post> posts;
    int closes = 0;
    int requests = 0;

    // The defaults describe a platform where everything works: access 0 means posting is allowed,
    // and a connection is opened. A non-zero access leads to a request, which answers with
    // requestGrants.
    KeyboardShortcutGlobalPlatform platform(std::vector<int> failures, quint32 access = 0, bool requestGrants = false,
        bool connects = true, int closeResult = 0)
    {
        KeyboardShortcutGlobalPlatform p;
        p.checkPostAccess = [access] { return access; };
        p.requestPostAccess = [this, requestGrants] {
            ++requests;
            return requestGrants;
        };
        p.openConnection = [this, failures, connects, closeResult]() -> std::unique_ptr<KeyboardShortcutConnection> {
            if (!connects)
                return nullptr;
            // Passes the harness's own vector and counter, so a second connection on the same
            // harness would go on counting from the first one's posts.
            return std::make_unique<FakeConnection>(&posts, failures, &closes, closeResult);
        };
        p.keyboardType = [] { return 40U; };
        return p;
    }
};

TEST(KeyboardShortcutGlobalRouteTest, PostsEveryEventWithModifierBitsOnly)
{
    GlobalRouteHarness harness;
    auto events = eventsFor(u"ctrl+j"_s);
    // The key-down event now carries 0x50000, and 0x40000 is expected in its post.
    events[1].flags |= 0x10000; // a lock bit never reaches the post
    EXPECT_TRUE(KeyboardShortcutCommand::postGlobalRoute(events, harness.platform({})));
    // The posted types are 12 for a modifier change, 10 for key down and 11 for key up.
    EXPECT_EQ(harness.posts,
        (std::vector<FakeConnection::Post> { { 12, 59, kCtrl }, { 10, 38, kCtrl }, { 11, 38, kCtrl }, { 12, 59, 0 } }));
    EXPECT_EQ(harness.closes, 1);
}

// Post 1 is the key-down of ctrl+j. As it failed, the key does not count as held and gets no
// key-up; only control, which did go down, is released. Without that release the modifier would
// stay pressed for the user.
TEST(KeyboardShortcutGlobalRouteTest, FailedKeyDownReleasesTheHeldModifierOnly)
{
    test::RecordingLogSink sink;
    GlobalRouteHarness harness;
    EXPECT_FALSE(KeyboardShortcutCommand::postGlobalRoute(eventsFor(u"ctrl+j"_s), harness.platform({ 1 })));
    EXPECT_EQ(
        harness.posts, (std::vector<FakeConnection::Post> { { 12, 59, kCtrl }, { 10, 38, kCtrl }, { 12, 59, 0 } }));
    EXPECT_EQ(harness.closes, 1);
    EXPECT_EQ(sink.messages(u"KeyboardShortcut"_s),
        QStringList { u"hid post event failed result=-536870199 type=10 keyCode=38"_s });
}

TEST(KeyboardShortcutGlobalRouteTest, FailedKeyUpReleasesTheKeyThenModifiersLastFirst)
{
    test::RecordingLogSink sink;
    GlobalRouteHarness harness;
    // Post 3 is the key-up of cmd+shift+f20; release post 5 (shift up) fails too and does not stop the release.
    EXPECT_FALSE(KeyboardShortcutCommand::postGlobalRoute(eventsFor(u"cmd+shift+f20"_s), harness.platform({ 3, 5 })));
    // Posts 0 to 2 succeed and the key-up at position 3 fails, so the key still counts as held and
    // its key-up is tried again at position 4. Shift follows at 5 and command at 6. The failure at
    // 5 must not keep command from being released, and it is logged as a cleanup failure, apart
    // from the first error.
    EXPECT_EQ(harness.posts,
        (std::vector<FakeConnection::Post> {
            { 12, 55, kCmd },
            { 12, 56, kCmd | kShift },
            { 10, 90, kCmd | kShift },
            { 11, 90, kCmd | kShift },
            { 11, 90, kCmd | kShift },
            { 12, 56, kCmd },
            { 12, 55, 0 },
        }));
    EXPECT_EQ(sink.messages(u"KeyboardShortcut"_s),
        (QStringList { u"hid post event failed result=-536870199 type=11 keyCode=90"_s,
            u"hid cleanup failed result=-536870199 type=12 keyCode=56"_s }));
}

// Access is requested only when the first check returns non-zero, and a granted request lets the
// post go ahead. A failing close comes after the events are posted, so it is logged but the result
// stays true.
TEST(KeyboardShortcutGlobalRouteTest, AccessAndConnectionFailures)
{
    struct Row
    {
        const char *name;
        quint32 access;
        bool requestGrants;
        bool connects;
        int closeResult;
        bool expected;
        int expectedRequests;
        QStringList expectedLog;
    };
    const std::vector<Row> rows = {
        { "access refused", 1, false, true, 0, false, 1, { u"hid post access denied access=1"_s } },
        { "access granted on request", 1, true, true, 0, true, 1, {} },
        { "no connection", 0, false, false, 0, false, 0, { u"hid post connection unavailable"_s } },
        { "close failure is only logged", 0, false, true, 5, true, 0, { u"hid connection close failed result=5"_s } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingLogSink sink;
        // Made anew for each row so that the request count starts at zero.
        GlobalRouteHarness harness;
        EXPECT_EQ(KeyboardShortcutCommand::postGlobalRoute(eventsFor(u"ctrl+j"_s),
                      harness.platform({}, row.access, row.requestGrants, row.connects, row.closeResult)),
            row.expected);
        EXPECT_EQ(harness.requests, row.expectedRequests);
        EXPECT_EQ(sink.messages(u"KeyboardShortcut"_s), row.expectedLog);
    }
}

/// A local-route source that fails to make the event at one index, and answers the post with `delivers`.
class FakeEventSource final : public KeyboardShortcutEventSource
{
public:
    FakeEventSource(int failAt, bool delivers, std::vector<qint32> *postedTo, int *made)
        : m_failAt(failAt)
        , m_delivers(delivers)
        , m_postedTo(postedTo)
        , m_made(made)
    { }
    // Counts every attempt from zero, the failing one included. A failAt of -1 never matches, so
    // each event is made.
    bool makeEvent(const KeyboardShortcutEvent &) override { return (*m_made)++ != m_failAt; }
    bool postEvents(qint32 processIdentifier) override
    {
        m_postedTo->push_back(processIdentifier);
        return m_delivers;
    }

private:
    int m_failAt;
    bool m_delivers;
    std::vector<qint32> *m_postedTo;
    int *m_made;
};

// Each failing row breaks one condition and leaves the others good, so its log line belongs to
// that condition alone. Every event must be made before the post begins: for ctrl+j, index 2 is
// the key-up, and its failure means that nothing is posted, not even the two events already made.
TEST(KeyboardShortcutLocalRouteTest, PermissionsSourceAndCreation)
{
    struct Row
    {
        const char *name;
        KeyboardShortcutDeliveryRoute route;
        bool trusted;
        bool mayPost;
        bool hasSource;
        int failAt;
        bool delivers;
        bool expected;
        // Kept apart from the expected result because an undelivered post does reach the source
        // and still returns false.
        bool expectPost;
        QStringList expectedLog;
    };
    const auto local = KeyboardShortcutDeliveryRoute::local(99);
    const std::vector<Row> rows = {
        { "posts to the process", local, true, true, true, -1, true, true, true, {} },
        { "undelivered post is a failure", local, true, true, true, -1, false, false, true, {} },
        { "global route value", KeyboardShortcutDeliveryRoute::global(), true, true, true, -1, true, false, false,
            { u"core graphics shortcut delivery only supports local routes"_s } },
        { "not trusted", local, false, true, true, -1, true, false, false, { u"accessibility permission denied"_s } },
        { "may not post", local, true, false, true, -1, true, false, false,
            { u"event synthesis permission denied"_s } },
        { "no source", local, true, true, false, -1, true, false, false, { u"event source unavailable"_s } },
        { "creation fails, nothing posted", local, true, true, true, 2, true, false, false,
            { u"event creation failed type=keyUp keyCode=38"_s } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingLogSink sink;
        std::vector<qint32> postedTo;
        int made = 0;
        // Returning null stands for a system that gives no event source. The source writes through
        // pointers to locals of this loop pass, so they are declared before it and start fresh for
        // each row.
        const auto makeSource = [&]() -> std::unique_ptr<KeyboardShortcutEventSource> {
            if (!row.hasSource)
                return nullptr;
            return std::make_unique<FakeEventSource>(row.failAt, row.delivers, &postedTo, &made);
        };
        EXPECT_EQ(KeyboardShortcutCommand::postLocalRoute(
                      eventsFor(u"ctrl+j"_s), row.route, row.trusted, row.mayPost, makeSource),
            row.expected);
        EXPECT_EQ(postedTo, row.expectPost ? std::vector<qint32> { 99 } : std::vector<qint32> {});
        EXPECT_EQ(sink.messages(u"KeyboardShortcut"_s), row.expectedLog);
    }
}

// Both permission lambdas raise the same counter. The global post must leave it at 0, so a user
// without those permissions can still use that route. The local post raises it to 2: both
// questions are asked even though the first answer is already no, and that answer makes the post
// fail.
TEST(KeyboardShortcutDispatchTest, PermissionsAreAskedOnlyForTheLocalRoute)
{
    int asked = 0;
    GlobalRouteHarness harness;
    KeyboardShortcutPlatform platform;
    platform.local.isProcessTrusted = [&] {
        ++asked;
        return false;
    };
    platform.local.mayPostEvents = [&] {
        ++asked;
        return true;
    };
    platform.global = harness.platform({});
    EXPECT_TRUE(
        KeyboardShortcutCommand::postEvents(eventsFor(u"ctrl+j"_s), KeyboardShortcutDeliveryRoute::global(), platform));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(
        KeyboardShortcutCommand::postEvents(eventsFor(u"ctrl+j"_s), KeyboardShortcutDeliveryRoute::local(5), platform));
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace pellix
