#pragma once

#include "config/KeyTokenCodec.h"
#include "engine/SuggestionOverlayState.h"

#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// How the overlay window behaves.
/// - Passive: the hint panel; stays on top, ignores the mouse and never takes the keyboard.
/// - ActivationBridge: may take the keyboard focus; used for dynamic choices and to let this
///   application become active for a moment before it hands the foreground on.
enum class SuggestionOverlayMode { Passive, ActivationBridge };

/// What one show puts on screen.
struct SuggestionOverlayPresentation
{
    /// The typed keys and the options' keys as drawn (`KeyTokenCodec::displayToken`).
    QList<QString> sequence;
    QList<SuggestionOptionPresentation> options;
    std::optional<QString> title;
    SuggestionOverlayMode mode = SuggestionOverlayMode::Passive;

    static SuggestionOverlayPresentation fromState(const SuggestionOverlayState &state, SuggestionOverlayMode mode)
    {
        QList<QString> sequence;
        sequence.reserve(state.sequence.size());
        for (const QString &token : state.sequence)
            sequence.append(KeyTokenCodec::displayToken(token));
        QList<SuggestionOptionPresentation> options = state.options;
        for (SuggestionOptionPresentation &option : options)
            option.key = KeyTokenCodec::displayToken(option.key);
        return { sequence, options, state.title, mode };
    }

    /// A title that is present and not empty.
    bool hasTitle() const { return title.has_value() && !title->isEmpty(); }

    /// Nothing to draw: no title, no sequence token and no option.
    bool isEmpty() const { return !hasTitle() && sequence.isEmpty() && options.isEmpty(); }

    friend bool operator==(const SuggestionOverlayPresentation &, const SuggestionOverlayPresentation &) = default;
};

/// One uninterrupted appearance of the overlay. The identity grows by one (wrapping) each time the
/// overlay is shown while it was not visible; the view treats a new identity as new content.
struct SuggestionOverlayPresentationSession
{
    quint64 identity = 0;
    bool isVisible = false;
};

} // namespace pellix
