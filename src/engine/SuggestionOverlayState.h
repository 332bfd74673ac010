#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace pellix {

/// One row of the suggestion overlay: the key (or dynamic-choice label) that selects it and what
/// the row shows.
struct SuggestionOptionPresentation
{
    QString key;
    std::optional<QString> name;
    /// Secondary text; only dynamic-choice rows carry one.
    std::optional<QString> detail;
    bool isRunningApplication = false;
    /// The application whose icon the row shows.
    std::optional<QString> applicationPath;
    /// Shown pressed during the selection feedback.
    bool isPressed = false;
    /// The name that application gives itself; the tile standing in for a missing icon shows its
    /// first letter. The overlay reads it for the rows that need it.
    std::optional<QString> applicationName;

    friend bool operator==(const SuggestionOptionPresentation &, const SuggestionOptionPresentation &) = default;
};

/// What the overlay shows: the tokens typed so far, the rows in display order and the heading.
/// An empty `options` list is valid: the overlay then shows its empty state.
struct SuggestionOverlayState
{
    QList<QString> sequence;
    QList<SuggestionOptionPresentation> options;
    std::optional<QString> title;

    friend bool operator==(const SuggestionOverlayState &, const SuggestionOverlayState &) = default;
};

} // namespace pellix

Q_DECLARE_METATYPE(pellix::SuggestionOptionPresentation)
Q_DECLARE_METATYPE(pellix::SuggestionOverlayState)
