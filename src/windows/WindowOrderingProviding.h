#pragma once

#include <QHashFunctions>
#include <QList>
#include <QtGlobal>

namespace pellix {

/// One entry of the window server's front-to-back window list.
struct WindowOrderKey
{
    qint32 processIdentifier = 0;
    qint64 windowNumber = 0;

    bool operator==(const WindowOrderKey &) const = default;
};

inline size_t qHash(const WindowOrderKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.processIdentifier, key.windowNumber);
}

/// The front-to-back list of ordinary windows.
class WindowOrderingProviding
{
public:
    virtual ~WindowOrderingProviding() = default;

    virtual QList<WindowOrderKey> orderedWindowKeys() = 0;
};

} // namespace pellix
