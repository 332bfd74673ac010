/*
 * Sends a configured keyboard shortcut as synthetic key events. send() parses the token, picks the
 * global route or the frontmost process, expands the shortcut with makeEvents() and passes the
 * list to the event poster. The poster from makeEventPoster() leads to postEvents(), which splits
 * into two paths: the local one prepares all events and posts them together, the global one posts
 * them one by one and releases what is held if one fails. The posting functions work only on their
 * arguments and log the cause of a failure, while the user gets a shorter message.
 */
#include "commands/KeyboardShortcutCommand.h"

#include "commands/CommandResultLog.h"
#include "config/KeyTokenCodec.h"
#include "core/Log.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// The global route passes these numbers to postEvent(); eventTypeNumber() maps the event types to
// them.
constexpr int kFlagsChangedType = 12;
constexpr int kKeyDownType = 10;
constexpr int kKeyUpType = 11;

// The left-hand modifier keys and their flags, in the order a normalized token names them.
struct ModifierRow
{
    QLatin1StringView name;
    quint16 keyCode;
    quint64 flag;
};
// Looked up by name in parseModifiers() and by key code in flagForKeyCode(), so names and codes
// must each be unique.
constexpr std::array<ModifierRow, 4> kModifierTable { {
    { QLatin1StringView("cmd"), 55, KeyTokenCodec::kCmdMask },
    { QLatin1StringView("ctrl"), 59, KeyTokenCodec::kCtrlMask },
    { QLatin1StringView("alt"), 58, KeyTokenCodec::kAltMask },
    { QLatin1StringView("shift"), 56, KeyTokenCodec::kShiftMask },
} };

// A key code outside the table gives 0, which changes nothing when it is added to or cleared from
// a set of flags.
quint64 flagForKeyCode(quint16 keyCode)
{
    for (const auto &row : kModifierTable)
        if (row.keyCode == keyCode)
            return row.flag;
    return 0;
}

void logError(const QString &message)
{
    logMessage(LogLevel::Error, u"KeyboardShortcut"_s, message);
}

int eventTypeNumber(KeyboardShortcutEvent::EventType type)
{
    switch (type) {
    case KeyboardShortcutEvent::EventType::FlagsChanged:
        return kFlagsChangedType;
    case KeyboardShortcutEvent::EventType::KeyDown:
        return kKeyDownType;
    case KeyboardShortcutEvent::EventType::KeyUp:
        return kKeyUpType;
    }
    return kKeyUpType;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("KeyboardShortcutCommand", text);
}

} // namespace

QString keyboardShortcutEventTypeName(KeyboardShortcutEvent::EventType type)
{
    switch (type) {
    case KeyboardShortcutEvent::EventType::FlagsChanged:
        return u"flagsChanged"_s;
    case KeyboardShortcutEvent::EventType::KeyDown:
        return u"keyDown"_s;
    case KeyboardShortcutEvent::EventType::KeyUp:
        return u"keyUp"_s;
    }
    return {};
}

KeyboardShortcutCommand::KeyboardShortcutCommand(QString displayName, QString shortcutToken,
    std::optional<JSONValue> deliveryMode, EventPoster eventPoster, FrontmostProcessProvider frontmostProcessIdentifier)
    : m_displayName(std::move(displayName))
    , m_shortcutToken(std::move(shortcutToken))
    , m_deliveryMode(std::move(deliveryMode))
    , m_eventPoster(std::move(eventPoster))
    , m_frontmostProcessIdentifier(std::move(frontmostProcessIdentifier))
{ }

std::optional<QString> KeyboardShortcutCommand::execute() const
{
    // The message is translated text and cannot tell success from failure, so send() reports that
    // through this flag. It is set on the one successful path; every other return leaves it false
    // and is logged as a warning.
    bool sent = false;
    const QString message = send(sent);
    logCommandResult(!sent, message);
    return message;
}

