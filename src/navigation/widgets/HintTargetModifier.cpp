#include "navigation/widgets/HintTargetModifier.h"

#include "navigation/AppActionRegistry.h"

#include <QEvent>
#include <QWidget>

namespace pellix {

HintTargetChanges &HintTargetChanges::shared()
{
    static HintTargetChanges *changes = new HintTargetChanges;
    return *changes;
}

HintTargetModifier::HintTargetModifier(QWidget *widget, AppActionRegistry &registry, const QString &id,
    const QString &title, int priority, std::function<void()> action)
    : QObject(widget)
    , m_widget(widget)
    , m_registry(&registry)
    , m_id(id)
    , m_title(title)
    , m_priority(priority)
    , m_action(std::move(action))
{
    Q_ASSERT(widget);
    watchAncestors();
    if (widget->isVisible())
        setRegistered(true);
    notifyHost();
}

HintTargetModifier::~HintTargetModifier()
{
    setRegistered(false);
    for (const QPointer<QWidget> &watched : std::as_const(m_watched)) {
        if (watched)
            watched->removeEventFilter(this);
    }
    notifyHost();
}

void HintTargetModifier::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    notifyHost();
}

void HintTargetModifier::setRegistered(bool registered)
{
    if (registered == m_isRegistered)
        return;
    m_isRegistered = registered;
    if (!m_registry)
        return;
    if (registered)
        m_registry->registerHintAction(m_id, m_action);
    else
        m_registry->unregisterHintAction(m_id);
}

void HintTargetModifier::watchAncestors()
{
    for (const QPointer<QWidget> &watched : std::as_const(m_watched)) {
        if (watched)
            watched->removeEventFilter(this);
    }
    m_watched.clear();
    for (QWidget *widget = m_widget; widget; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched.append(widget);
        if (widget->isWindow())
            break;
    }
}

void HintTargetModifier::notifyHost()
{
    Q_EMIT HintTargetChanges::shared().changed();
}

bool HintTargetModifier::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        // A minimised window sends spontaneous hides; it keeps its targets.
        if (watched == m_widget && !event->spontaneous())
            setRegistered(event->type() == QEvent::Show);
        notifyHost();
        break;
    case QEvent::ParentChange:
        watchAncestors();
        notifyHost();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        notifyHost();
        break;
    default:
        break;
    }
    return false;
}

} // namespace pellix
