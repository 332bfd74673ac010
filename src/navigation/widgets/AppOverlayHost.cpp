#include "navigation/widgets/AppOverlayHost.h"

#include "core/Log.h"
#include "core/QtMainExecutor.h"
#include "engine/HotkeyManager.h"
#include "navigation/HintTargetSync.h"
#include "navigation/widgets/CommandMenuSurface.h"
#include "navigation/widgets/ConfirmationModalSurface.h"
#include "navigation/widgets/HintOverlaySurface.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "navigation/widgets/SurfaceTransition.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

/// The application's engine, held weakly: a push that finds it gone is skipped.
class HotkeyManagerSuspension final : public HotkeySuspending
{
public:
    explicit HotkeyManagerSuspension(HotkeyManager &engine)
        : m_engine(&engine)
    { }
    void addSuspensionReason(const QString &reason) override
    {
        if (m_engine)
            m_engine->addSuspensionReason(reason);
    }
    void removeSuspensionReason(const QString &reason) override
    {
        if (m_engine)
            m_engine->removeSuspensionReason(reason);
    }

private:
    QPointer<HotkeyManager> m_engine;
};

/// Whether the widget's rectangle survives the clipping of every ancestor up to the root: a row
/// scrolled out of a scroll area's viewport is clipped away there.
bool isOnScreenWithin(QWidget *widget, QWidget *root)
{
    const QRect own(QPoint(0, 0), widget->size());
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect inAncestor(widget->mapTo(ancestor, QPoint(0, 0)), own.size());
        if (!inAncestor.intersects(ancestor->rect()))
            return false;
        if (ancestor == root)
            return true;
    }
    return false;
}

/// The open pop-up when it has an overlay host of its own, as the tray menu has: its targets are
/// the only ones the keyboard can reach while it is open. A pop-up list without one (a combo box's)
/// does not count.
QWidget *popupWithItsOwnHost()
{
    QWidget *popup = QApplication::activePopupWidget();
    return popup && popup->findChild<AppOverlayHost *>() ? popup : nullptr;
}

/// Takes a surface off the screen at once, leaving only a fading picture of it in the host. It is
/// deleted later: the click that closed it may still be running inside one of its buttons.
template <typename Surface> SurfaceGhost *retire(QPointer<Surface> &surface, AppOverlayHost &host)
{
    SurfaceGhost *picture = surfacetransition::disappear(*surface, host, surfacetransition::kPanelScale);
    surface->hide();
    surface->deleteLater();
    surface = nullptr;
    return picture;
}

} // namespace

