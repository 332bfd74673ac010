#pragma once

#include "core/Executor.h"

#include <QHash>
#include <QListView>
#include <QPointer>
#include <QUuid>

class QMenu;
class QPropertyAnimation;
class QVariantAnimation;

namespace pellix {

class AppActionRegistry;
class ConfigListModel;
class ConfigListRowModel;
class HierarchyRowDelegate;
class ShortcutActionButton;
class UserDefaults;

/// The scrolling body of the list screen: one row per visible flat node, drawn by a delegate, with
/// the list's own selection written back to the screen's selection. Only the rows on screen exist
/// as widgets: an invisible anchor over each carries its ".select" hint target, and a selected or
/// hovered row gets its Edit and Delete buttons, which carry ".edit" and ".delete".
///
/// A new scroll request of the screen, and the content's own appearance, scroll the selected row
/// to the middle 0.01 s later; a request that comes before then replaces the pending one, and the
/// target is the one selected when the request came.
class ConfigListContent : public QListView
{
    Q_OBJECT

public:
    static constexpr double kScrollDelaySeconds = 0.01;
    static constexpr int kScrollMilliseconds = 200;
    static constexpr int kDemoScrollMilliseconds = 500;
    static constexpr int kScrollLayoutAttempts = 50;
    static constexpr int kRowMilliseconds = 120;
    static constexpr int kDemoRowMilliseconds = 300;

    /// `userDefaults` may be null (demonstration mode off).
    ConfigListContent(ConfigListModel &model, AppActionRegistry &registry, MainExecutor &executor,
        UserDefaults *userDefaults, QWidget *parent = nullptr);
    ~ConfigListContent() override;

    ConfigListRowModel &rows() const { return *m_rows; }
    /// Follows the screen's and the registry's state; cheap when nothing the rows show changed.
    void refresh();
    void scheduleSelectionScroll();

    /// The row under the pointer, -1 when none.
    int hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(int row);
    /// The Edit and Delete buttons of the row, while shown (null otherwise).
    ShortcutActionButton *editButton(const QString &nodeID) const;
    ShortcutActionButton *deleteButton(const QString &nodeID) const;
    /// The rows that have widgets now (anchors), in row order.
    QStringList anchoredRowIDs() const;
    /// The context menu of a row; the caller owns it.
    QMenu *makeContextMenu(int row, QWidget *parent);
    QPropertyAnimation *scrollAnimation() const { return m_scrollAnimation; }

Q_SIGNALS:
    /// A scroll to the row started (animated towards the given scroll-bar value).
    void scrolledToRow(const QString &nodeID, int value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    struct RowWidgets;

    void scrollToRow(const std::optional<QString> &target, int attempt = 0);
    void syncSelectionToView();
    void updateRowWidgets();
    void updateRowWidgetsOnce();
    void keepFocusInList(const RowWidgets &widgets);
    void perform(int row, int command);
    void animateEmphasis(const QString &nodeID, bool isActive);
    qreal emphasis(int row, bool isSelected) const;
    std::unique_ptr<RowWidgets> makeRowWidgets(int row);

    ConfigListModel &m_model;
    QPointer<AppActionRegistry> m_registry;
    MainExecutor &m_executor;
    UserDefaults *m_userDefaults = nullptr;
    ConfigListRowModel *m_rows = nullptr;
    HierarchyRowDelegate *m_delegate = nullptr;
    QUuid m_seenScrollRequest;
    TimerHandle m_scrollWork;
    QPropertyAnimation *m_scrollAnimation = nullptr;
    int m_hoveredRow = -1;
    bool m_isSyncingSelection = false;
    bool m_isUpdatingRowWidgets = false;
    bool m_needsRowWidgetPass = false;
    QString m_rowHintInput;
    bool m_isRowHintModeActive = false;
    QHash<QString, std::shared_ptr<RowWidgets>> m_rowWidgets;
    /// Rows whose selected-or-hovered look is changing, with how far it has come.
    QHash<QString, qreal> m_emphasis;
    QHash<QString, QPointer<QVariantAnimation>> m_emphasisAnimations;
};

} // namespace pellix
