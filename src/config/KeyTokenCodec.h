#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <optional>

namespace pellix {

/// Modifier flags of a key event or a parsed token: a 64-bit word in which the four modifiers
/// own the bits `KeyTokenCodec::kCmdMask`, `kCtrlMask`, `kAltMask` and `kShiftMask`. Events may
/// carry other bits (Caps Lock, Num Lock, ...); tokens never print or produce them.
using ModifierFlags = quint64;

enum class KeyEventKind {
    KeyDown,
    /// A modifier key went down or up; the event's flags are the state after the change.
    FlagsChanged,
};

/// One keyboard event as the platform layers hand it to a `KeyboardTokenStream`. `keyCode` is a
/// virtual key code of the codec's tables (X keys are translated by `XKeycodeTable`).
struct KeyEventInfo
{
    quint16 keyCode = 0;
    ModifierFlags modifierFlags = 0;
    KeyEventKind kind = KeyEventKind::KeyDown;
    /// The auto-repeated key-downs of a held key; always false for `FlagsChanged`.
    bool isRepeat = false;

    friend bool operator==(const KeyEventInfo &, const KeyEventInfo &) = default;
};

/// One token read by `KeyTokenCodec::parseToken`.
struct ParsedKeyToken
{
    /// The key part as written, trimmed and lowercased ("enter", "keycode36"); never replaced by
    /// a canonical name.
    QString key;
    quint16 keyCode = 0;
    /// Exactly the masks of the modifiers named in the token.
    ModifierFlags flags = 0;
    /// The named modifiers in the order cmd, ctrl, alt, shift, then `key`, joined with "+".
    QString normalizedToken;

    friend bool operator==(const ParsedKeyToken &, const ParsedKeyToken &) = default;
};

/// The key-token grammar: modifier names and masks, the key-name tables, reading and printing
/// tokens. A token is lowercase text such as "cmd+shift+f20", "ctrl+j" or "s"; a bare modifier
/// name ("cmd") is a modifier tap. Stateless apart from tables built once; callable from any thread.
namespace KeyTokenCodec {

inline constexpr ModifierFlags kCmdMask = 0x100000;
inline constexpr ModifierFlags kCtrlMask = 0x40000;
inline constexpr ModifierFlags kAltMask = 0x80000;
inline constexpr ModifierFlags kShiftMask = 0x20000;
inline constexpr ModifierFlags kModifierMasks = kCmdMask | kCtrlMask | kAltMask | kShiftMask;

/// Caps Lock: not one of the four modifiers, but like them a key that changes flags rather than
/// typing, so key sources report it as a flags-changed event and it never forms a token.
inline constexpr quint16 kCapsLockKeyCode = 57;

/// One modifier with the virtual key codes of its left and right keys, as they arrive in
/// flags-changed events.
struct ModifierKey
{
    QLatin1StringView name;
    ModifierFlags mask;
    quint16 leftKeyCode;
    quint16 rightKeyCode;
};

/// The four modifiers in printing order.
inline constexpr std::array<ModifierKey, 4> kModifiers { {
    { QLatin1StringView("cmd", 3), kCmdMask, 55, 54 },
    { QLatin1StringView("ctrl", 4), kCtrlMask, 59, 62 },
    { QLatin1StringView("alt", 3), kAltMask, 58, 61 },
    { QLatin1StringView("shift", 5), kShiftMask, 56, 60 },
} };

/// "cmd", "ctrl", "alt", "shift".
const QStringList &modifierNames();

/// The modifier whose left or right key has this virtual key code; nothing for every other key
/// (Caps Lock 57 and Function 63 included).
std::optional<ModifierKey> modifierForKeyCode(int keyCode);

/// The printed name of a virtual key code ("a", "return", "f20"), or nothing when the key has
/// none (modifier keys, Caps Lock, Function, codes above 126).
std::optional<QString> keyName(int keyCode);

/// `keyName` of the code, or "key" followed by the code in decimal ("key10"): the key part of the
/// token of a key event.
QString keyNameOrCode(int keyCode);

/// The virtual key code of a key name ("a" -> 0, "enter" -> 36, "keypadenter" -> 76); the name
/// must already be trimmed and lowercase. Names of the form "keyN"/"keycodeN" are not read here.
std::optional<quint16> keyCodeForName(QStringView name);

/// Prints one token: the modifiers of `flags` in the order cmd, ctrl, alt, shift, then the key
/// name trimmed and lowercased, joined with "+". The key name is appended even when empty
/// ("cmd+"); flag bits other than the four masks are ignored.
QString formatToken(QStringView keyName, ModifierFlags flags);

/// Reads a token with exactly one key part. Pieces between "+" are trimmed and lowercased, empty
/// pieces dropped, repeated modifiers count once; the key is a name of the table, "keycodeN" or
/// "keyN" with N in 0...65535. Nothing for modifier-only text, two key parts or an unknown key.
std::optional<ParsedKeyToken> parseToken(QStringView token);

/// True when the token is exactly one modifier name (" CMD " and "cmd+" included).
bool isModifierTapToken(QStringView token);

/// True when the token has at least one part and every part is a modifier name.
bool isModifierOnlyToken(QStringView token);

/// Whether the mask of the named modifier (trimmed, any case) is set; false for unknown names.
bool isModifierActive(QStringView modifierName, ModifierFlags flags);

/// A token as it is drawn for the user: the modifier the file calls "cmd" is named "super", as
/// Linux desktops name the key ("cmd+shift+p" shows "super+shift+p", the tap "cmd" "super");
/// everything else stays as written. The file keeps "cmd".
QString displayToken(const QString &token);

/// The token the file keeps for text the user wrote as keys are drawn: a "super" part is named
/// "cmd" again ("super+c" keeps "cmd+c"); everything else stays as written.
QString storedToken(const QString &text);

} // namespace KeyTokenCodec

} // namespace pellix
