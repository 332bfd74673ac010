#pragma once

#include "ui/editors/forms/PopupMenuSelection.h"

#include <QComboBox>
#include <QPointer>

#include <functional>
#include <optional>

namespace pellix {

class MainExecutor;

/// A two-way binding to the picker's selection, owned by the caller.
struct PopupMenuSelectionBinding
{
    std::function<std::optional<JSONValue>()> read;
    std::function<void(const std::optional<JSONValue> &)> write;
};

class PopupMenuPicker;

/// Lets the owner of a picker open its menu from a hint action. It never owns the picker: it is
/// empty before the picker exists and empties itself when the picker goes away.
class PopupMenuBridge
{
public:
    QComboBox *button() const { return m_button.data(); }
    void setButton(QComboBox *button) { m_button = button; }
    /// Opens the menu; does nothing without a picker.
    void openMenu() const;

private:
    QPointer<QComboBox> m_button;
};

/// A pop-up button choosing one value out of labelled items. Every `update` rebuilds the whole
/// menu and selects the entry the selection plan names; a selection that matches no item is
/// replaced by the first item's value on a later turn of the main queue, never during the update,
/// and only while no later update or choice came in between. A choice writes the entry's value,
/// also when it is already selected.
class PopupMenuPicker : public QComboBox
{
    Q_OBJECT

public:
    /// `executor` none: the live main executor.
    explicit PopupMenuPicker(MainExecutor *executor = nullptr, QWidget *parent = nullptr);

    /// The binding that later choices reach; replaced on every update, like the items.
    void update(const QList<PopupMenuItem> &items, PopupMenuSelectionBinding selection, PopupMenuBridge *bridge);
    const QList<PopupMenuItem> &items() const { return m_items; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void choose(int index);

    MainExecutor *m_executor;
    QList<PopupMenuItem> m_items;
    PopupMenuSelectionBinding m_selection;
    /// Counts updates and choices, so a write-back planned before the latest one never runs.
    quint64 m_generation = 0;
};

} // namespace pellix
