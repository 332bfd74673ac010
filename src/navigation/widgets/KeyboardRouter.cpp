/*
 * Turns each key-down from the key-monitor hub into a lower-case token and a set of facts about
 * focus, recording and pop-ups, then lets `routeKeyEvent` decide over the registry whether the key
 * is dropped or passed on. The facts come from the functions in `m_environment`; the static
 * `openMenu` and `isTextInputFocused` supply two of the live answers. `startMonitoring` and
 * `stopMonitoring` add and remove the hub registration, where 0 stands for none.
 */
#include "navigation/widgets/KeyboardRouter.h"

#include "engine/KeyRecordingHandler.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/KeyboardRouterDecision.h"
#include "navigation/widgets/HintTargetModifier.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>

namespace pellix {

KeyboardRouter::KeyboardRouter(
    AppActionRegistry &registry, LocalKeyMonitoring &monitors, KeyboardRouterEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_monitors(monitors)
    , m_environment(std::move(environment))
{
    // Each gap is filled separately, so a caller can replace one answer and keep the live ones.
    // `handleKeyEvent` calls all four functions without testing them, so none may stay empty.
    if (!m_environment.isApplicationActive)
        m_environment.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!m_environment.isTextInputFocused)
        m_environment.isTextInputFocused = [] { return isTextInputFocused(nullptr); };
    if (!m_environment.isRecording)
        m_environment.isRecording = [] { return KeyRecordingHandler::activeRecorder() != nullptr; };
    if (!m_environment.openMenu)
        m_environment.openMenu = [] { return openMenu(); };
}

KeyboardRouter::~KeyboardRouter()
{
    if (m_registration)
        m_monitors.removeLocalMonitor(m_registration);
}

KeyboardRouter &KeyboardRouter::shared()
{
    // Only the pointer is static, so no destructor runs at program exit and the router cannot call
    // into the hub while statics are being torn down.
    static KeyboardRouter *router = new KeyboardRouter(AppActionRegistry::shared(), LocalKeyMonitoring::shared());
    return *router;
}

void KeyboardRouter::startMonitoring()
{
    if (!m_registration) {
        // The guard turns null when the router is destroyed; a late call then passes the key
        // instead of using a dead object.
        QPointer<KeyboardRouter> self(this);
        m_registration = m_monitors.addLocalMonitor(
            [self](const KeyEventInfo &event) { return self ? self->handleKeyEvent(event) : KeyEventDecision::Pass; });
    }
    if (!m_isMonitoring) {
        // The flag changes before the signal, so a slot that reads `isMonitoring` sees the new
        // value.
        m_isMonitoring = true;
        Q_EMIT isMonitoringChanged(true);
    }
}

void KeyboardRouter::stopMonitoring()
{
    if (m_registration) {
        m_monitors.removeLocalMonitor(m_registration);
        // Back to 0, so a second stop or the destructor does not remove the same registration
        // twice.
        m_registration = 0;
    }
    if (m_isMonitoring) {
        m_isMonitoring = false;
        Q_EMIT isMonitoringChanged(false);
    }
}

KeyEventDecision KeyboardRouter::handleKeyEvent(const KeyEventInfo &event)
{
    if (event.kind != KeyEventKind::KeyDown)
        return KeyEventDecision::Pass;
    // A modal dialog (a file chooser, an alert) answers its own keys, Escape first of all; the
    // window under it must not act on them.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && !modal->property(kRoutesKeysProperty).toBool())
        return KeyEventDecision::Pass;
    KeyRouteFacts facts;
    facts.isApplicationActive = m_environment.isApplicationActive();
    if (!facts.isApplicationActive)
        return KeyEventDecision::Pass;
    // The whole token is lowered, key name and modifiers alike, so letter case cannot distinguish
    // two tokens.
    facts.token
        = KeyTokenCodec::formatToken(KeyTokenCodec::keyNameOrCode(event.keyCode), event.modifierFlags).toLower();
    facts.isTextInputFocused = m_environment.isTextInputFocused();
    facts.isRepeat = event.isRepeat;
    facts.isRecording = m_environment.isRecording();
    const KeyboardRouterEnvironment::OpenMenu menu = m_environment.openMenu();
    facts.isMenuOpen = menu.isOpen;
    facts.menuHasHintTargets = menu.hasHintTargets;
    return routeKeyEvent(m_registry, facts) ? KeyEventDecision::Drop : KeyEventDecision::Pass;
}

KeyboardRouterEnvironment::OpenMenu KeyboardRouter::openMenu()
{
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup)
        return {};
    const QList<HintTargetModifier *> targets = popup->findChildren<HintTargetModifier *>();
    // The search above is recursive, because a target is a child of the widget it marks and may
    // sit at any depth. A target whose widget or an ancestor is hidden does not count.
    const bool hasTargets = std::any_of(targets.begin(), targets.end(), [](const HintTargetModifier *target) {
        return target->widget() && target->widget()->isVisible();
    });
    return { true, hasTargets };
}

bool KeyboardRouter::isTextInputFocused(QWidget *window)
{
    if (!window)
        window = QApplication::activePopupWidget();
    if (!window)
        window = QApplication::activeWindow();
    if (!window)
        return false;
    QWidget *responder = window->focusWidget();
    if (!responder && window->isWindow() && (window->windowFlags() & Qt::Popup) == Qt::Popup)
        responder = window; // a pop-up without a focus child holds the keys itself
    if (!responder)
        return false;

    // The walk starts at the focused widget itself and crosses window borders, so both an editable
    // box's line edit and its list lead to the box.
    for (QWidget *widget = responder; widget; widget = widget->parentWidget()) {
        // A combo box's pop-up list is a window whose parent is the combo box.
        if (qobject_cast<QComboBox *>(widget))
            return true;
    }
    if (qobject_cast<QLineEdit *>(responder) || qobject_cast<QTextEdit *>(responder)
        || qobject_cast<QPlainTextEdit *>(responder) || qobject_cast<QAbstractSpinBox *>(responder))
        return true;

    QString className = QString::fromLatin1(responder->metaObject()->className());
    // Drops the namespace, so one containing "Menu" does not count: "pellix::AddButton" becomes
    // "AddButton". Without a colon, `lastIndexOf` gives -1 and `mid(0)` keeps the whole name.
    className = className.mid(className.lastIndexOf(u':') + 1);
    return className.contains(u"Menu") || className.contains(u"PopUpButton");
}

} // namespace pellix
