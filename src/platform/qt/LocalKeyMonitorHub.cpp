#include "platform/qt/LocalKeyMonitorHub.h"

#include "core/Log.h"
#include "platform/qt/QtKeyCodeTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace pellix {

using namespace Qt::StringLiterals;

LocalKeyMonitorHub::LocalKeyMonitorHub(ScanCodeTranslator translator, QObject *parent)
    : QObject(parent)
    , m_translator(std::move(translator))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

LocalKeyMonitorHub::~LocalKeyMonitorHub()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

LocalKeyMonitoring::Registration LocalKeyMonitorHub::addLocalMonitor(Handler handler)
{
    const Registration registration = m_nextRegistration++;
    m_monitors.push_back({ registration, std::move(handler) });
    return registration;
}

void LocalKeyMonitorHub::removeLocalMonitor(Registration registration)
{
    std::erase_if(m_monitors, [registration](const Monitor &m) { return m.registration == registration; });
}

void LocalKeyMonitorHub::setKeysHeld(bool held)
{
    m_keysHeld = held;
    if (!held && !m_held.empty())
        queueDelivery();
}

void LocalKeyMonitorHub::hold(const QKeyEvent &event)
{
    // A key is first seen as a ShortcutOverride or as the press itself; either way it comes back
    // as a press.
    const QEvent::Type type = event.type() == QEvent::KeyRelease ? QEvent::KeyRelease : QEvent::KeyPress;
    auto copy = std::make_unique<QKeyEvent>(type, event.key(), event.modifiers(), event.nativeScanCode(),
        event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(), event.count(),
        event.device());
    copy->setTimestamp(event.timestamp());
    m_held.push_back(std::move(copy));
}

QObject *LocalKeyMonitorHub::keyTarget()
{
    // Where a key typed now goes: a keyboard grab, the open pop-up, else the focus of the active
    // window (a modal window is the active one while it is up).
    if (QWidget *grabber = QWidget::keyboardGrabber())
        return grabber;
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return QGuiApplication::focusWindow();
}

void LocalKeyMonitorHub::queueDelivery()
{
    if (m_isDeliveryQueued)
        return;
    m_isDeliveryQueued = true;
    // On a turn of its own: the hold usually ends inside the work that moved the focus.
    QMetaObject::invokeMethod(this, [this] { deliverHeld(); }, Qt::QueuedConnection);
}

void LocalKeyMonitorHub::deliverHeld()
{
    m_isDeliveryQueued = false;
    while (!m_keysHeld && !m_held.empty()) {
        const std::unique_ptr<QKeyEvent> held = std::move(m_held.front());
        m_held.pop_front();
        QObject *target = keyTarget();
        if (!target) {
            logMessage(LogLevel::Warning, u"LocalKeyMonitor"_s,
                u"a key typed while keys were held is dropped: no window of the application has the keyboard (key %1)"_s
                    .arg(held->key()));
            continue;
        }
        m_lastDecided.reset();
        m_deliveringHeld = held.get();
        QCoreApplication::sendEvent(target, held.get());
        m_deliveringHeld = nullptr;
    }
}

bool LocalKeyMonitorHub::isRepeat(const QKeyEvent &event)
{
    // On X11, Qt calls a release and a press of one key at the same millisecond an auto-repeat: that
    // is how the server repeats a held key. A key typed twice at full speed can look the same ("f f"
    // typed at once, where "ff" picks a row), so a repeat counts only once the key has been held
    // for longer than any repeat delay is short.
    const quint32 scanCode = event.nativeScanCode();
    const auto since = m_pressedSince.find(scanCode);
    // A key whose press came before the application had the keyboard repeats as Qt says.
    if (scanCode == 0 || (since == m_pressedSince.end() && event.isAutoRepeat()))
        return event.isAutoRepeat();
    const bool held = since != m_pressedSince.end() && event.timestamp() >= since->second
        && event.timestamp() - since->second >= kShortestRepeatDelayMs;
    const bool repeat = event.isAutoRepeat() && held;
    if (event.type() != QEvent::KeyRelease && !repeat)
        m_pressedSince[scanCode] = event.timestamp();
    return repeat;
}

std::optional<KeyEventInfo> LocalKeyMonitorHub::translate(const QKeyEvent &event) const
{
    return translate(event, event.isAutoRepeat());
}

