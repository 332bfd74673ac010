/*
 * Checks how windows and application choices are put in front-to-back order. Window server
 * descriptions become keys of process and window number, and accessibility elements are given the
 * same kind of number, so that the two can be matched. The eligible windows of a process and the
 * choices for running applications are then sorted by those keys. Scripted providers and a fake
 * backend supply the answers, and an attribute or number left out stands for one that can't be
 * read.
 */
#include "fakes/FakeAccessibilityBackend.h"
#include "windows/AccessibilityRunningApplicationWindowSnapshotter.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/AccessibilityWindows.h"
#include "windows/CGWindowOrderingProvider.h"
#include "windows/RunningApplicationChoice.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::FakeAccessibilityBackend;

// Role and subrole must both be readable and match, while the minimized state excludes a window
// only if it is a Boolean true. The text row pins this: QVariant converts "yes" to true, so a
// check by conversion would turn that window away.
TEST(WindowOrderingTest, EligibleStandardWindows)
{
    struct Row
    {
        const char *name;
        std::optional<QVariant> role;
        std::optional<QVariant> subrole;
        std::optional<QVariant> minimized;
        bool eligible;
    };
    const std::vector<Row> rows {
        { "standard window", u"AXWindow"_s, u"AXStandardWindow"_s, false, true },
        { "minimized", u"AXWindow"_s, u"AXStandardWindow"_s, true, false },
        { "minimized unreadable", u"AXWindow"_s, u"AXStandardWindow"_s, std::nullopt, true },
        { "minimized not a Boolean", u"AXWindow"_s, u"AXStandardWindow"_s, u"yes"_s, true },
        { "dialog", u"AXWindow"_s, u"AXDialog"_s, false, false },
        { "floating window", u"AXWindow"_s, u"AXFloatingWindow"_s, false, false },
        { "role unreadable", std::nullopt, u"AXStandardWindow"_s, false, false },
        { "subrole unreadable", u"AXWindow"_s, std::nullopt, false, false },
        { "role not text", 1, u"AXStandardWindow"_s, false, false },
        { "application", u"AXApplication"_s, u"AXStandardWindow"_s, false, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeAccessibilityBackend backend;
        const auto element = AccessibilityElement::windowOf(5, 50);
        if (row.role)
            backend.set(element, u"AXRole"_s, *row.role);
        if (row.subrole)
            backend.set(element, u"AXSubrole"_s, *row.subrole);
        if (row.minimized)
            backend.set(element, u"AXMinimized"_s, *row.minimized);
        EXPECT_EQ(isEligibleStandardWindow(backend, element), row.eligible);
    }
}

class ScriptedWindowInfo final : public CGWindowInfoProviding
{
public:
    QVariant info;
    // Starts at a value other than the option the test passes, so the later comparison fails
    // unless the provider hands its own option on.
    CGWindowListOption askedOptions = 0xFFFF;

    QVariant windowInfo(CGWindowListOption options) override
    {
        askedOptions = options;
        return info;
    }
    QList<QVariantMap> windowDescriptions(const QList<quint32> &) override { return {}; }
};

// An invalid QVariant leaves its key out, so a missing value differs from a present 0: window 13
// has owner 0, window 14 has no owner entry.
QVariantMap windowEntry(const QVariant &layer, const QVariant &number, const QVariant &owner)
{
    QVariantMap entry;
    if (layer.isValid())
        entry.insert(u"kCGWindowLayer"_s, layer);
    if (number.isValid())
        entry.insert(u"kCGWindowNumber"_s, number);
    if (owner.isValid())
        entry.insert(u"kCGWindowOwnerPID"_s, owner);
    return entry;
}

// A key puts the owner first: layer 0, number 11 and owner 100 become {100, 11}. A number given as
// text is dropped, not converted. Window 11 comes out twice, so code that uses the keys has to
// cope with duplicates.
TEST(WindowOrderingTest, FrontToBackKeysKeepOnlyOrdinaryWindowsWithAnOwner)
{
    auto info = std::make_shared<ScriptedWindowInfo>();
    info->info = QVariantList {
        windowEntry(0, 11, 100),
        windowEntry(3, 12, 100), // floating layer
        windowEntry(0, 13, 0), // no owner
        windowEntry(0, 14, QVariant()), // owner missing
        windowEntry(0, u"15"_s, 100), // number of another type
        windowEntry(QVariant(), 16, 100), // layer missing
        windowEntry(-1, 17, 100), // below
        windowEntry(0, 21, 200),
        windowEntry(0, 11, 100), // duplicates are kept
    };
    CGWindowOrderingProvider provider(info, kCGWindowListExcludeDesktopElements);
    EXPECT_EQ(provider.orderedWindowKeys(), (QList<WindowOrderKey> { { 100, 11 }, { 200, 21 }, { 100, 11 } }));
    EXPECT_EQ(info->askedOptions, kCGWindowListExcludeDesktopElements);

    // One entry that is not a map empties the whole result, including the valid window 11 before
    // it, so no partial order comes back.
    info->info = QVariantList { windowEntry(0, 11, 100), 5 };
    EXPECT_TRUE(provider.orderedWindowKeys().isEmpty());
    info->info = QVariant();
    EXPECT_TRUE(provider.orderedWindowKeys().isEmpty());
}

class ScriptedWindowIDs final : public AXWindowIDProviding
{
public:
    QHash<AccessibilityElement, quint32> numbers;
    std::optional<quint32> windowID(const AccessibilityElement &element) override
    {
        const auto found = numbers.constFind(element);
        return found == numbers.constEnd() ? std::nullopt : std::optional<quint32>(*found);
    }
};

// The served window has both numbers, and 501 from the id lookup wins over 999 from the attribute.
// The attribute counts only when the lookup has no answer, and only as a number: the text 503 is
// not parsed.
TEST(WindowOrderingTest, WindowNumbersComeFromTheWindowServerElseTheAttribute)
{
    auto backend = std::make_shared<FakeAccessibilityBackend>();
    auto ids = std::make_shared<ScriptedWindowIDs>();
    const auto served = AccessibilityElement::windowOf(5, 1);
    const auto attributeOnly = AccessibilityElement::windowOf(5, 2);
    const auto neither = AccessibilityElement::windowOf(5, 3);
    ids->numbers.insert(served, 501);
    backend->set(served, u"AXWindowNumber"_s, qint64(999));
    backend->set(attributeOnly, u"AXWindowNumber"_s, qint64(502));
    backend->set(neither, u"AXWindowNumber"_s, u"503"_s);
    AccessibilityWindowNumberProvider provider(ids, backend);
    EXPECT_EQ(provider.windowNumber(served), 501);
    EXPECT_EQ(provider.windowNumber(attributeOnly), 502);
    EXPECT_EQ(provider.windowNumber(neither), std::nullopt);
}

/// Window numbers equal the element's window id, except where a test removes them.
class ElementWindowNumbers final : public WindowNumberProviding
{
public:
    QSet<quint32> unreadable;
    std::optional<qint64> windowNumber(const AccessibilityElement &element) override
    {
        if (unreadable.contains(element.window))
            return std::nullopt;
        return element.window;
    }
};

TEST(WindowOrderingTest, AccessibilityWindowsInScreenOrder)
{
    auto backend = std::make_shared<FakeAccessibilityBackend>();
    auto numbers = std::make_shared<ElementWindowNumbers>();
    AccessibilityRunningApplicationWindowSnapshotter snapshotter(backend, numbers);
    const qint32 pid = 7;
    const auto w1 = backend->addStandardWindow(pid, 1);
    const auto w2 = backend->addStandardWindow(pid, 2);
    const auto w3 = backend->addStandardWindow(pid, 3);
    const auto noNumber = backend->addStandardWindow(pid, 4);
    const auto minimized = backend->addStandardWindow(pid, 5);
    const auto offScreen = backend->addStandardWindow(pid, 6);
    backend->set(minimized, u"AXMinimized"_s, true);
    numbers->unreadable.insert(4);
    backend->setWindows(pid, { noNumber, w1, offScreen, w2, minimized, w3 });

    // The front window is second in the application's own list; a key seen twice counts where
    // it is first seen; another process's window with the same number is someone else's.
    const QList<WindowOrderKey> frontToBack { { pid, 2 }, { 8, 1 }, { pid, 3 }, { pid, 1 }, { pid, 2 } };
    // Window 2 ranks at position 0, window 3 at 2 and window 1 at 3, since {8, 1} lends no place
    // to window 1 of process 7. Windows 4 and 6, one without a number and one without a key in the
    // order, follow in the application's own order. The minimized window is left out altogether.
    EXPECT_EQ(snapshotter.orderAccessibilityWindows(pid, frontToBack),
        (QList<AccessibilityElement> { w2, w3, w1, noNumber, offScreen }));
    // Without a screen order the application's own order stands.
    EXPECT_EQ(snapshotter.orderAccessibilityWindows(pid, {}),
        (QList<AccessibilityElement> { noNumber, w1, offScreen, w2, w3 }));

    EXPECT_EQ(snapshotter.windowElement(pid, 3, pid), w3);
    EXPECT_EQ(snapshotter.windowElement(pid, 5, pid), std::nullopt); // minimized: not eligible
    // Window 3 exists, but the third argument names another process than the first, so no element
    // comes back.
    EXPECT_EQ(snapshotter.windowElement(pid, 3, pid + 1), std::nullopt);

    // Comes last because the whole test shares the backend: with this off no windows are listed,
    // and the lookup by number finds none either.
    backend->trusted = false;
    EXPECT_TRUE(accessibilityWindows(*backend, pid).isEmpty());
    EXPECT_EQ(snapshotter.windowElement(pid, 3, pid), std::nullopt);
}

RunningApplicationChoice choice(const QString &id)
{
    RunningApplicationChoice result;
    result.id = id;
    result.title = id;
    return result;
}

QStringList idsOf(const QList<RunningApplicationChoice> &choices)
{
    QStringList ids;
    for (const auto &c : choices)
        ids.append(c.id);
    return ids;
}

// A group holds its place in the workspace order, its choices, and one list of window keys for
// each choice, matched by position. A choice sorts by the earliest of its keys in the window
// order. Choices without a key there come last, by the group's place and then as listed in the
// group.
TEST(WindowOrderingTest, RunningApplicationChoicesFollowTheirWindowsFrontToBack)
{
    // A: three window choices; B and C: application choices with one window, D: none.
    const RunningApplicationChoiceGroup a { 0, { choice(u"A1"_s), choice(u"A2"_s), choice(u"A3"_s) },
        { { { 10, 1 } }, { { 10, 2 } }, { { 10, 3 } } } };
    const RunningApplicationChoiceGroup b { 1, { choice(u"B"_s) }, { { { 20, 1 } } } };
    const RunningApplicationChoiceGroup c { 4, { choice(u"C"_s) }, { { { 30, 1 } } } };
    const RunningApplicationChoiceGroup d { 2, { choice(u"D"_s) }, { {} } };
    // Terminals: one application of three processes, a window each.
    const RunningApplicationChoiceGroup t { 0, { choice(u"T1"_s), choice(u"T2"_s), choice(u"T3"_s) },
        { { { 11, 1 } }, { { 12, 1 } }, { { 13, 1 } } } };
    // An application choice stands for every window of its application.
    const RunningApplicationChoiceGroup e { 3, { choice(u"E"_s) }, { { { 50, 1 }, { 50, 2 } } } };
    struct Row
    {
        const char *name;
        QList<RunningApplicationChoiceGroup> groups;
        QList<WindowOrderKey> frontToBack;
        QStringList expected;
    };
    // In the first row A3 is found at position 0, B at 1, A1 at 3 and A2 at 4; {99, 1} belongs to
    // no choice and is passed over. D and C have no window in the order, so they follow by group
    // place, 2 before 4, although C is given first. In the row with E its keys sit at 0 and 2, and
    // the earlier one puts it ahead of B at 1.
    const std::vector<Row> rows = {
        { "each window at its own place, not its application's next", { c, a, b, d },
            { { 10, 3 }, { 20, 1 }, { 99, 1 }, { 10, 1 }, { 10, 2 } },
            { u"A3"_s, u"B"_s, u"A1"_s, u"A2"_s, u"D"_s, u"C"_s } },
        { "a dialog behind its main window stays behind it", { a }, { { 10, 2 }, { 10, 1 }, { 10, 3 } },
            { u"A2"_s, u"A1"_s, u"A3"_s } },
        { "no window order: the workspace order, each group as given", { c, a, b, d }, {},
            { u"A1"_s, u"A2"_s, u"A3"_s, u"B"_s, u"D"_s, u"C"_s } },
        { "a window listed twice keeps its first place", { a, b }, { { 10, 2 }, { 20, 1 }, { 10, 2 }, { 10, 1 } },
            { u"A2"_s, u"B"_s, u"A1"_s, u"A3"_s } },
        { "processes of one application interleave with others", { t, b }, { { 13, 1 }, { 20, 1 }, { 11, 1 } },
            { u"T3"_s, u"B"_s, u"T1"_s, u"T2"_s } },
        { "an application choice at its frontmost window", { b, e }, { { 50, 2 }, { 20, 1 }, { 50, 1 } },
            { u"E"_s, u"B"_s } },
        { "nothing to order", {}, { { 10, 1 } }, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(idsOf(orderRunningApplicationChoices(row.groups, row.frontToBack)), row.expected);
    }
}

} // namespace
} // namespace pellix
