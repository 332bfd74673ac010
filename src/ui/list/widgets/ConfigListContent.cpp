/*
 * Shows the flattened hierarchy as a list view and keeps it in step with the screen's model and
 * the action registry. A refresh loads the rows, copies the model's selection into the view and
 * then matches the live widgets to the rows on screen; selection changes made in the view travel
 * back to the model. Buttons, hint targets and menu entries all end in perform(), with the row
 * looked up again by node id at the moment they fire. Scrolls to the selection are delayed through
 * the executor, and an emphasis value per node id feeds the delegate while a row fades.
 */
#include "ui/list/widgets/ConfigListContent.h"

#include "config/TimingSettings.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/widgets/EditorStyle.h"
#include "ui/list/ConfigListModel.h"
#include "ui/list/HierarchyRowPresentation.h"
#include "ui/list/widgets/ConfigListRowModel.h"
#include "ui/list/widgets/HierarchyRowDelegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Unscoped, so that the values convert to the int command that perform() takes.
enum RowAction { rowSelect, rowEdit, rowAssignLabel, rowAdd, rowRemove };

} // namespace

/// The widgets of one row on screen. Hidden at once when the row leaves (so its hint targets go
/// away now) and deleted later: a click of its own button may still be running.
struct ConfigListContent::RowWidgets
{
    // The anchor and the button strip are children of the viewport and can be deleted by Qt; the
    // guarded pointers then read null instead of dangling.
    QPointer<QWidget> anchor;
    QPointer<HintTargetModifier> selectTarget;
    QString title;
    QPointer<QWidget> buttons;
    QPointer<ShortcutActionButton> edit;
    QPointer<ShortcutActionButton> remove;
    /// Selected or hovered, as last shown.
    bool isActive = false;

    ~RowWidgets()
    {
        dropButtons();
        if (anchor) {
            anchor->hide();
            anchor->deleteLater();
        }
    }

    void dropButtons()
    {
        if (buttons) {
            buttons->hide();
            buttons->deleteLater();
        }
        // After deleteLater() the widgets live on until the event loop runs, so the guarded
        // pointers would not clear by themselves yet. Nulling them now lets the next widget pass
        // see a row without buttons.
        buttons = nullptr;
        edit = nullptr;
        remove = nullptr;
    }
};