QString KeyboardShortcutCommand::send(bool &sent) const
{
    const QString trimmed = m_shortcutToken.trimmed();
    const auto parsed = KeyTokenCodec::parseToken(trimmed);
    if (!parsed) {
        logError(u"invalid shortcut displayName="_s + m_displayName + u" raw="_s + trimmed);
        // With an empty token there is nothing to quote, so the message names the item instead.
        return tr("Invalid keyboard shortcut: %1")
            .arg(trimmed.isEmpty() ? m_displayName : KeyTokenCodec::displayToken(trimmed));
    }
    const QString &normalized = parsed->normalizedToken;
    // The user's messages name the Super key as keys are drawn; the log keeps the token.
    const QString shown = KeyTokenCodec::displayToken(normalized);

    std::optional<KeyboardShortcutDeliveryRoute> route;
    // An absent mode means global. A stored value that is not a string leaves the mode pointer
    // null and ends in the last branch as invalid.
    if (!m_deliveryMode) {
        route = KeyboardShortcutDeliveryRoute::global();
    } else if (const QString *mode = m_deliveryMode->stringIf();
        mode && (*mode == u"global" || *mode == u"system")) {
        // "system" and "frontmost" are what an earlier editor form stored; actions saved with it
        // keep working.
        route = KeyboardShortcutDeliveryRoute::global();
    } else if (mode && (*mode == u"local" || *mode == u"frontmost")) {
        // Asked at each run, not when the command is made, so the shortcut goes to the application
        // in front at that moment. A missing provider counts as no application.
        const auto pid = m_frontmostProcessIdentifier ? m_frontmostProcessIdentifier() : std::nullopt;
        if (!pid) {
            logError(u"frontmost process unavailable"_s);
            return tr("No frontmost application to receive shortcut: %1").arg(shown);
        }
        route = KeyboardShortcutDeliveryRoute::local(*pid);
    } else {
        logError(u"invalid delivery mode"_s);
        return tr("Invalid shortcut delivery mode");
    }

    const QList<KeyboardShortcutEvent> events = makeEvents(parsed->keyCode, normalized);
    // A missing poster is treated like a failed post.
    if (m_eventPoster && m_eventPoster(events, *route)) {
        sent = true;
        return tr("Sent shortcut: %1").arg(shown);
    }
    logError(u"post failed normalized="_s + normalized);
    return tr("Failed to send shortcut: %1").arg(shown);
}

// Keeps the modifiers in the order of the token and skips pieces that are not in the table, such
// as the main key: "cmd+shift+a" gives key codes 55 and 56.
QList<KeyboardShortcutModifier> KeyboardShortcutCommand::parseModifiers(const QString &normalizedToken)
{
    QList<KeyboardShortcutModifier> modifiers;
    for (const QString &piece : normalizedToken.split(u'+', Qt::SkipEmptyParts)) {
        for (const auto &row : kModifierTable) {
            if (piece == row.name) {
                modifiers.append({ row.keyCode, row.flag });
                break;
            }
        }
    }
    return modifiers;
}

// Presses the modifiers in order, presses and releases the key, then releases the modifiers in
// reverse. For "cmd+shift+a" that makes six events: cmd down, shift down, a down, a up, shift up,
// cmd up. In general there are two events for each modifier and two for the key.
QList<KeyboardShortcutEvent> KeyboardShortcutCommand::makeEvents(quint16 keyCode, const QString &normalizedToken)
{
    using Type = KeyboardShortcutEvent::EventType;
    const QList<KeyboardShortcutModifier> modifiers = parseModifiers(normalizedToken);
    QList<KeyboardShortcutEvent> events;
    quint64 flags = 0;
    for (const auto &modifier : modifiers) {
        // Added before the event is appended, so a press already carries its own flag: in
        // "cmd+shift+a" the shift press has both flags.
        flags |= modifier.flag;
        events.append({ Type::FlagsChanged, modifier.keyCode, flags, true });
    }
    events.append({ Type::KeyDown, keyCode, flags, true });
    events.append({ Type::KeyUp, keyCode, flags, false });
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it) {
        // Cleared before the event is appended, so a release carries just the modifiers still
        // down: the shift release has the cmd flag, the cmd release has none.
        flags &= ~it->flag;
        events.append({ Type::FlagsChanged, it->keyCode, flags, false });
    }
    return events;
}

bool KeyboardShortcutCommand::postEvents(const QList<KeyboardShortcutEvent> &events,
    const KeyboardShortcutDeliveryRoute &route, const KeyboardShortcutPlatform &platform)
{
    if (route.isLocal()) {
        // A permission callback that is not set counts as a refusal, here and on the next line.
        const bool trusted = platform.local.isProcessTrusted && platform.local.isProcessTrusted();
        const bool mayPost = platform.local.mayPostEvents && platform.local.mayPostEvents();
        return postLocalRoute(events, route, trusted, mayPost, platform.local.makeEventSource);
    }
    return postGlobalRoute(events, platform.global);
}

bool KeyboardShortcutCommand::postLocalRoute(const QList<KeyboardShortcutEvent> &events,
    const KeyboardShortcutDeliveryRoute &route, bool isProcessTrusted, bool mayPostEvents,
    const std::function<std::unique_ptr<KeyboardShortcutEventSource>()> &makeEventSource)
{
    // postEvents() does not come here with a global route; this guards against a direct call.
    if (route.isGlobal()) {
        logError(u"core graphics shortcut delivery only supports local routes"_s);
        return false;
    }
    if (!isProcessTrusted) {
        logError(u"accessibility permission denied"_s);
        return false;
    }
    if (!mayPostEvents) {
        logError(u"event synthesis permission denied"_s);
        return false;
    }
    std::unique_ptr<KeyboardShortcutEventSource> source = makeEventSource ? makeEventSource() : nullptr;
    if (!source) {
        logError(u"event source unavailable"_s);
        return false;
    }
    // All events are made before the single postEvents() call, so a failure here returns before
    // any posting is requested.
    for (const auto &event : events) {
        if (!source->makeEvent(event)) {
            logError(u"event creation failed type="_s + keyboardShortcutEventTypeName(event.type) + u" keyCode="_s
                + QString::number(event.keyCode));
            return false;
        }
    }
    return source->postEvents(route.processIdentifier());
}