std::optional<KeyEventInfo> LocalKeyMonitorHub::translate(const QKeyEvent &event, bool repeat) const
{
    // A synthesized event has no physical key: its Qt key names one. (Qt synthesizes the
    // ShortcutOverride of a key press sent by code; the native table knows no scan code 0.)
    const auto keyCode = event.nativeScanCode() == 0
        ? virtualKeyCodeForQtKey(event.key(), event.modifiers())
        : (m_translator ? m_translator(event.nativeScanCode()) : std::nullopt);
    if (!keyCode)
        return std::nullopt;

    ModifierFlags flags = 0;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::MetaModifier)
        flags |= KeyTokenCodec::kCmdMask;
    if (modifiers & Qt::ControlModifier)
        flags |= KeyTokenCodec::kCtrlMask;
    if (modifiers & Qt::AltModifier)
        flags |= KeyTokenCodec::kAltMask;
    // Backtab is shift+tab, whether or not the platform also reports the shift.
    if ((modifiers & Qt::ShiftModifier) || event.key() == Qt::Key_Backtab)
        flags |= KeyTokenCodec::kShiftMask;

    if (const auto modifier = KeyTokenCodec::modifierForKeyCode(*keyCode)) {
        // Qt reports the modifiers of a modifier key's own event inconsistently across platforms;
        // a flags-changed event carries the state after the change, so the key's own bit is set
        // from the event type.
        if (event.type() == QEvent::KeyRelease)
            flags &= ~modifier->mask;
        else
            flags |= modifier->mask;
        if (repeat)
            return std::nullopt; // a held modifier changes nothing
        return KeyEventInfo { *keyCode, flags, KeyEventKind::FlagsChanged, false };
    }
    if (*keyCode == KeyTokenCodec::kCapsLockKeyCode) {
        // As on the global tap: a flags-changed event, so Caps Lock neither forms a token ("key57")
        // nor ends an open sequence.
        if (repeat)
            return std::nullopt;
        return KeyEventInfo { *keyCode, flags, KeyEventKind::FlagsChanged, false };
    }
    if (event.type() == QEvent::KeyRelease)
        return std::nullopt; // key-up events always pass
    return KeyEventInfo { *keyCode, flags, KeyEventKind::KeyDown, repeat };
}

KeyEventDecision LocalKeyMonitorHub::dispatch(const KeyEventInfo &info)
{
    // A handler may add or remove monitors; the ones removed meanwhile are skipped.
    std::vector<Registration> order;
    order.reserve(m_monitors.size());
    for (const Monitor &m : m_monitors)
        order.push_back(m.registration);
    for (const Registration registration : order) {
        const auto it = std::find_if(m_monitors.begin(), m_monitors.end(),
            [registration](const Monitor &m) { return m.registration == registration; });
        if (it == m_monitors.end())
            continue;
        const Handler handler = it->handler;
        if (handler(info) == KeyEventDecision::Drop)
            return KeyEventDecision::Drop;
    }
    return KeyEventDecision::Pass;
}

bool LocalKeyMonitorHub::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    if (m_monitors.empty() && m_held.empty())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);

    const bool isRelease = type == QEvent::KeyRelease;
    // Qt precedes a key press sent by code with a ShortcutOverride of its own that carries no scan
    // code; it is the same key.
    const auto sameKey = [&](const Decided &d) {
        const bool sameScanCode
            = d.nativeScanCode == key->nativeScanCode() || d.nativeScanCode == 0 || key->nativeScanCode() == 0;
        return d.timestamp == key->timestamp() && sameScanCode && d.key == key->key() && d.isRelease == isRelease
            && d.isAutoRepeat == key->isAutoRepeat();
    };
    // Qt sends one key first as a ShortcutOverride, then to the window, the focused widget and
    // its parents: the monitors see it once and every later delivery gets the same answer.
    if (m_lastDecided && sameKey(*m_lastDecided)) {
        if (m_lastDecided->decision == KeyEventDecision::Drop) {
            if (type == QEvent::ShortcutOverride)
                event->accept();
            return true;
        }
        return false;
    }

    // Keys typed behind held ones queue up too, so they keep their order.
    if (!m_deliveringHeld && (m_keysHeld || !m_held.empty())) {
        hold(*key);
        m_lastDecided = Decided { key->timestamp(), key->nativeScanCode(), key->key(), isRelease, key->isAutoRepeat(),
            KeyEventDecision::Drop };
        if (type == QEvent::ShortcutOverride)
            event->accept();
        return true;
    }

    // Qt sends a key sent by code to a widget first as a ShortcutOverride of its own, without the
    // scan code and with the copied repeat flag; a held key is judged from its copy, which has
    // both. ("ff" typed at one millisecond comes as a press and a press marked a repeat, and only
    // the scan code tells a key typed again from a key held.)
    const bool isHeldKey = m_deliveringHeld && m_deliveringHeld->key() == key->key()
        && (m_deliveringHeld->type() == QEvent::KeyRelease) == isRelease;
    const QKeyEvent &judged = isHeldKey ? *m_deliveringHeld : *key;
    const auto info = translate(judged, isRepeat(judged));
    if (!info) {
        // A release separates two presses of one key; an event the hub cannot read (a synthetic
        // override without a scan code) leaves the key being delivered as it is.
        if (isRelease)
            m_lastDecided.reset();
        return false;
    }
    const KeyEventDecision decision = dispatch(*info);
    m_lastDecided
        = Decided { key->timestamp(), key->nativeScanCode(), key->key(), isRelease, key->isAutoRepeat(), decision };
    if (decision == KeyEventDecision::Pass)
        return false;
    // An accepted override keeps the key from triggering a shortcut; filtering it keeps it from
    // every widget.
    if (type == QEvent::ShortcutOverride)
        event->accept();
    return true;
}

} // namespace pellix
