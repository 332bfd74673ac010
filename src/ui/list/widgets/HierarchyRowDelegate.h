#pragma once

#include <QAbstractItemDelegate>
#include <QPixmap>
#include <QRectF>

#include <functional>
#include <memory>

namespace pellix {

class ConfigListRowModel;
class ShortcutRowHintBadge;
class TokenSequenceView;
class UserDefaults;

/// Where the parts of one row sit, leading to trailing: the 52-point hint column, the indentation
/// (20 per level), the icon, title and subtitle, the key path with the pause mark of a disabled
/// item, and the 168-point action column.
struct HierarchyRowLayout
{
    static constexpr qreal kSpacing = 12;
    static constexpr qreal kHintColumnWidth = 52;
    static constexpr qreal kIndentPerLevel = 20;
    static constexpr qreal kIconSide = 16;
    static constexpr qreal kKeyPathMinimumWidth = 220;
    static constexpr qreal kKeyPathMaximumWidth = 360;
    static constexpr qreal kPauseSide = 14;
    static constexpr qreal kActionColumnWidth = 168;
    static constexpr qreal kSelectionStripeLeadingInset = 56;
    static constexpr int kRowHeight = 40;

    QRectF hintColumn;
    /// Empty at depth 0: a top-level row has no indentation.
    QRectF indentation;
    QRectF icon;
    QRectF text;
    /// Empty for a row without item.
    QRectF keyPath;
    /// Empty unless the item is disabled.
    QRectF pauseMark;
    QRectF actionColumn;

    static HierarchyRowLayout make(const QRectF &row, int depth, bool hasItem, bool isDisabled);
};

/// Draws the rows of the configuration list. The buttons of a selected or hovered row are widgets
/// of the list (they are clicked and carry hint targets); the delegate leaves their column empty.
class HierarchyRowDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    /// `emphasis` answers how far a row has come towards its selected-or-hovered look (0 to 1, in
    /// between while it animates); `rowHintState` the registry's row-hint input and mode.
    HierarchyRowDelegate(const ConfigListRowModel &rows, std::function<qreal(int row, bool isActive)> emphasis,
        std::function<std::pair<QString, bool>()> rowHintState, QObject *parent = nullptr);
    ~HierarchyRowDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    /// The key chips of `m_tokens` at its size, drawn once and cached.
    QPixmap keyPathPixmap(const QPalette &palette, qreal pixelRatio) const;

    const ConfigListRowModel &m_rows;
    std::function<qreal(int, bool)> m_emphasis;
    std::function<std::pair<QString, bool>()> m_rowHintState;
    // Never shown: the delegate renders them into the row so badges and chips match the editors'.
    std::unique_ptr<TokenSequenceView> m_tokens;
    std::unique_ptr<ShortcutRowHintBadge> m_badge;
};

} // namespace pellix
