/*
 * Key events flip single bits in the set of keys down, and a counter per modifier bit follows each
 * real change, so the modifier state comes from eight counters without a walk over the keys. A new
 * modifier map or a differing server snapshot rebuilds the counters from the set.
 */
#include "platform/x11/XHeldKeys.h"

namespace pellix {

void XHeldKeys::setModifierMap(const std::vector<std::vector<quint8>> &modifierMap)
{
    m_modifierOf.fill(0);
    for (std::size_t modifier = 0; modifier < modifierMap.size() && modifier < 8; ++modifier)
        for (const quint8 keycode : modifierMap[modifier])
            if (keycode != 0)
                m_modifierOf[keycode] = static_cast<quint8>(m_modifierOf[keycode] | (1u << modifier));
    // Keys already down may hold other modifiers under the new map; with stale counters their
    // release would subtract what was never added.
    recount();
}

bool XHeldKeys::apply(quint8 keycode, bool isPress)
{
    const bool wasDown = m_down.test(keycode);
    // Counting a repeated press would need a second release to clear the modifier.
    if (wasDown == isPress)
        return wasDown;
    m_down.set(keycode, isPress);
    for (int bit = 0; bit < 8; ++bit)
        if (m_modifierOf[keycode] & (1u << bit))
            m_keysPerModifier[static_cast<std::size_t>(bit)] += isPress ? 1 : -1;
    return wasDown;
}

quint16 XHeldKeys::modifiers() const
{
    quint16 result = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (m_keysPerModifier[static_cast<std::size_t>(bit)] > 0)
            result = static_cast<quint16>(result | (1u << bit));
    return result;
}

KeySet XHeldKeys::correct(const KeySet &serverDown)
{
    const KeySet differing = m_down ^ serverDown;
    if (differing.any()) {
        m_down = serverDown;
        recount();
    }
    return differing;
}

void XHeldKeys::recount()
{
    m_keysPerModifier.fill(0);
    for (std::size_t keycode = 0; keycode < m_down.size(); ++keycode)
        if (m_down.test(keycode))
            for (int bit = 0; bit < 8; ++bit)
                if (m_modifierOf[keycode] & (1u << bit))
                    ++m_keysPerModifier[static_cast<std::size_t>(bit)];
}

} // namespace pellix
