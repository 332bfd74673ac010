#pragma once

#include <QString>

namespace pellix {

/// The log category of the results the engine publishes ("com.quorlenhaven.pellix.Commands").
inline constexpr char16_t kCommandResultCategory[] = u"Commands";

/// Writes the result of one action run as one log line: a failure as a warning (with the reason
/// the user message leaves out, when there is one: "<message> (<detail>)"), any other result at
/// info level. Nothing else shows failures yet, so this line is how a user learns why.
void logCommandResult(bool failed, const QString &message, const QString &detail = QString());

} // namespace pellix
