#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

namespace pellix {

/// One window of the window server: the owning process and the window's number.
struct WindowIdentity
{
    qint32 processIdentifier = 0;
    qint64 windowNumber = 0;

    bool operator==(const WindowIdentity &) const = default;

    /// "pid:number", the way logs and choice ids write it.
    QString text() const { return QString::number(processIdentifier) + u':' + QString::number(windowNumber); }
};

inline size_t qHash(const WindowIdentity &identity, size_t seed = 0) noexcept
{
    return qHashMulti(seed, identity.processIdentifier, identity.windowNumber);
}

} // namespace pellix
