#pragma once

#include "core/Executor.h"
#include "navigation/AppActionDescriptor.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace pellix {

class AppActionRegistry;

/// One entry of the command menu: the action's title, its aliases on one line and the chip of its
/// first binding; highlighted while selected. A click runs it.
class CommandMenuRow : public QAbstractButton
{
    Q_OBJECT

public:
    CommandMenuRow(const AppActionDescriptor &descriptor, QWidget *parent = nullptr);

    const AppActionDescriptor &descriptor() const { return m_descriptor; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    /// The aliases line as shown, cut at its end to the row's width.
    QString shownAliases() const;
    /// The first binding's title; empty when the action has none.
    QString chipText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppActionDescriptor m_descriptor;
    bool m_isSelected = false;
};

/// The open command menu over a window: a dimming backdrop that takes no clicks and a centred panel
/// with the title, a search field and the actions the registry offers in the current context. The
/// query, the entries and the selection live in the registry; every gesture becomes a registry
/// call. The search field takes the focus once the menu is shown, and the list scrolls the selected
/// entry to its centre.
class CommandMenuSurface : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPanelWidth = 560;
    static constexpr int kMaximumListHeight = 320;

    CommandMenuSurface(AppActionRegistry &registry, MainExecutor &executor, QWidget *parent = nullptr);
    ~CommandMenuSurface() override;

    QWidget *panel() const { return m_panel; }
    QLineEdit *searchField() const { return m_search; }
    QScrollArea *resultList() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }
    QList<CommandMenuRow *> rows() const;

    /// Redraws from the registry's state; the host calls it on every change.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// The surface's own keys, used when no key router took them first.
    bool handleKey(QKeyEvent *event);
    void rebuildRows(const QList<AppActionDescriptor> &entries);
    void scheduleScrollToSelection();
    void scrollToSelection();
    void layoutPanel();

    QPointer<AppActionRegistry> m_registry;
    MainExecutor &m_executor;
    QWidget *m_panel = nullptr;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_list = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_empty = nullptr;
    std::optional<QList<AppActionDescriptor>> m_entries;
    std::optional<AppActionID> m_selection;
    bool m_hasRequestedFocus = false;
    QPointer<QVariantAnimation> m_scroll;
};

} // namespace pellix
