#pragma once

#include "navigation/AppActionDescriptor.h"

#include <QString>

#include <optional>

namespace pellix {

/// The key cap and tooltip of a card button that does what a UI action does.
struct EditorButtonKeyLabel
{
    QString keyLabel;
    QString toolTip;

    friend bool operator==(const EditorButtonKeyLabel &, const EditorButtonKeyLabel &) = default;
};

/// From the action's first binding, so the labels follow the catalogue: the key of its first
/// token (the binding's title when it has none) and "<title> (<binding title>)". Without a
/// descriptor or binding: the fallback key and the bare title.
EditorButtonKeyLabel editorButtonKeyLabel(
    const std::optional<AppActionDescriptor> &descriptor, const QString &fallbackKey, const QString &title);

/// How much of a row's hint sequence the typed input has reached.
struct RowHintBadgeAppearance
{
    /// The first characters drawn in the accent colour.
    qsizetype highlightedCount = 0;
    /// 0.35 once the input can no longer reach the row.
    qreal opacity = 1.0;

    friend bool operator==(const RowHintBadgeAppearance &, const RowHintBadgeAppearance &) = default;
};

RowHintBadgeAppearance rowHintBadgeAppearance(const QString &sequence, const QString &input, bool isActive);

} // namespace pellix
