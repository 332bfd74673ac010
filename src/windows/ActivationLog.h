#pragma once

#include <QString>

#include <QtGlobal>

namespace pellix {

/// The category of the activation log: every step of opening, activating or focusing another
/// application or window, written at debug level as one event text per entry.
inline constexpr char16_t kApplicationActivationCategory[] = u"ApplicationActivation";

/// The process-wide writer of the activation log. Safe to use from every thread; entries go to
/// the log sink (the QLoggingCategory "com.quorlenhaven.pellix.ApplicationActivation", debug
/// off by default), which tests replace with a recording sink.
class ApplicationActivationLogger
{
public:
    /// Writes one complete event text ("open.start path=/usr/share/applications/x.desktop").
    void log(const QString &eventText) const;
};

/// The shared activation logger, created on first use.
const ApplicationActivationLogger &applicationActivationLogger();

/// Writes one event text to the shared activation logger.
void logActivationEvent(const QString &eventText);

/// "true" or "false", the way the activation log writes Booleans.
QString activationLogBool(bool value);

/// The name of an accessibility error code ("success", "cannotComplete", ...), or
/// "unknown(<code>)" for a code outside the table.
QString axErrorName(qint32 code);

} // namespace pellix
