#pragma once

#include "windows/AXWindowIDProviding.h"
#include "windows/PrivateWindowServerControlling.h"
#include "windows/WindowServerSymbols.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pellix {

/// The 256-byte record that asks a process to make one of its windows key.
using MakeKeyEventRecord = std::array<quint8, 256>;

/// The record of one phase (1: first record, 2: second) for a window number.
MakeKeyEventRecord makeKeyEventRecord(quint32 windowNumber, quint8 phase);

/// Posts the first and then the second make-key record; answers both results in that order.
std::pair<qint32, qint32> postMakeKeyEventRecords(ProcessSerialNumber *process, quint32 windowNumber,
    const SkyLightSymbols::PostEventRecordTo &postEventRecordTo);

/// The window-server functions, looked up once through a symbol resolver, behind one recursive
/// lock. Every operation degrades to an empty or absent answer when the functions are missing.
///
/// Every operation but `currentSpaceID` holds the lock from its first step to its return. The
/// lock is recursive because the focus operation asks for a window's Spaces while holding it.
/// Lock order: a caller's own lock (the window-number provider's), then this one.
///
/// The frontmost process is read through `frontmostProcessIdentifier` on the calling thread: it
/// must never wait for the main thread, which may itself be waiting for this lock.
class PrivateWindowServer final : public PrivateWindowServerControlling, public AXWindowIDProviding
{
public:
    struct Environment
    {
        std::shared_ptr<WindowServerSymbolResolving> resolver;
        /// The main display's identifier text; absent when it cannot be formed.
        std::function<std::optional<QString>()> mainDisplayIdentifier;
        /// The process of the frontmost application, read on the calling thread.
        std::function<std::optional<qint32>()> frontmostProcessIdentifier;
    };

    explicit PrivateWindowServer(Environment environment);

    /// The process-wide instance, created on first use with the environment given to
    /// `setSharedEnvironment` before that (without one, every function is missing).
    static PrivateWindowServer &shared();
    static void setSharedEnvironment(Environment environment);

    bool hasSkyLight() const { return m_skyLight.has_value(); }
    bool hasHIServices() const { return m_hiServices.has_value(); }

    std::optional<quint32> windowID(const AccessibilityElement &element) override;
    WindowServerSpaceSnapshot spaceSnapshot() override;
    QList<quint64> spaceIDsForWindow(quint32 windowNumber) override;
    std::optional<QString> windowTitle(quint32 windowNumber) override;
    PrivateWindowFocusResult focusWindow(qint32 processIdentifier, quint32 windowNumber) override;
    void restoreOrigin(std::optional<quint64> originSpaceID, std::optional<qint32> originFrontProcessIdentifier,
        qint32 targetProcessIdentifier) override;

    /// The Space in front on the main display. The caller holds the lock.
    std::optional<quint64> currentSpaceID(quint32 connection, const SkyLightSymbols &symbols);

private:
    std::optional<quint64> resolveCurrentSpaceID(quint32 connection, const SkyLightSymbols &symbols,
        const QList<quint64> &displayCurrentSpaces);

    std::recursive_mutex m_lock;
    Environment m_environment;
    std::optional<SkyLightSymbols> m_skyLight;
    std::optional<HIServicesSymbols> m_hiServices;
};

} // namespace pellix
