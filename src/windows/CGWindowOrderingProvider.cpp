/*
 * Turns the window list's untyped descriptions into pairs of process and window number, keeping
 * the order in which they were listed. A list of the wrong shape yields no keys at all, while a
 * single unusable window is only skipped.
 */
#include "windows/CGWindowOrderingProvider.h"

namespace pellix {

namespace {

// Tests the stored type instead of converting, because toLongLong() turns an invalid value into 0,
// which would then pass as the ordinary window layer.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

CGWindowOrderingProvider::CGWindowOrderingProvider(std::shared_ptr<CGWindowInfoProviding> windowInfoProvider,
    CGWindowListOption options)
    : m_windowInfoProvider(std::move(windowInfoProvider))
    , m_options(options)
{ }

QList<WindowOrderKey> CGWindowOrderingProvider::orderedWindowKeys()
{
    QList<WindowOrderKey> keys;
    const QVariant info = m_windowInfoProvider->windowInfo(m_options);
    if (info.typeId() != QMetaType::QVariantList)
        return keys;
    const QVariantList entries = info.toList();
    // All entries are checked before the first key is built, so a malformed list gives an empty
    // order and not a partial one.
    for (const QVariant &entry : entries)
        if (entry.typeId() != QMetaType::QVariantMap)
            return {};
    for (const QVariant &entry : entries) {
        const QVariantMap window = entry.toMap();
        const QVariant layer = window.value(QString::fromUtf16(kCGWindowLayer));
        const QVariant number = window.value(QString::fromUtf16(kCGWindowNumber));
        const QVariant owner = window.value(QString::fromUtf16(kCGWindowOwnerPID));
        // The owner must lie between 1 and 2147483647, so narrowing it to qint32 below cannot
        // alter it.
        if (!isNumber(layer) || layer.toLongLong() != 0 || !isNumber(number) || !isNumber(owner)
            || owner.toLongLong() < 1 || owner.toLongLong() > 0x7FFFFFFF)
            continue;
        keys.append({ qint32(owner.toLongLong()), number.toLongLong() });
    }
    return keys;
}

} // namespace pellix
