#include "navigation/KeyboardRouterDecision.h"

#include "navigation/AppActionRegistry.h"

namespace pellix {

namespace {

bool holdsKeyboard(const AppActionRegistry &registry)
{
    return registry.confirmationRequest().has_value() || registry.isHintModePresented()
        || registry.isRowHintModeActive();
}

} // namespace

bool routeKeyEvent(AppActionRegistry &registry, const KeyRouteFacts &facts)
{
    if (!facts.isApplicationActive)
        return false;
    // Keys typed at full speed are judged in order: a toggle asked for by the previous key is in
    // force before this one is looked at.
    registry.runPendingHintToggle();

    const bool isOverlayMode = registry.isHintModePresented() || registry.isRowHintModeActive();
    const bool isConfirmationPending = registry.confirmationRequest().has_value();

    if (facts.isMenuOpen && !isOverlayMode && !isConfirmationPending) {
        if (facts.token == u"f" && facts.menuHasHintTargets && !facts.isRecording && !facts.isRepeat) {
            registry.toggleHintModeAsync(AppActionRegistry::HintToggle::targetsOnly);
            return true;
        }
        return false;
    }

    if (facts.token == u"f" && !facts.isRecording && !isOverlayMode && !facts.isRepeat && !facts.isTextInputFocused
        && !facts.isMenuOpen && !isConfirmationPending) {
        registry.toggleHintModeAsync();
        return true;
    }

    // A held key would otherwise type its label letter again and again.
    if (isOverlayMode && facts.isRepeat)
        return true;

    // An open menu is no text field, whatever its class is called.
    const bool isTextInputFocused = facts.isTextInputFocused && !facts.isMenuOpen;
    const bool handled = !facts.isRecording && registry.handleKeyToken(facts.token, isTextInputFocused);
    return handled || holdsKeyboard(registry);
}

} // namespace pellix
