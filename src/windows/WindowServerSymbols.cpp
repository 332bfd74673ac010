/*
 * Builds two tables of window-server functions from libraries opened through the resolver. Both
 * load functions open their library, fetch functions by name through lookup, and return nothing as
 * soon as the library or a required function is missing, so a caller never receives a table with a
 * required entry empty. Only the SkyLight table has optional entries, which are fetched last.
 */
#include "windows/WindowServerSymbols.h"

namespace pellix {

namespace {

constexpr int kLazyBinding = 1;

template<typename Function>
Function lookup(const WindowServerLibrary &library, const char *name)
{
    const std::any symbol = library.symbol(QByteArray(name));
    // The pointer form of any_cast gives null for an empty value or another type instead of
    // throwing, so a function of a different signature ends up as the empty function returned
    // below.
    if (const Function *function = std::any_cast<Function>(&symbol))
        return *function;
    return {};
}

} // namespace

std::optional<SkyLightSymbols> SkyLightSymbols::load(WindowServerSymbolResolving &resolver)
{
    const std::shared_ptr<WindowServerLibrary> library
        = resolver.open(QString::fromUtf16(kSkyLightLibraryPath), kLazyBinding);
    if (!library)
        return std::nullopt;

    // Required, in this order; the first missing one ends the lookup.
    SkyLightSymbols symbols;
    // The assignment is tested in place: an empty std::function converts to false.
    if (!(symbols.mainConnectionID = lookup<MainConnectionID>(*library, "CGSMainConnectionID")))
        return std::nullopt;
    if (!(symbols.copyManagedDisplaySpaces = lookup<CopyManagedDisplaySpaces>(*library, "CGSCopyManagedDisplaySpaces")))
        return std::nullopt;
    if (!(symbols.copySpacesForWindows = lookup<CopySpacesForWindows>(*library, "CGSCopySpacesForWindows")))
        return std::nullopt;
    if (!(symbols.copyWindowProperty = lookup<CopyWindowProperty>(*library, "CGSCopyWindowProperty")))
        return std::nullopt;
    if (!(symbols.setFrontProcessWithOptions
            = lookup<SetFrontProcessWithOptions>(*library, "_SLPSSetFrontProcessWithOptions")))
        return std::nullopt;
    if (!(symbols.postEventRecordTo = lookup<PostEventRecordTo>(*library, "SLPSPostEventRecordTo")))
        return std::nullopt;

    // From here on a missing function no longer fails the load. Its entry stays empty, and calling
    // an empty std::function throws, so test these entries before use.
    symbols.copyWindowsWithOptionsAndTags
        = lookup<CopyWindowsWithOptionsAndTags>(*library, "CGSCopyWindowsWithOptionsAndTags");
    symbols.managedDisplayGetCurrentSpace
        = lookup<ManagedDisplayGetCurrentSpace>(*library, "CGSManagedDisplayGetCurrentSpace");
    symbols.isDisplayAnimating = lookup<IsDisplayAnimating>(*library, "SLSManagedDisplayIsAnimating");
    // The second name is tried only when the first is missing. Both share one signature, so
    // callers need not know which was found.
    if (!symbols.isDisplayAnimating)
        symbols.isDisplayAnimating = lookup<IsDisplayAnimating>(*library, "CGSManagedDisplayIsAnimating");
    symbols.setActiveMenuBarDisplayIdentifier
        = lookup<SetActiveMenuBarDisplayIdentifier>(*library, "SLSSetActiveMenuBarDisplayIdentifier");
    symbols.copyBestManagedDisplayForPoint
        = lookup<CopyBestManagedDisplayForPoint>(*library, "SLSCopyBestManagedDisplayForPoint");
    symbols.setSpaceFrontProcess = lookup<SetSpaceFrontProcess>(*library, "SLSSpaceSetFrontPSN");
    return symbols;
}

std::optional<HIServicesSymbols> HIServicesSymbols::load(WindowServerSymbolResolving &resolver)
{
    const std::shared_ptr<WindowServerLibrary> library
        = resolver.open(QString::fromUtf16(kHIServicesLibraryPath), kLazyBinding);
    if (!library)
        return std::nullopt;
    HIServicesSymbols symbols;
    if (!(symbols.axElementGetWindow = lookup<AXElementGetWindow>(*library, "_AXUIElementGetWindow")))
        return std::nullopt;
    if (!(symbols.getProcessForPID = lookup<GetProcessForPID>(*library, "GetProcessForPID")))
        return std::nullopt;
    return symbols;
}

} // namespace pellix
