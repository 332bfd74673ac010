#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace pellix {

/// The kinds of chip the debug strip draws.
enum class DebugOverlayChipKind {
    HintOption,
    /// The one chip shown when there are no tokens: "(listening...)".
    Listening,
    Token,
    /// A token that begins with "Pressed:" or "Sequence:".
    HighlightedToken,
};

struct DebugOverlayChipStyle
{
    qreal fontSize = 13;
    QFont::Weight weight = QFont::DemiBold;
    qreal horizontalPadding = 10;
    qreal verticalPadding = 6;
    QColor background;
    QColor text;
    qreal shadowRadius = 3;

    bool operator==(const DebugOverlayChipStyle &) const = default;
};

struct DebugOverlayChip
{
    QString text;
    DebugOverlayChipKind kind = DebugOverlayChipKind::Token;
    /// In the strip's own coordinates.
    QRectF rect;
};

/// The debug strip's pure arithmetic: where the window goes and where each chip sits in it.
class DebugOverlayLayout
{
public:
    static constexpr int kStripHeight = 64;
    /// The window's size before the first placement.
    static constexpr QSize kInitialSize { 600, 48 };

    /// The strip spans the middle 80 % of the available width; its vertical centre lies 10 % of the
    /// available height above the available area's bottom edge (y grows downwards on X11).
    static QRect frame(const QRect &availableGeometry);

    /// Case-sensitive prefixes choose the highlighted style; the text itself is shown verbatim.
    static DebugOverlayChipKind tokenKind(const QString &token);
    static DebugOverlayChipStyle style(DebugOverlayChipKind kind);
    /// The monospaced font of a chip kind.
    static QFont font(DebugOverlayChipKind kind);

    /// A row of hint-option chips (only when there are any) above a row of token chips (or the one
    /// "(listening...)" chip), centred in `area`.
    static QList<DebugOverlayChip> chips(const QStringList &hintOptions, const QStringList &tokens, const QSizeF &area);
};

} // namespace pellix
