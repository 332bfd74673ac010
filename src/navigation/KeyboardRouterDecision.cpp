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

    const bool isOverlayMode = registry.isHintModePresented() || registry.isRowHintModeActive();
    const bool isConfirmationPending = registry.confirmationRequest().has_value();

    if (facts.token == u"f" && !facts.isRecording && !isOverlayMode && !facts.isRepeat && !facts.isTextInputFocused
        && !isConfirmationPending) {
        registry.toggleHintModeAsync();
        return true;
    }

    // A held key would otherwise type its label letter again and again.
    if (isOverlayMode && facts.isRepeat)
        return true;

    const bool handled = !facts.isRecording && registry.handleKeyToken(facts.token, facts.isTextInputFocused);
    return handled || holdsKeyboard(registry);
}

} // namespace pellix
