#include "platform/x11/XLockModifiers.h"

#include "platform/x11/XKeycodeTable.h"

#include <algorithm>

namespace pellix {

namespace {

constexpr quint16 kXMod3Mask = 1u << 5;
constexpr quint16 kXMod5Mask = 1u << 7;

} // namespace

XLockModifiers::XLockModifiers()
    : m_mask(XKeycodeTable::kXLockMask | XKeycodeTable::kXMod2Mask)
{ }

XLockModifiers XLockModifiers::fromModifierMap(
    const std::vector<std::vector<quint8>> &modifierMap, const std::function<bool(quint8)> &isNumLockKey)
{
    XLockModifiers result;
    result.m_mask = XKeycodeTable::kXLockMask;
    // Only Mod2, Mod3 and Mod5 can be Num Lock's: a chord names the others (Mod1 is alt, Mod4 cmd).
    for (const std::size_t modifier : { 4u, 5u, 7u }) {
        if (modifier >= modifierMap.size())
            continue;
        for (const quint8 keycode : modifierMap[modifier])
            if (keycode != 0 && isNumLockKey(keycode))
                result.m_mask = static_cast<quint16>(result.m_mask | (1u << modifier));
    }
    return result;
}

std::vector<quint16> XLockModifiers::variants() const
{
    // Every subset of the mask's bits (each is the next smaller one with only the mask's bits).
    std::vector<quint16> result { 0 };
    for (quint16 subset = m_mask; subset != 0; subset = static_cast<quint16>((subset - 1) & m_mask))
        result.push_back(subset);
    std::sort(result.begin(), result.end());
    return result;
}

quint16 XLockModifiers::foreign() const
{
    return static_cast<quint16>((kXMod3Mask | kXMod5Mask) & ~m_mask);
}

} // namespace pellix