ConfigListContent::ConfigListContent(ConfigListModel &model, AppActionRegistry &registry, MainExecutor &executor,
    UserDefaults *userDefaults, QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_registry(&registry)
    , m_executor(executor)
    , m_userDefaults(userDefaults)
{
    setObjectName(u"ConfigListContent"_s);
    m_rows = new ConfigListRowModel(
        [this](const ConfigItem &item) { return m_model.actionKindLabel(item); }, this);
    setModel(m_rows);
    // The delegate gets callbacks instead of values. That is why code that changes the emphasis or
    // the hint state only has to ask the viewport for a repaint.
    m_delegate = new HierarchyRowDelegate(
        *m_rows, [this](int row, bool isSelected) { return emphasis(row, isSelected); },
        [this] { return std::pair(m_rowHintInput, m_isRowHintModeActive); }, this);
    setItemDelegate(m_delegate);
    // Holds together with scrollToRow(), which computes a row's place from one fixed height.
    setUniformItemSizes(true);
    // A filtered list of thousands of rows is laid out in steps, so a keystroke never waits for it.
    setLayoutMode(QListView::Batched);
    setBatchSize(400);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setAccessibleName(tr("Configuration"));
    m_scrollAnimation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Taken as seen before the first refresh, so a request older than this view starts no scroll
    // here. The first showEvent() schedules one in any case.
    m_seenScrollRequest = m_model.selectionScrollRequest();
    refresh();
}

ConfigListContent::~ConfigListContent()
{
    // The pending scroll is dropped and the row widgets are released while the viewport that
    // parents them still exists.
    m_scrollWork.cancel();
    m_rowWidgets.clear();
}

void ConfigListContent::refresh()
{
    // Rows come first: the selection and the widget pass below look node ids up in them.
    m_rows->setRows(m_model.flatHierarchy());
    if (m_registry) {
        m_rows->setRowHintBindings(m_registry->rowHintBindings());
        // The delegate's callback reads these copies, not the registry, so they are updated before
        // the repaint is requested.
        if (m_registry->rowHintInput() != m_rowHintInput
            || m_registry->isRowHintModeActive() != m_isRowHintModeActive) {
            m_rowHintInput = m_registry->rowHintInput();
            m_isRowHintModeActive = m_registry->isRowHintModeActive();
            viewport()->update();
        }
    }
    // Must run before the widget pass, which gives buttons to the rows the view holds as selected.
    syncSelectionToView();
    // A request counts as new when its id differs from the last one handled, whichever row is
    // selected.
    if (m_model.selectionScrollRequest() != m_seenScrollRequest) {
        m_seenScrollRequest = m_model.selectionScrollRequest();
        scheduleSelectionScroll();
    }
    updateRowWidgets();
}

void ConfigListContent::scheduleSelectionScroll()
{
    m_scrollWork.cancel();
    // The target is fixed now: a selection changed before the scroll runs does not move it.
    std::optional<QString> target;
    // With nothing selected the target stays empty. The job is posted all the same and does
    // nothing, but it has replaced any earlier one.
    if (!m_model.selection().isEmpty())
        target = m_model.selection().first();
    m_scrollWork = m_executor.postAfter(kScrollDelaySeconds, [weak = QPointer(this), target] {
        if (weak)
            weak->scrollToRow(target);
    });
}

void ConfigListContent::scrollToRow(const std::optional<QString> &target, int attempt)
{
    if (!target)
        return;
    // The node may have left the rows during the delay; the scroll is then dropped.
    const int row = m_rows->rowOf(*target);
    if (row < 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    // Rows have one height, so the place is known before the batched layout has reached the row;
    // until the scroll range has grown that far, the scroll waits for the layout.
    const int rowHeight = HierarchyRowLayout::kRowHeight;
    // Puts the middle of the row at the middle of the viewport, then limits it to the range the
    // full list will have. With a row height of 40 and a viewport of 300, row 10 gives 400 + 20 -
    // 150 = 270; if there are 12 rows, only 480 - 300 = 180 is reachable, so the value is 180. Row
    // 0 gives -130 and ends at 0.
    const int centre = row * rowHeight + rowHeight / 2 - viewport()->height() / 2;
    const int reachable = std::max(0, m_rows->rowCount() * rowHeight - viewport()->height());
    const int value = std::clamp(centre, 0, reachable);
    // Waits at most 50 times 0.01 s, about half a second. Each retry is stored in the same handle,
    // so a newer request cancels the waiting one too.
    if (bar->maximum() < value && attempt < kScrollLayoutAttempts) {
        m_scrollWork = m_executor.postAfter(kScrollDelaySeconds, [weak = QPointer(this), target, attempt] {
            if (weak)
                weak->scrollToRow(target, attempt + 1);
        });
        return;
    }
    const bool demo = m_userDefaults && isDemoModeEnabled(*m_userDefaults);
    // A scroll still running is stopped first, and the new one starts from wherever the bar
    // stands, so the list does not jump.
    m_scrollAnimation->stop();
    m_scrollAnimation->setDuration(demo ? kDemoScrollMilliseconds : kScrollMilliseconds);
    m_scrollAnimation->setStartValue(bar->value());
    // The limit matters only when the retries ran out: the scroll then ends at the furthest place
    // laid out so far.
    m_scrollAnimation->setEndValue(std::min(value, bar->maximum()));
    m_scrollAnimation->start();
    Q_EMIT scrolledToRow(*target, value);
}

void ConfigListContent::syncSelectionToView()
{
    QItemSelection wanted;
    for (const QString &id : m_model.selection()) {
        // Selected ids that have no row at present are passed over; the model keeps them.
        const int row = m_rows->rowOf(id);
        if (row >= 0)
            wanted.select(m_rows->index(row), m_rows->index(row));
    }
    QItemSelectionModel *selection = selectionModel();
    QModelIndexList shown = selection->selectedIndexes();
    QModelIndexList want = wanted.indexes();
    // The two lists can hold the same rows in a different order. Sorting both makes the comparison
    // depend on the rows alone, so an unchanged selection ends here without touching the view.
    std::sort(shown.begin(), shown.end());
    std::sort(want.begin(), want.end());
    if (shown == want)
        return;
    // select() calls selectionChanged() before it returns. Without the flag that call would write
    // the view's selection back to the model and lose the selected ids that have no row.
    m_isSyncingSelection = true;
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves just the current index and leaves the selection made above as it is.
    if (!want.isEmpty())
        selection->setCurrentIndex(want.first(), QItemSelectionModel::NoUpdate);
    m_isSyncingSelection = false;
}

void ConfigListContent::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    if (!m_isSyncingSelection) {
        QModelIndexList indexes = selectionModel()->selectedIndexes();
        // The selection model gives indexes in the order of its ranges. Sorted by row, the first
        // id handed to the model is the topmost selected row, and scheduleSelectionScroll() takes
        // the model's first id as its target.
        std::sort(indexes.begin(), indexes.end());
        QStringList ids;
        for (const QModelIndex &index : indexes)
            ids.append(m_rows->node(index.row()).node.id);
        // The view shows the previous rows until the screen has published new ones.
        if (!indexes.isEmpty() || !m_model.selection().isEmpty())
            m_model.setSelection(ids);
    }
    // Runs during a sync as well, since rows gain and lose their buttons with the selection
    // whoever changed it.
    updateRowWidgets();
}

void ConfigListContent::setHoveredRow(int row)
{
    // Mouse moves within one row end here, before any repaint or widget pass.
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    viewport()->update();
    updateRowWidgets();
}

ShortcutActionButton *ConfigListContent::editButton(const QString &nodeID) const
{
    const auto found = m_rowWidgets.constFind(nodeID);
    return found == m_rowWidgets.cend() ? nullptr : found.value()->edit.data();
}

ShortcutActionButton *ConfigListContent::deleteButton(const QString &nodeID) const
{
    const auto found = m_rowWidgets.constFind(nodeID);
    return found == m_rowWidgets.cend() ? nullptr : found.value()->remove.data();
}

QStringList ConfigListContent::anchoredRowIDs() const
{
    // The hash has no order, so ids are paired with their row numbers and sorted. An id whose row
    // is gone has a negative number and comes before the others.
    QList<std::pair<int, QString>> rows;
    for (auto it = m_rowWidgets.cbegin(); it != m_rowWidgets.cend(); ++it)
        rows.append({ m_rows->rowOf(it.key()), it.key() });
    std::sort(rows.begin(), rows.end());
    QStringList ids;
    for (const auto &row : rows)
        ids.append(row.second);
    return ids;
}

void ConfigListContent::perform(int row, int command)
{
    // Callers look the row up by id when they fire, so a node that has gone meanwhile arrives as a
    // negative row and nothing happens.
    if (row < 0 || row >= m_rows->rowCount())
        return;
    // A copy: the call may publish new rows.
    const HierarchyNode node = m_rows->node(row).node;
    switch (command) {
    case rowSelect:
        m_model.setSelection({ node.id });
        break;
    // Intermediate groups have an Edit button too; for them it leads to the same call as Assign
    // Label.
    case rowEdit:
        if (!node.item)
            m_model.beginEditIntermediateGroup(node);
        else if (node.item->type == ItemType::Action)
            m_model.beginEditAction(*node.item, std::nullopt);
        else
            m_model.beginEditGroup(*node.item);
        break;
    case rowAssignLabel:
        m_model.beginEditIntermediateGroup(node);
        break;
    case rowAdd:
        m_model.beginNewAction(node);
        break;
    case rowRemove:
        m_model.deleteNode(node);
        break;
    default:
        break;
    }
}

std::unique_ptr<ConfigListContent::RowWidgets> ConfigListContent::makeRowWidgets(int row)
{
    auto widgets = std::make_unique<RowWidgets>();
    const QString id = m_rows->node(row).node.id;
    widgets->title = m_rows->title(row);
    auto *anchor = new QWidget(viewport());
    anchor->setObjectName(u"RowAnchor"_s);
    // The anchor covers its whole row. These attributes let clicks and hover pass through to the
    // list and keep the anchor from filling its area over the drawn row.
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->setAttribute(Qt::WA_NoSystemBackground);
    // The callback keeps the node id and not the row number, because rows added or filtered out
    // above would shift the number before the hint is used.
    widgets->selectTarget = new HintTargetModifier(
        anchor, *m_registry, hierarchyRowHintID(id, u"select"_s), widgets->title, 30, [weak = QPointer(this), id] {
            if (weak)
                weak->perform(weak->m_rows->rowOf(id), rowSelect);
        });
    // Keeps the anchor beneath the button strips, which are children of the same viewport.
    anchor->lower();
    anchor->show();
    widgets->anchor = anchor;
    return widgets;
}

void ConfigListContent::updateRowWidgets()
{
    if (!m_registry)
        return;
    // Showing a hint target can publish registry state that comes back here; one pass at a time.
    if (m_isUpdatingRowWidgets) {
        m_needsRowWidgetPass = true;
        return;
    }
    m_isUpdatingRowWidgets = true;
    do {
        // Cleared before the pass, so a request that arrives during it survives and causes one
        // more pass.
        m_needsRowWidgetPass = false;
        updateRowWidgetsOnce();
    } while (m_needsRowWidgetPass);
    m_isUpdatingRowWidgets = false;
}

void ConfigListContent::updateRowWidgetsOnce()
{
    QSet<QString> visible;
    const QRect area = viewport()->rect();
    // For a hidden or empty list the set of visible ids stays empty, and the loop at the end then
    // releases the widgets of every row.
    if (m_rows->rowCount() > 0 && isVisible()) {
        const QModelIndex first = indexAt(QPoint(0, 0));
        const QModelIndex last = indexAt(QPoint(0, area.bottom()));
        // No row lies at the bottom edge when the list is shorter than the viewport: with 5 rows
        // in a tall viewport the loop runs to row 4. The intersection test below drops rows that
        // turn out to be outside.
        const int from = first.isValid() ? first.row() : 0;
        const int to = last.isValid() ? last.row() : m_rows->rowCount() - 1;
        for (int row = from; row <= to; ++row) {
            const QRect rect = visualRect(m_rows->index(row));
            if (!rect.intersects(area))
                continue;
            const QString &id = m_rows->node(row).node.id;
            visible.insert(id);
            // Widgets belong to the node id, so a row that has moved finds its own again.
            auto found = m_rowWidgets.find(id);
            if (found == m_rowWidgets.end())
                found = m_rowWidgets.insert(id, std::shared_ptr<RowWidgets>(makeRowWidgets(row)));
            RowWidgets &widgets = *found.value();
            // A renamed row keeps its widgets (a file rewritten with new names renames every row
            // on screen); only its hint target's title changes.
            if (const QString title = m_rows->title(row); title != widgets.title) {
                widgets.title = title;
                if (widgets.selectTarget)
                    widgets.selectTarget->setTitle(title);
            }
            // Set on each pass, so the anchor follows its row after a scroll, a resize or a change
            // in the rows above.
            widgets.anchor->setGeometry(rect);

            const bool showsButtons = selectionModel()->isSelected(m_rows->index(row)) || row == m_hoveredRow;
            // The fade starts only when the state flips. New widgets begin as inactive, so a
            // selected row that comes into view fades in.
            if (showsButtons != widgets.isActive) {
                widgets.isActive = showsButtons;
                animateEmphasis(id, showsButtons);
            }
            if (!showsButtons) {
                // The focus has to move before the strip is dropped, since the check looks for the
                // focused widget inside it.
                keepFocusInList(widgets);
                widgets.dropButtons();
                continue;
            }
            const HierarchyNode &node = m_rows->node(row).node;
            // A node can gain or lose its item while keeping its id. The strip is rebuilt when the
            // presence of a Delete button no longer matches the item.
            if (!widgets.buttons || (widgets.remove != nullptr) != node.item.has_value()) {
                keepFocusInList(widgets);
                widgets.dropButtons();
                auto *buttons = new QWidget(viewport());
                buttons->setObjectName(u"RowButtons"_s);
                auto *layout = new QHBoxLayout(buttons);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(6);
                const HierarchyRowButtonLabel editLabel = hierarchyRowEditLabel();
                auto *editButton = new ShortcutActionButton(editLabel.keyLabel, tr("Edit"), buttons);
                editButton->setHelpTitle(editLabel.helpTitle);
                editButton->setExpanded(true);
                // The click and the hint share this function. As with the anchor, the id is
                // resolved only when it runs.
                auto performEdit = [weak = QPointer(this), id] {
                    if (weak)
                        weak->perform(weak->m_rows->rowOf(id), rowEdit);
                };
                connect(editButton, &QAbstractButton::clicked, this, performEdit);
                new HintTargetModifier(
                    editButton, *m_registry, hierarchyRowHintID(id, u"edit"_s), tr("Edit"), 20, performEdit);
                layout->addWidget(editButton);
                widgets.edit = editButton;
                // The same rule as in the context menu: only a node with an item can be deleted.
                if (node.item) {
                    const HierarchyRowButtonLabel deleteLabel = hierarchyRowDeleteLabel();
                    auto *deleteButton = new ShortcutActionButton(deleteLabel.keyLabel, tr("Delete"), buttons);
                    deleteButton->setHelpTitle(deleteLabel.helpTitle);
                    deleteButton->setRole(ShortcutActionButton::Role::destructive);
                    deleteButton->setExpanded(true);
                    auto performDelete = [weak = QPointer(this), id] {
                        if (weak)
                            weak->perform(weak->m_rows->rowOf(id), rowRemove);
                    };
                    connect(deleteButton, &QAbstractButton::clicked, this, performDelete);
                    new HintTargetModifier(
                        deleteButton, *m_registry, hierarchyRowHintID(id, u"delete"_s), tr("Delete"), 20, performDelete);
                    layout->addWidget(deleteButton);
                    widgets.remove = deleteButton;
                }
                widgets.buttons = buttons;
            }
            const HierarchyRowLayout layout = HierarchyRowLayout::make(QRectF(rect), 0, false, false);
            const QSize size = widgets.buttons->sizeHint();
            const QRect column = layout.actionColumn.toAlignedRect();
            // Aligns the strip with the right edge of the action column, centred in height.
            // QRect::right() is the last column inside the rectangle, hence the + 1: for a column
            // of x 200 and width 100, right() is 299, and a strip 80 wide starts at 220 and ends
            // at 299.
            widgets.buttons->setGeometry(
                column.right() - size.width() + 1, column.center().y() - size.height() / 2, size.width(), size.height());
            widgets.buttons->show();
            // Lifts the strip above the row's anchor.
            widgets.buttons->raise();
        }
    }
    // Releases the widgets of rows that have scrolled away or left the list. erase() returns the
    // next entry, so the iterator is advanced by hand only for rows that stay.
    for (auto it = m_rowWidgets.begin(); it != m_rowWidgets.end();) {
        if (visible.contains(it.key())) {
            ++it;
        } else {
            keepFocusInList(*it.value());
            it = m_rowWidgets.erase(it);
        }
    }
}

void ConfigListContent::keepFocusInList(const RowWidgets &widgets)
{
    // A focused widget that is hidden hands the focus to the next Tab stop, which can be the search
    // field (that would suspend the triggers); the focus of a row's button that goes stays in the list.
    QWidget *focus = QApplication::focusWidget();
    // Covers both buttons of the strip. Focus held anywhere else, such as in the search field, is
    // left alone.
    if (widgets.buttons && focus && widgets.buttons->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

void ConfigListContent::paintEvent(QPaintEvent *event)
{
    // The rows are painted first, so that the ring lies on top of them.
    QListView::paintEvent(event);
    if (!hasFocus())
        return;
    // The list as a whole holds the keyboard (its keys move the selection): a ring inside its edges.
    // The view repaints when it gains or loses the focus.
    QPainter painter(viewport());
    EditorStyle::drawFocusRing(painter, QRectF(viewport()->rect()), 6, palette());
}

void ConfigListContent::animateEmphasis(const QString &nodeID, bool isActive)
{
    // A fade that is turned round continues from where it stands: a row at 0.4 when it is
    // deselected goes from 0.4 to 0 instead of jumping to 1 first.
    const qreal from = m_emphasis.value(nodeID, isActive ? 0.0 : 1.0);
    // Animations are started with DeleteWhenStopped, so stopping the old one also disposes of it.
    if (QVariantAnimation *running = m_emphasisAnimations.value(nodeID))
        running->stop();
    auto *animation = new QVariantAnimation(this);
    const bool demo = m_userDefaults && isDemoModeEnabled(*m_userDefaults);
    animation->setDuration(demo ? kDemoRowMilliseconds : kRowMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(isActive ? 1.0 : 0.0);
    // Stored before the first tick. A repaint in between would otherwise find no entry, and
    // emphasis() would give the final look too early.
    m_emphasis.insert(nodeID, from);
    m_emphasisAnimations.insert(nodeID, animation);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, nodeID](const QVariant &value) {
        m_emphasis.insert(nodeID, value.toReal());
        viewport()->update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, nodeID, animation] {
        // Only the animation still registered for the node may clear the entries; otherwise one
        // that had been replaced would cut its successor short. Once they are cleared, emphasis()
        // goes by the selection and hover again.
        if (m_emphasisAnimations.value(nodeID) == animation) {
            m_emphasisAnimations.remove(nodeID);
            m_emphasis.remove(nodeID);
            viewport()->update();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

qreal ConfigListContent::emphasis(int row, bool isSelected) const
{
    const QString &id = m_rows->node(row).node.id;
    // A fade in progress takes precedence over the settled value of 1 or 0.
    const auto found = m_emphasis.constFind(id);
    if (found != m_emphasis.cend())
        return *found;
    return isSelected || row == m_hoveredRow ? 1.0 : 0.0;
}

QMenu *ConfigListContent::makeContextMenu(int row, QWidget *parent)
{
    if (row < 0 || row >= m_rows->rowCount())
        return nullptr;
    auto *menu = new QMenu(parent);
    // The menu can stay open while the rows change, so its actions keep the id and find the row
    // when they are triggered.
    const QString id = m_rows->node(row).node.id;
    for (const HierarchyRowMenuEntry &entry : hierarchyRowMenuEntries(m_rows->node(row).node)) {
        QAction *action = menu->addAction(entry.title);
        int command = rowEdit;
        switch (entry.command) {
        case HierarchyRowCommand::edit:
            command = rowEdit;
            break;
        case HierarchyRowCommand::assignLabel:
            command = rowAssignLabel;
            break;
        case HierarchyRowCommand::addToGroup:
            command = rowAdd;
            break;
        case HierarchyRowCommand::remove:
            command = rowRemove;
            break;
        }
        // Menus have no destructive role here; the title says what it does.
        action->setProperty("isDestructive", entry.isDestructive);
        connect(action, &QAction::triggered, this, [weak = QPointer(this), id, command] {
            if (weak)
                weak->perform(weak->m_rows->rowOf(id), command);
        });
    }
    return menu;
}

void ConfigListContent::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    if (!index.isValid())
        return;
    QMenu *menu = makeContextMenu(index.row(), this);
    // popup() returns at once, with the menu still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The base class is not called, so the view's own arrow keys and type-ahead stay off. The ignored
// event goes on to the parent widget.
void ConfigListContent::keyPressEvent(QKeyEvent *event)
{
    // The list's keys are the screen's registered actions; the view adds none of its own.
    event->ignore();
}

void ConfigListContent::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // Showing the list scrolls to the selection even without a new request. The widget pass is
    // needed too, since passes made while the list was hidden created no row widgets.
    scheduleSelectionScroll();
    updateRowWidgets();
}

void ConfigListContent::resizeEvent(QResizeEvent *event)
{
    // The base class goes first here and in scrollContentsBy(), so that the widget pass reads the
    // new row positions.
    QListView::resizeEvent(event);
    updateRowWidgets();
}

void ConfigListContent::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    updateRowWidgets();
}

bool ConfigListContent::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    // Moves arrive without a pressed button because the constructor turned mouse tracking on. A
    // pointer below the last row gives -1.
    case QEvent::MouseMove: {
        const QModelIndex index = indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        setHoveredRow(index.isValid() ? index.row() : -1);
        break;
    }
    case QEvent::Leave:
        setHoveredRow(-1);
        break;
    default:
        break;
    }
    // Hover is only noted in passing; the base class still handles the event.
    return QListView::viewportEvent(event);
}

} // namespace pellix