AppOverlayHost::AppOverlayHost(QWidget *root, const QSet<AppKeyboardScope> &supportedScopes,
    AppActionRegistry &registry, std::shared_ptr<HotkeySuspending> engine, MainExecutor *executor)
    : QWidget(root)
    , m_root(root)
    , m_supportedScopes(supportedScopes)
    , m_registry(&registry)
    , m_engine(std::move(engine))
    , m_executor(executor ? *executor : static_cast<MainExecutor &>(QtMainExecutor::shared()))
    , m_suspensionKey(suspensionKey(supportedScopes))
{
    Q_ASSERT(root);
    setObjectName(u"AppOverlayHost"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(root->rect());
    hide();

    m_hintOverlay = new HintOverlaySurface(this);
    m_hintOverlay->hide();

    root->installEventFilter(this);
    connect(&registry, &AppActionRegistry::stateChanged, this, [this] {
        refreshSurfaces();
        scheduleSync();
    });
    connect(&HintTargetChanges::shared(), &HintTargetChanges::changed, this, &AppOverlayHost::scheduleSync);
    refreshSurfaces();
    scheduleSync();
}

AppOverlayHost::AppOverlayHost(
    QWidget *root, const QSet<AppKeyboardScope> &supportedScopes, AppActionRegistry &registry, HotkeyManager &engine)
    : AppOverlayHost(root, supportedScopes, registry, std::make_shared<HotkeyManagerSuspension>(engine))
{ }

AppOverlayHost::~AppOverlayHost()
{
    if (m_root)
        m_root->removeEventFilter(this);
    if (m_covered)
        m_covered->removeEventFilter(this);
    // The coordinator's teardown queues the empty push and the removal of the key.
    m_sync.reset();
}

AppOverlayHost *AppOverlayHost::of(QWidget *widget)
{
    for (QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *host = ancestor->findChild<AppOverlayHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
        // The root's host may be away in a covered window just now.
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            for (AppOverlayHost *host : window->findChildren<AppOverlayHost *>())
                if (host->m_root == ancestor)
                    return host;
    }
    return nullptr;
}

void AppOverlayHost::coverWindow(QWidget *window)
{
    if (window == m_covered)
        return;
    if (m_covered)
        m_covered->removeEventFilter(this);
    m_covered = window;
    if (window)
        window->installEventFilter(this);
    followActiveRoot();
    refreshSurfaces();
    scheduleSync();
}

QWidget *AppOverlayHost::activeRoot() const
{
    return parentWidget();
}

void AppOverlayHost::followActiveRoot()
{
    QWidget *target = m_covered && m_covered->isVisible() ? m_covered.data() : m_root.data();
    if (!target || parentWidget() == target)
        return;
    const bool wasVisible = isVisible();
    setParent(target);
    setGeometry(target->rect());
    for (QWidget *layer : { static_cast<QWidget *>(m_hintOverlay), static_cast<QWidget *>(m_commandMenu),
             static_cast<QWidget *>(m_confirmation) }) {
        if (layer)
            layer->setGeometry(rect());
    }
    if (wasVisible)
        show();
}

QString AppOverlayHost::suspensionKey(const QSet<AppKeyboardScope> &scopes)
{
    QStringList names;
    for (AppKeyboardScope scope : scopes)
        names.append(rawValue(scope));
    std::sort(names.begin(), names.end());
    return u"AppOverlayHost-"_s + names.join(u'-');
}

AppKeyboardScope AppOverlayHost::effectiveScope() const
{
    return m_registry->isCommandMenuPresented() ? m_registry->commandMenuScope() : m_registry->currentScope();
}

bool AppOverlayHost::supportsCurrentScope() const
{
    return m_supportedScopes.contains(AppKeyboardScope::global) || m_supportedScopes.contains(effectiveScope());
}

bool AppOverlayHost::showsHintOverlay() const
{
    return m_registry->isHintModePresented() && supportsCurrentScope();
}

bool AppOverlayHost::showsCommandMenu() const
{
    // The menu belongs to the window it was opened for; a `global` host does not draw it.
    return m_registry->isCommandMenuPresented() && m_supportedScopes.contains(m_registry->commandMenuScope());
}

bool AppOverlayHost::showsConfirmation() const
{
    return m_registry->confirmationRequest().has_value() && supportsCurrentScope();
}

bool AppOverlayHost::shouldSuspendHotkeys() const
{
    return supportsCurrentScope()
        && (m_registry->isCommandMenuPresented() || m_registry->isHintModePresented()
            || m_registry->isRowHintModeActive() || m_registry->confirmationRequest().has_value());
}

QList<HintTargetGeometry> AppOverlayHost::visibleHintTargets() const
{
    QList<HintTargetGeometry> targets;
    QWidget *root = activeRoot();
    if (!root)
        return targets;
    const QList<HintTargetModifier *> modifiers = root->findChildren<HintTargetModifier *>();
    for (const HintTargetModifier *modifier : modifiers) {
        QWidget *widget = modifier->widget();
        // Targets of another top-level window parented here (a dialog) belong to that window's host.
        if (!widget || !widget->isVisible() || widget->window() != root->window() || isAncestorOf(widget))
            continue;
        const QRectF frame(widget->mapTo(root, QPoint(0, 0)), widget->size());
        if (frame.width() <= 0 || frame.height() <= 0 || !isOnScreenWithin(widget, root))
            continue;
        targets.append({ modifier->id(), modifier->title(), frame, modifier->priority() });
    }
    return targets;
}

QList<HintResolvedTarget> AppOverlayHost::ownHintTargets() const
{
    QList<HintResolvedTarget> own;
    if (!m_registry || !m_sync || !m_sync->lastTargets())
        return own;
    const QList<HintTargetGeometry> &pushed = *m_sync->lastTargets();
    for (const HintResolvedTarget &target : m_registry->hintTargets()) {
        // By identifier: a frame that moved a moment ago reaches the registry one turn later.
        const bool isOwn = std::any_of(pushed.begin(), pushed.end(),
            [&target](const HintTargetGeometry &geometry) { return geometry.id == target.id; });
        if (isOwn)
            own.append(target);
    }
    return own;
}

void AppOverlayHost::scheduleSync()
{
    if (m_isSyncScheduled)
        return;
    m_isSyncScheduled = true;
    m_executor.post([host = QPointer<AppOverlayHost>(this)] {
        if (host && host->m_isSyncScheduled)
            host->syncNow();
    });
}

void AppOverlayHost::syncNow()
{
    m_isSyncScheduled = false;
    if (!m_registry || isRunningUnderTestRunner())
        return;
    if (!m_sync)
        m_sync = std::make_unique<HintTargetSyncCoordinator>(*m_registry, m_engine, m_executor);
    // Pushed after the pop-up's own list, this window's targets would take the labels away from
    // the menu the user is typing into.
    QWidget *popup = popupWithItsOwnHost();
    const bool yieldsToPopup = popup && popup != window();
    const bool changed = m_sync->update(yieldsToPopup ? QList<HintTargetGeometry>() : visibleHintTargets(),
        supportsCurrentScope(), shouldSuspendHotkeys(), m_suspensionKey);
    // Which badges are this host's changed with what it pushed.
    if (changed && m_registry->isHintModePresented())
        refreshSurfaces();
}

void AppOverlayHost::refreshSurfaces()
{
    if (!m_registry || !m_root)
        return;
    const bool underTestRunner = isRunningUnderTestRunner();
    // Another window's targets are framed in that window's coordinates: drawn here they would label
    // nothing.
    const QList<HintResolvedTarget> ownTargets = underTestRunner ? QList<HintResolvedTarget>() : ownHintTargets();
    const bool hints = !underTestRunner && showsHintOverlay() && !ownTargets.isEmpty();
    if (hints)
        m_hintOverlay->setState(ownTargets, m_registry->hintInput());
    m_hintOverlay->setGeometry(rect());
    if (hints && m_hintOverlay->isHidden()) {
        m_hintOverlay->show();
        surfacetransition::appear(*m_hintOverlay, surfacetransition::kNoScale);
    } else if (!hints && !m_hintOverlay->isHidden()) {
        watchLeaving(surfacetransition::disappear(*m_hintOverlay, *this, surfacetransition::kNoScale));
        m_hintOverlay->hide();
    }

    // The menu is made afresh at each opening, with its field not yet focused.
    if (!underTestRunner && showsCommandMenu()) {
        if (!m_commandMenu) {
            QWidget *focus = QApplication::focusWidget();
            m_focusBeforeCommandMenu = focus && focus->window() == window() ? focus : nullptr;
            m_commandMenu = new CommandMenuSurface(*m_registry, m_executor, this);
            m_commandMenu->setGeometry(rect());
            m_commandMenu->refresh();
            m_commandMenu->show();
            surfacetransition::appear(*m_commandMenu, surfacetransition::kPanelScale);
        }
        m_commandMenu->setGeometry(rect());
        m_commandMenu->refresh();
        m_commandMenu->show();
    } else if (m_commandMenu) {
        const bool hadFocus = m_commandMenu->isAncestorOf(QApplication::focusWidget());
        watchLeaving(retire(m_commandMenu, *this));
        // The keyboard goes back where it was before the menu took it into its search field.
        if (hadFocus && m_focusBeforeCommandMenu && m_focusBeforeCommandMenu->isVisible())
            m_focusBeforeCommandMenu->setFocus(Qt::OtherFocusReason);
        m_focusBeforeCommandMenu = nullptr;
    }

    if (!underTestRunner && showsConfirmation()) {
        const ConfirmationRequest &request = *m_registry->confirmationRequest();
        if (!m_confirmation) {
            m_confirmation = new ConfirmationModalSurface(*m_registry, request, this);
            m_confirmation->setGeometry(rect());
            m_confirmation->show();
            surfacetransition::appear(*m_confirmation, surfacetransition::kPanelScale);
        } else if (!m_confirmation->shows(request))
            m_confirmation->setRequest(request);
        m_confirmation->setGeometry(rect());
        m_confirmation->show();
        m_confirmation->raise(); // above everything else in the stack
    } else if (m_confirmation) {
        watchLeaving(retire(m_confirmation, *this));
    }

    const bool blocksPointer = m_commandMenu || m_confirmation;
    setAttribute(Qt::WA_TransparentForMouseEvents, !blocksPointer);
    const bool shown = hints || blocksPointer || hasLeavingSurfaces();
    if (shown) {
        setGeometry(activeRoot()->rect());
        raise();
    }
    setVisible(shown);
}

void AppOverlayHost::closeCommandMenuIfInactive()
{
    // Checked a turn later: Qt is still inside its activation change, and a window that is active
    // again by then (a brief hand-over through the window manager) keeps its menu.
    m_executor.post([host = QPointer<AppOverlayHost>(this)] {
        if (!host || !host->m_registry || !host->activeRoot() || !host->showsCommandMenu())
            return;
        if (host->activeRoot()->isActiveWindow())
            return;
        // Left open, the menu would keep the global triggers suspended while the user types in
        // another application; it closes as a pop-up does when its window loses the focus.
        host->m_registry->closeCommandMenu();
    });
}

void AppOverlayHost::dismissModesOfHiddenRoot()
{
    // A prompt, hints or a menu left up in a window nobody sees would keep the global triggers
    // suspended until the window is found again. Each cancel ends one of them, the prompt through
    // its own cancel action; a cancel with none of them up would reach the window's handlers.
    for (int mode = 0; mode < 4 && m_registry && shouldSuspendHotkeys(); ++mode)
        m_registry->perform(AppActionID::cancel);
}

bool AppOverlayHost::hasLeavingSurfaces() const
{
    const QList<SurfaceGhost *> ghosts = findChildren<SurfaceGhost *>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(ghosts.begin(), ghosts.end(), [](const SurfaceGhost *ghost) { return !ghost->isHidden(); });
}

void AppOverlayHost::watchLeaving(SurfaceGhost *picture)
{
    // The host stays up, transparent to the pointer, until the last leaving picture has faded.
    if (picture) {
        connect(picture, &SurfaceGhost::finished, this, [this] {
            if (!hasLeavingSurfaces())
                refreshSurfaces();
        });
    }
}

bool AppOverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_covered && m_covered) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            // Reparenting inside the window's own show or hide breaks Qt's focus bookkeeping.
            m_executor.post([host = QPointer<AppOverlayHost>(this)] {
                if (host) {
                    host->followActiveRoot();
                    host->refreshSurfaces();
                    host->scheduleSync();
                }
            });
            break;
        default:
            break;
        }
    }
    if (watched == m_root && event->type() == QEvent::Hide) {
        // Checked a turn later, when a hidden window reads as such; a minimised one still reads as
        // visible and keeps its modes.
        m_executor.post([host = QPointer<AppOverlayHost>(this)] {
            if (host && host->m_root && !host->m_root->isVisible())
                host->dismissModesOfHiddenRoot();
        });
    }
    if (watched == activeRoot()) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(activeRoot()->rect());
            for (QWidget *layer : { static_cast<QWidget *>(m_hintOverlay), static_cast<QWidget *>(m_commandMenu),
                     static_cast<QWidget *>(m_confirmation) }) {
                if (layer)
                    layer->setGeometry(rect());
            }
            scheduleSync();
            break;
        case QEvent::ChildAdded:
            // Content added later would otherwise cover the overlays.
            if (isVisible())
                raise();
            break;
        case QEvent::WindowDeactivate:
            if (showsCommandMenu())
                closeCommandMenuIfInactive();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pellix
