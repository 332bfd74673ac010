#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QtGlobal>

namespace pellix {

/// An accessibility element of another application: the application itself (window 0) or one of
/// its windows, named by the client window id (never the window manager's frame). Two elements are
/// equal when they name the same process and window.
struct AccessibilityElement
{
    qint32 processIdentifier = 0;
    quint32 window = 0;

    static AccessibilityElement application(qint32 processIdentifier) { return { processIdentifier, 0 }; }
    static AccessibilityElement windowOf(qint32 processIdentifier, quint32 window)
    {
        return { processIdentifier, window };
    }

    bool isApplication() const { return window == 0; }

    bool operator==(const AccessibilityElement &) const = default;
};

inline size_t qHash(const AccessibilityElement &element, size_t seed = 0) noexcept
{
    return qHashMulti(seed, element.processIdentifier, element.window);
}

} // namespace pellix

Q_DECLARE_METATYPE(pellix::AccessibilityElement)
