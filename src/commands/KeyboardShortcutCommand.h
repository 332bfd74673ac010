#pragma once

#include "commands/Command.h"
#include "commands/KeyboardShortcutEvent.h"
#include "commands/KeyboardShortcutPlatform.h"
#include "config/JSONValue.h"

#include <QList>

namespace pellix {

/// Sends one keyboard shortcut ("cmd+shift+f20", "ctrl+j") to other applications as a fixed
/// sequence of modifier, key-down and key-up events, through the global route (the whole
/// session) or the local route (the frontmost application's process only).
class KeyboardShortcutCommand final : public Command
{
public:
    using EventPoster
        = std::function<bool(const QList<KeyboardShortcutEvent> &, const KeyboardShortcutDeliveryRoute &)>;
    using FrontmostProcessProvider = std::function<std::optional<qint32>()>;

    KeyboardShortcutCommand(QString displayName, QString shortcutToken, std::optional<JSONValue> deliveryMode,
        EventPoster eventPoster, FrontmostProcessProvider frontmostProcessIdentifier);

    /// Always a message: "Sent shortcut: ", "Failed to send shortcut: ",
    /// "No frontmost application to receive shortcut: " (each with the normalized token),
    /// "Invalid keyboard shortcut: " (with the trimmed token or the item's name) or
    /// "Invalid shortcut delivery mode".
    std::optional<QString> execute() const override;
    bool typesKeys() const override { return true; }

    /// The events of a chord: modifiers down in token order, key down, key up, modifiers up in
    /// reverse order, each carrying the flags held at that moment.
    static QList<KeyboardShortcutEvent> makeEvents(quint16 keyCode, const QString &normalizedToken);

    /// The modifiers named in a normalized token, in token order.
    static QList<KeyboardShortcutModifier> parseModifiers(const QString &normalizedToken);

    /// The default event poster: asks the local route's permissions anew and calls the route.
    static bool postEvents(const QList<KeyboardShortcutEvent> &events, const KeyboardShortcutDeliveryRoute &route,
        const KeyboardShortcutPlatform &platform);

    /// The local route: builds every event before posting any, then posts them to the process;
    /// answers whether the source could deliver them.
    static bool postLocalRoute(const QList<KeyboardShortcutEvent> &events, const KeyboardShortcutDeliveryRoute &route,
        bool isProcessTrusted, bool mayPostEvents,
        const std::function<std::unique_ptr<KeyboardShortcutEventSource>()> &makeEventSource);

    /// The global route: posts the events in order over one connection; when a post fails, the
    /// key and modifiers it already pressed are released again (last pressed first).
    static bool postGlobalRoute(
        const QList<KeyboardShortcutEvent> &events, const KeyboardShortcutGlobalPlatform &platform);

    /// An event poster bound to a platform.
    static EventPoster makeEventPoster(std::shared_ptr<const KeyboardShortcutPlatform> platform);

    const QString &displayName() const { return m_displayName; }
    const QString &shortcutToken() const { return m_shortcutToken; }
    const std::optional<JSONValue> &deliveryMode() const { return m_deliveryMode; }

private:
    /// The user message; `sent` tells whether the events were posted.
    QString send(bool &sent) const;
    QString m_displayName;
    QString m_shortcutToken;
    std::optional<JSONValue> m_deliveryMode;
    EventPoster m_eventPoster;
    FrontmostProcessProvider m_frontmostProcessIdentifier;
};

} // namespace pellix
