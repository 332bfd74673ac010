#pragma once

// Scripted collaborators of the activation paths. Each writes its calls into the log under the
// category "Fake", so a test reads them in one order with the activation log's own events.

#include "core/Executor.h"
#include "core/Log.h"
#include "windows/ActivationBridgePresenting.h"
#include "windows/PrivateWindowServerControlling.h"
#include "windows/RunningApplicationActivating.h"
#include "windows/RunningApplicationWindowSnapshotting.h"
#include "windows/WindowFocusing.h"

#include <QHash>

#include <mutex>

namespace pellix::test {

using namespace Qt::StringLiterals;

inline void recordFakeCall(const QString &call)
{
    logMessage(LogLevel::Debug, u"Fake"_s, call);
}

/// A main executor for one test thread that knows whether it is inside a main-thread hop: the
/// test starts "on the command queue" or "on main", every `runOnMain` from off main counts as a
/// hop and runs the task as the main thread. Nothing is queued.
class HopCountingExecutor final : public MainExecutor
{
public:
    explicit HopCountingExecutor(bool startsOnMain = false)
        : m_onMain(startsOnMain)
    { }

    void post(Task task) override { task(); }
    void runOnMain(Task task) override
    {
        if (m_onMain) {
            task();
            return;
        }
        ++hops;
        m_onMain = true;
        task();
        m_onMain = false;
    }
    TimerHandle postAfter(double, Task) override { return {}; }
    bool isMainThread() const override { return m_onMain; }

    int hops = 0;

private:
    bool m_onMain;
};

/// The overlay's bridge; every step records whether it ran on the main thread.
class FakeActivationBridge final : public ActivationBridgePresenting
{
public:
    explicit FakeActivationBridge(const MainExecutor &executor)
        : m_executor(executor)
    { }

    bool promoteAnswer = true;

    void beginActivationBridge(const QString &reason, const RunningApplication &target) override
    {
        record(u"bridge.begin "_s + reason + u" target="_s + QString::number(target.processIdentifier));
    }
    bool promoteActivationBridge(const QString &reason, const RunningApplication &) override
    {
        record(u"bridge.promote "_s + reason);
        return promoteAnswer;
    }
    void endActivationBridge(const QString &reason, const RunningApplication &) override
    {
        record(u"bridge.end "_s + reason);
    }

    int offMainCalls = 0;

private:
    void record(const QString &call)
    {
        if (!m_executor.isMainThread())
            ++offMainCalls;
        recordFakeCall(call);
    }

    const MainExecutor &m_executor;
};

/// This application's own activation; the yield can make a scripted process active.
class FakeSelfApplication final : public SelfApplicationActivating
{
public:
    std::function<void(const RunningApplication &)> onYield;

    void activateSelf(bool ignoringOtherApplications) const override
    {
        recordFakeCall(u"self.activate ignoringOtherApps="_s + (ignoringOtherApplications ? u"true"_s : u"false"_s));
    }
    void yieldActivation(const RunningApplication &application) const override
    {
        recordFakeCall(u"self.yield to="_s + QString::number(application.processIdentifier));
        if (onYield)
            onYield(application);
    }
};

/// The window server with a scripted focus answer.
class FakePrivateWindowServer final : public PrivateWindowServerControlling
{
public:
    PrivateWindowFocusResult focusAnswer;

    /// The desktops as a listing reads them.
    WindowServerSpaceSnapshot snapshot;

    WindowServerSpaceSnapshot spaceSnapshot() override { return snapshot; }
    /// Desktops by window number; a window without an entry is on none.
    QHash<quint32, QList<quint64>> spacesByWindow;
    QList<quint32> spaceQueries;

    QList<quint64> spaceIDsForWindow(quint32 windowNumber) override
    {
        spaceQueries.append(windowNumber);
        return spacesByWindow.value(windowNumber);
    }
    std::optional<QString> windowTitle(quint32) override { return std::nullopt; }
    PrivateWindowFocusResult focusWindow(qint32 processIdentifier, quint32 windowNumber) override
    {
        recordFakeCall(u"server.focus "_s + QString::number(processIdentifier) + u':' + QString::number(windowNumber));
        return focusAnswer;
    }
    void restoreOrigin(std::optional<quint64> originSpaceID, std::optional<qint32> originFrontProcessIdentifier,
        qint32 targetProcessIdentifier) override
    {
        recordFakeCall(u"server.restoreOrigin space="_s + QString::number(originSpaceID.value_or(0)) + u" front="_s
            + QString::number(originFrontProcessIdentifier.value_or(0)) + u" target="_s
            + QString::number(targetProcessIdentifier));
    }
};

/// Live window elements by identity.
class FakeWindowLookup final : public RunningApplicationWindowResolving
{
public:
    QHash<QString, AccessibilityElement> elements;

    void add(qint32 processIdentifier, qint64 windowNumber, AccessibilityElement element)
    {
        elements.insert(key(processIdentifier, windowNumber), element);
    }

    std::optional<AccessibilityElement> windowElement(
        qint32 processIdentifier, qint64 windowNumber, qint32 applicationProcessIdentifier) override
    {
        recordFakeCall(u"lookup "_s + key(processIdentifier, windowNumber));
        if (processIdentifier != applicationProcessIdentifier)
            return std::nullopt;
        const auto found = elements.find(key(processIdentifier, windowNumber));
        if (found == elements.end())
            return std::nullopt;
        return *found;
    }

private:
    static QString key(qint32 processIdentifier, qint64 windowNumber)
    {
        return QString::number(processIdentifier) + u':' + QString::number(windowNumber);
    }
};

/// The accessibility focus sequence: records its arguments, runs the refresh and then the
/// application step when asked to, and answers the scripted value.
class FakeWindowFocusing final : public WindowFocusing
{
public:
    bool answer = false;
    bool runsRefresh = false;
    bool runsActivation = false;

    bool focusWindow(const AccessibilityElement &window, const AccessibilityElement &applicationElement,
        const std::optional<RunningApplication> &application, const RefreshWindow &refreshWindow,
        const ActivateApplication &activateApplication) override
    {
        recordFakeCall(u"focus window="_s + name(window) + u" application="_s + name(applicationElement) + u" pid="_s
            + QString::number(application ? application->processIdentifier : 0));
        if (runsActivation && activateApplication)
            recordFakeCall(u"focus.activateApplication="_s + (activateApplication() ? u"true"_s : u"false"_s));
        if (runsRefresh && refreshWindow) {
            const auto refreshed = refreshWindow();
            recordFakeCall(u"focus.refresh="_s + (refreshed ? name(*refreshed) : u"nil"_s));
        }
        return answer;
    }

    static QString name(const AccessibilityElement &element)
    {
        return QString::number(element.processIdentifier) + u':' + QString::number(element.window);
    }
};

/// A single-window controller with scripted answers per source.
class FakeSingleWindowController final : public SingleWindowRunningApplicationActivating
{
public:
    qint32 pid = 41;
    bool running = true;
    bool directAnswer = false;
    bool currentAnswer = false;

    qint32 processIdentifier() const override { return pid; }
    std::optional<QUrl> bundleURL() const override { return QUrl::fromLocalFile(u"/apps/ed.desktop"_s); }
    std::optional<RunningApplication> runningApplication() const override
    {
        if (!running)
            return std::nullopt;
        return RunningApplication { .processIdentifier = pid, .bundleURL = bundleURL() };
    }
    bool activate(ApplicationActivationOptions) const override { return running && directAnswer; }
    bool activateFromApplication(const RunningApplication &, ApplicationActivationOptions) const override
    {
        return running && currentAnswer;
    }
};

} // namespace pellix::test
