/*
 * Maps a Qt key and its modifiers to a virtual key code by way of the codec's key names. Modifier
 * keys and Caps Lock are answered directly from the codec's constants. Other keys get a name from
 * the keypad table, then the general table, then from the key's own value, and the first name
 * found is looked up in the codec.
 */
#include "platform/qt/QtKeyCodeTable.h"

#include "config/KeyTokenCodec.h"

#include <QHash>
#include <QString>

namespace pellix {

namespace {

using namespace Qt::Literals::StringLiterals;

/// Qt keys that do not follow from their Latin-1 character, with the codec's name of their key.
const QHash<int, QString> &namedKeys()
{
    // Built on the first call and shared afterwards; a key missing here yields an empty name,
    // which sends the lookup on to its next step.
    static const QHash<int, QString> table {
        // Shifted symbols of a US layout.
        { Qt::Key_Exclam, u"1"_s },
        { Qt::Key_At, u"2"_s },
        { Qt::Key_NumberSign, u"3"_s },
        { Qt::Key_Dollar, u"4"_s },
        { Qt::Key_Percent, u"5"_s },
        { Qt::Key_AsciiCircum, u"6"_s },
        { Qt::Key_Ampersand, u"7"_s },
        { Qt::Key_Asterisk, u"8"_s },
        { Qt::Key_ParenLeft, u"9"_s },
        { Qt::Key_ParenRight, u"0"_s },
        { Qt::Key_Underscore, u"minus"_s },
        { Qt::Key_Plus, u"equal"_s },
        { Qt::Key_BraceLeft, u"leftbracket"_s },
        { Qt::Key_BraceRight, u"rightbracket"_s },
        { Qt::Key_Bar, u"backslash"_s },
        { Qt::Key_Colon, u"semicolon"_s },
        { Qt::Key_QuoteDbl, u"quote"_s },
        { Qt::Key_Less, u"comma"_s },
        { Qt::Key_Greater, u"period"_s },
        { Qt::Key_Question, u"slash"_s },
        { Qt::Key_AsciiTilde, u"grave"_s },
        // Unshifted symbols.
        { Qt::Key_Minus, u"minus"_s },
        { Qt::Key_Equal, u"equal"_s },
        { Qt::Key_BracketLeft, u"leftbracket"_s },
        { Qt::Key_BracketRight, u"rightbracket"_s },
        { Qt::Key_Backslash, u"backslash"_s },
        { Qt::Key_Semicolon, u"semicolon"_s },
        { Qt::Key_Apostrophe, u"quote"_s },
        { Qt::Key_Comma, u"comma"_s },
        { Qt::Key_Period, u"period"_s },
        { Qt::Key_Slash, u"slash"_s },
        { Qt::Key_QuoteLeft, u"grave"_s },
        { Qt::Key_Space, u"space"_s },
        // Editing and movement.
        { Qt::Key_Return, u"return"_s },
        { Qt::Key_Enter, u"return"_s },
        { Qt::Key_Tab, u"tab"_s },
        { Qt::Key_Backtab, u"tab"_s },
        { Qt::Key_Escape, u"escape"_s },
        { Qt::Key_Backspace, u"delete"_s },
        { Qt::Key_Delete, u"forwarddelete"_s },
        { Qt::Key_Home, u"home"_s },
        { Qt::Key_End, u"end"_s },
        { Qt::Key_PageUp, u"pageup"_s },
        { Qt::Key_PageDown, u"pagedown"_s },
        { Qt::Key_Help, u"help"_s },
        { Qt::Key_Insert, u"help"_s },
        { Qt::Key_Left, u"left"_s },
        { Qt::Key_Right, u"right"_s },
        { Qt::Key_Up, u"up"_s },
        { Qt::Key_Down, u"down"_s },
        { Qt::Key_Clear, u"keypadclear"_s },
    };
    return table;
}

/// Keypad keys that have names of their own in the codec.
const QHash<int, QString> &keypadKeys()
{
    static const QHash<int, QString> table {
        { Qt::Key_Period, u"keypaddecimal"_s },
        { Qt::Key_Comma, u"keypaddecimal"_s },
        { Qt::Key_Asterisk, u"keypadmultiply"_s },
        { Qt::Key_Plus, u"keypadplus"_s },
        { Qt::Key_Slash, u"keypaddivide"_s },
        { Qt::Key_Minus, u"keypadminus"_s },
        { Qt::Key_Equal, u"keypadequals"_s },
        { Qt::Key_Enter, u"return"_s },
    };
    return table;
}

} // namespace

std::optional<quint16> virtualKeyCodeForQtKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Key_Control, Key_Alt and Key_Shift do not say which side was pressed, so they count as the
    // left key; only Super has a right-hand value here. The indexes rely on kModifiers being
    // ordered command, control, alt, shift.
    switch (key) {
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return KeyTokenCodec::kModifiers[0].leftKeyCode;
    case Qt::Key_Super_R:
        return KeyTokenCodec::kModifiers[0].rightKeyCode;
    case Qt::Key_Control:
        return KeyTokenCodec::kModifiers[1].leftKeyCode;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return KeyTokenCodec::kModifiers[2].leftKeyCode;
    case Qt::Key_Shift:
        return KeyTokenCodec::kModifiers[3].leftKeyCode;
    case Qt::Key_CapsLock:
        return KeyTokenCodec::kCapsLockKeyCode;
    default:
        break;
    }

    QString name;
    // The keypad goes first because the same Qt key means another key there: Key_Plus gives
    // "keypadplus" with the keypad modifier but "equal" without it.
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            name = u"keypad"_s + QChar(key);
        else
            name = keypadKeys().value(key);
    }
    // Also reached by keypad keys without a keypad name: Home on the keypad finds nothing above
    // and becomes "home".
    if (name.isEmpty())
        name = namedKeys().value(key);
    if (name.isEmpty()) {
        // Qt's letter and digit keys have the values of their Latin-1 characters, letters in upper
        // case, so Key_A becomes "a" and Key_7 becomes "7". Function keys are numbered by their
        // distance from F1: Key_F5 is 4 above it, plus 1, giving "f5". Keys beyond F20 stay
        // unnamed.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            name = QChar(key).toLower();
        else if (key >= Qt::Key_0 && key <= Qt::Key_9)
            name = QChar(key);
        else if (key >= Qt::Key_F1 && key <= Qt::Key_F20)
            name = u"f"_s + QString::number(key - Qt::Key_F1 + 1);
    }
    if (name.isEmpty())
        return std::nullopt;
    return KeyTokenCodec::keyCodeForName(name);
}

} // namespace pellix
