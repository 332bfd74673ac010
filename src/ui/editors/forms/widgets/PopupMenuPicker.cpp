#include "ui/editors/forms/widgets/PopupMenuPicker.h"

#include "core/QtMainExecutor.h"
#include "ui/editors/widgets/EditorStyle.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace pellix {

void PopupMenuBridge::openMenu() const
{
    if (m_button)
        m_button->showPopup();
}

PopupMenuPicker::PopupMenuPicker(MainExecutor *executor, QWidget *parent)
    : QComboBox(parent)
    , m_executor(executor ? executor : &QtMainExecutor::shared())
{
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this, &PopupMenuPicker::choose);
    view()->installEventFilter(this);
}

bool PopupMenuPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The open list chooses with Space as with Return, as a menu does.
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = view()->currentIndex();
            hidePopup();
            if (current.isValid()) {
                setCurrentIndex(current.row());
                choose(current.row());
            }
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void PopupMenuPicker::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    // The style shows the focus only faintly, if at all; a keyboard user needs to see it.
    if (!hasFocus())
        return;
    QPainter painter(this);
    EditorStyle::drawFocusRing(painter, QRectF(rect()), 4, palette());
}

void PopupMenuPicker::update(
    const QList<PopupMenuItem> &items, PopupMenuSelectionBinding selection, PopupMenuBridge *bridge)
{
    m_selection = std::move(selection);
    m_items = items;
    const quint64 generation = ++m_generation;
    {
        const QSignalBlocker blocker(this);
        clear();
        for (const PopupMenuItem &item : m_items)
            addItem(item.title);
        const PopupMenuSelectionPlan plan = PopupMenuSelection::plan(m_items, m_selection.read());
        setCurrentIndex(plan.selectedIndex.value_or(-1));
        if (plan.deferredWrite) {
            // The binding as it is now: a later update may hand the picker another one.
            QPointer<PopupMenuPicker> guard(this);
            m_executor->post([guard, generation, binding = m_selection, value = *plan.deferredWrite] {
                // A later update or choice has its own say; this one is out of date.
                if (!guard || guard->m_generation != generation)
                    return;
                if (PopupMenuSelection::needsWriteBack(binding.read(), value))
                    binding.write(value);
            });
        }
    }
    if (bridge)
        bridge->setButton(this);
}

void PopupMenuPicker::choose(int index)
{
    if (index < 0 || index >= m_items.size() || !m_selection.write)
        return;
    ++m_generation;
    m_selection.write(m_items.at(index).value);
}

} // namespace pellix