bool KeyboardShortcutCommand::postGlobalRoute(
    const QList<KeyboardShortcutEvent> &events, const KeyboardShortcutGlobalPlatform &platform)
{
    // Zero means access is granted. Without a check callback the value is 1, so access must be
    // requested, and a missing request callback then means denial.
    const quint32 access = platform.checkPostAccess ? platform.checkPostAccess() : 1;
    if (access != 0 && !(platform.requestPostAccess && platform.requestPostAccess())) {
        logError(u"hid post access denied access="_s + QString::number(access));
        return false;
    }
    std::unique_ptr<KeyboardShortcutConnection> connection
        = platform.openConnection ? platform.openConnection() : nullptr;
    if (!connection) {
        logError(u"hid post connection unavailable"_s);
        return false;
    }
    const auto keyboardType = [&platform] { return platform.keyboardType ? platform.keyboardType() : 0U; };
    const auto closeConnection = [&connection] {
        // A failed close is logged but does not change the result, because the events have been
        // dealt with by then.
        if (const int result = connection->close(); result != 0)
            logError(u"hid connection close failed result="_s + QString::number(result));
    };

    // What this run holds pressed, so that a failure part-way never leaves a key or modifier down.
    // A plain flag and code rather than std::optional: GCC's optimizer misreports the optional as
    // maybe-uninitialized in release builds.
    bool isKeyHeld = false;
    // Meaningful only while isKeyHeld is true; a key release leaves the old code here.
    quint16 heldKey = 0;
    QList<quint16> heldModifiers;
    quint64 heldFlags = 0;

    for (const auto &event : events) {
        const int type = eventTypeNumber(event.type);
        const int result
            = connection->postEvent(type, event.keyCode, event.flags & KeyTokenCodec::kModifierMasks, keyboardType());
        // The held state is updated after a successful post, so the failing event is not counted.
        // If the press of a fails in "cmd+shift+a", shift (56) is released with the cmd flag and
        // then cmd (55) with none. If its release fails, a is still held and is released first,
        // with both flags.
        if (result != 0) {
            logError(u"hid post event failed result="_s + QString::number(result) + u" type="_s + QString::number(type)
                + u" keyCode="_s + QString::number(event.keyCode));
            const auto release = [&](int releaseType, quint16 keyCode, quint64 flags) {
                const int releaseResult = connection->postEvent(
                    releaseType, keyCode, flags & KeyTokenCodec::kModifierMasks, keyboardType());
                // A failed release is logged and the cleanup goes on, so the remaining keys still
                // get their release.
                if (releaseResult != 0)
                    logError(u"hid cleanup failed result="_s + QString::number(releaseResult) + u" type="_s
                        + QString::number(releaseType) + u" keyCode="_s + QString::number(keyCode));
            };
            if (isKeyHeld)
                release(kKeyUpType, heldKey, heldFlags);
            // Backwards, so the modifiers come up in the same order as in a normal run from
            // makeEvents().
            for (auto it = heldModifiers.crbegin(); it != heldModifiers.crend(); ++it) {
                heldFlags &= ~flagForKeyCode(*it);
                release(kFlagsChangedType, *it, heldFlags);
            }
            closeConnection();
            return false;
        }
        switch (event.type) {
        case KeyboardShortcutEvent::EventType::FlagsChanged:
            if (event.isKeyDown) {
                heldModifiers.append(event.keyCode);
                heldFlags |= flagForKeyCode(event.keyCode);
            } else {
                // Once its release is posted, a modifier must leave the list, or a later failure
                // would release it a second time.
                heldModifiers.removeAll(event.keyCode);
                heldFlags &= ~flagForKeyCode(event.keyCode);
            }
            break;
        case KeyboardShortcutEvent::EventType::KeyDown:
            heldKey = event.keyCode;
            isKeyHeld = true;
            break;
        case KeyboardShortcutEvent::EventType::KeyUp:
            isKeyHeld = false;
            break;
        }
    }
    closeConnection();
    return true;
}

KeyboardShortcutCommand::EventPoster KeyboardShortcutCommand::makeEventPoster(
    std::shared_ptr<const KeyboardShortcutPlatform> platform)
{
    // The poster shares ownership of the platform and can outlive the caller's pointer. With a
    // null platform it returns false, which send() reports as a failed shortcut.
    return [platform = std::move(platform)](const QList<KeyboardShortcutEvent> &events,
               const KeyboardShortcutDeliveryRoute &route) { return platform && postEvents(events, route, *platform); };
}

} // namespace pellix
