/*
 * Formats and writes activation log entries. Event texts pass through one shared, stateless logger
 * to the core log at debug level, and two helpers turn Booleans and accessibility error codes into
 * text for those entries.
 */
#include "windows/ActivationLog.h"

#include "core/Log.h"

#include <array>

using namespace Qt::StringLiterals;

namespace pellix {

void ApplicationActivationLogger::log(const QString &eventText) const
{
    logMessage(LogLevel::Debug, QString::fromUtf16(kApplicationActivationCategory), eventText);
}

const ApplicationActivationLogger &applicationActivationLogger()
{
    // A function-local static is initialised once even when several threads arrive together.
    static const ApplicationActivationLogger logger;
    return logger;
}

void logActivationEvent(const QString &eventText)
{
    applicationActivationLogger().log(eventText);
}

QString activationLogBool(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString axErrorName(qint32 code)
{
    // Codes -25200 down to -25214, in order.
    static constexpr std::array<const char16_t *, 15> kNegativeNames = {
        u"failure",
        u"illegalArgument",
        u"invalidUIElement",
        u"invalidUIElementObserver",
        u"cannotComplete",
        u"attributeUnsupported",
        u"actionUnsupported",
        u"notificationUnsupported",
        u"notImplemented",
        u"notificationAlreadyRegistered",
        u"notificationNotRegistered",
        u"apiDisabled",
        u"noValue",
        u"parameterizedAttributeUnsupported",
        u"notEnoughPrecision",
    };
    if (code == 0)
        return u"success"_s;
    // The distance below -25200 is the table index: -25204 gives 4, "cannotComplete", while -25215
    // gives 15 and falls through to "unknown(-25215)". The 64-bit subtraction keeps large positive
    // codes from overflowing.
    const qint64 index = -25200 - qint64(code);
    if (index >= 0 && index < qint64(kNegativeNames.size()))
        return QString::fromUtf16(kNegativeNames[size_t(index)]);
    return u"unknown("_s + QString::number(code) + u')';
}

} // namespace pellix
