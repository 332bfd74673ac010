#pragma once

#include "navigation/AppActionRegistry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace pellix {

/// Where hint targets announce that a frame or a visibility may have changed; every overlay host
/// listens and schedules one coalesced sync, which compares before it pushes anything.
class HintTargetChanges : public QObject
{
    Q_OBJECT

public:
    static HintTargetChanges &shared();

Q_SIGNALS:
    void changed();
};

/// Makes a widget a hint target: while the widget is shown its action is registered with the
/// registry under the identifier, and the overlay host of its window pushes its frame. The object
/// is a child of the widget, so it lives exactly as long as the widget; deleting it earlier ends
/// the target too.
///
/// Only explicit shows and hides count: a minimised window keeps its targets. Two targets with the
/// same identifier share one entry of the registry: the one shown last owns the action, and hiding
/// either removes it.
class HintTargetModifier : public QObject
{
    Q_OBJECT

public:
    /// `id` is dotted ("main.toolbar.add"); a larger `priority` is labelled first.
    HintTargetModifier(QWidget *widget, AppActionRegistry &registry, const QString &id, const QString &title,
        int priority, std::function<void()> action);
    ~HintTargetModifier() override;

    QWidget *widget() const { return m_widget; }
    AppActionRegistry *registry() const { return m_registry; }
    const QString &id() const { return m_id; }
    const QString &title() const { return m_title; }
    /// Renames the target in place (a renamed list row keeps its widget); the host pushes it.
    void setTitle(const QString &title);
    int priority() const { return m_priority; }
    /// Whether the action is registered now (the widget is shown).
    bool isRegistered() const { return m_isRegistered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setRegistered(bool registered);
    /// Watches the widget and its ancestors, so moves, resizes and scrolls anywhere above it reach
    /// the overlay host.
    void watchAncestors();
    void notifyHost();

    QPointer<QWidget> m_widget;
    QPointer<AppActionRegistry> m_registry;
    QString m_id;
    QString m_title;
    int m_priority = 0;
    std::function<void()> m_action;
    bool m_isRegistered = false;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace pellix
