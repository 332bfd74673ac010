#pragma once

#include "windows/AccessibilityElement.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <any>
#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// A process as the window server names it: two 32-bit halves, zeroed before each lookup.
struct ProcessSerialNumber
{
    quint32 highLongOfPSN = 0;
    quint32 lowLongOfPSN = 0;

    bool operator==(const ProcessSerialNumber &) const = default;
};

/// One loaded library of window-server functions. A symbol is a `std::function` of the exact
/// signature its table field has; anything else counts as missing.
class WindowServerLibrary
{
public:
    virtual ~WindowServerLibrary() = default;

    /// The function of that name, or an empty value when the library has none.
    virtual std::any symbol(const QByteArray &name) const = 0;
};

/// Opens libraries of window-server functions by path, as a dynamic loader would.
class WindowServerSymbolResolving
{
public:
    virtual ~WindowServerSymbolResolving() = default;

    /// The library, or null when it cannot be opened. `mode` is the loader's binding mode (1: lazy).
    virtual std::shared_ptr<WindowServerLibrary> open(const QString &path, int mode) = 0;
};

inline constexpr char16_t kSkyLightLibraryPath[] = u"/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
inline constexpr char16_t kHIServicesLibraryPath[]
    = u"/System/Library/Frameworks/ApplicationServices.framework/Versions/A/Frameworks/HIServices.framework/HIServices";

/// The window-server functions. The value exists only when every required one was found; an
/// optional one is an empty function when missing.
struct SkyLightSymbols
{
    using MainConnectionID = std::function<quint32()>;
    using CopyManagedDisplaySpaces = std::function<QVariant(quint32 connection)>;
    using ManagedDisplayGetCurrentSpace = std::function<quint64(quint32 connection, const QString &display)>;
    using IsDisplayAnimating = std::function<bool(quint32 connection, const QString &display)>;
    using SetActiveMenuBarDisplayIdentifier
        = std::function<qint32(quint32 connection, const QString &display, const QString &other)>;
    using CopyBestManagedDisplayForPoint = std::function<std::optional<QString>(quint32 connection, QPointF point)>;
    using CopySpacesForWindows
        = std::function<QVariant(quint32 connection, qint64 mask, const QVariantList &windowNumbers)>;
    using CopyWindowsWithOptionsAndTags = std::function<QVariant(quint32 connection, qint64 owner,
        const QVariantList &spaces, qint64 options, qint64 *setTags, qint64 *clearTags)>;
    using CopyWindowProperty
        = std::function<qint32(quint32 connection, quint32 windowNumber, const QString &key, QVariant *value)>;
    using SetFrontProcessWithOptions
        = std::function<qint32(ProcessSerialNumber *process, quint32 windowNumber, quint32 options)>;
    /// The record is 256 bytes long.
    using PostEventRecordTo = std::function<qint32(ProcessSerialNumber *process, const quint8 *record)>;
    using SetSpaceFrontProcess = std::function<qint32(quint32 connection, quint64 space, ProcessSerialNumber process)>;

    MainConnectionID mainConnectionID;
    CopyManagedDisplaySpaces copyManagedDisplaySpaces;
    ManagedDisplayGetCurrentSpace managedDisplayGetCurrentSpace;
    IsDisplayAnimating isDisplayAnimating;
    SetActiveMenuBarDisplayIdentifier setActiveMenuBarDisplayIdentifier;
    CopyBestManagedDisplayForPoint copyBestManagedDisplayForPoint;
    CopySpacesForWindows copySpacesForWindows;
    CopyWindowsWithOptionsAndTags copyWindowsWithOptionsAndTags;
    CopyWindowProperty copyWindowProperty;
    SetFrontProcessWithOptions setFrontProcessWithOptions;
    PostEventRecordTo postEventRecordTo;
    SetSpaceFrontProcess setSpaceFrontProcess;

    /// Opens the window-server library and looks the functions up: the required ones in a fixed
    /// order, stopping at the first that is missing, then the optional ones.
    static std::optional<SkyLightSymbols> load(WindowServerSymbolResolving &resolver);
};

/// The two accessibility-service functions, both present or the whole value absent.
struct HIServicesSymbols
{
    using AXElementGetWindow = std::function<qint32(const AccessibilityElement &element, quint32 *windowNumber)>;
    using GetProcessForPID = std::function<qint32(qint32 processIdentifier, ProcessSerialNumber *process)>;

    AXElementGetWindow axElementGetWindow;
    GetProcessForPID getProcessForPID;

    static std::optional<HIServicesSymbols> load(WindowServerSymbolResolving &resolver);
};

} // namespace pellix
