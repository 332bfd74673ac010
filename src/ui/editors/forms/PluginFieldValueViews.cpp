/*
 * Converts between a field's stored JSON value, the typed value a control works with and the text
 * a user edits. Reading goes through the pointer accessors of `JSONValue`, where a null pointer
 * means another case and becomes a default. The format and parse pairs take the locale as an
 * argument, so both directions must be given the same one.
 */
#include "ui/editors/forms/PluginFieldValueViews.h"

#include <cmath>
#include <limits>

namespace pellix::PluginFieldValueViews {

QString stringValue(const JSONValue &value)
{
    const QString *text = value.stringIf();
    return text ? *text : QString();
}

bool boolValue(const JSONValue &value)
{
    const bool *flag = value.boolIf();
    return flag && *flag;
}

qint64 integerValue(const JSONValue &value)
{
    const double *number = value.numberIf();
    // NaN has to leave here: it compares false with both bounds below and would reach the cast.
    if (!number || std::isnan(*number))
        return 0;
    const double truncated = std::trunc(*number);
    // 2^63 is exactly representable; converting it or anything above would be undefined.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (truncated >= kTwoTo63)
        return std::numeric_limits<qint64>::max();
    // The comparison is strict because -2^63 itself fits in a qint64 and converts exactly; only
    // smaller values are clamped.
    if (truncated < -kTwoTo63)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(truncated);
}

double numberValue(const JSONValue &value)
{
    const double *number = value.numberIf();
    return number ? *number : 0.0;
}

std::optional<JSONValue> enumSelection(const JSONValue &value)
{
    // The result is never empty, not even for a value that matches no option.
    return value;
}

JSONValue enumWrite(const std::optional<JSONValue> &chosen)
{
    return chosen ? *chosen : JSONValue(QString());
}

QString formatInteger(const QLocale &locale, qint64 value)
{
    return locale.toString(value);
}

std::optional<qint64> parseInteger(const QLocale &locale, const QString &text)
{
    bool ok = false;
    // `ok` is also false for empty text and for numbers outside the 64-bit range, such as
    // 9223372036854775808.
    const qint64 value = locale.toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString formatNumber(const QLocale &locale, double value)
{
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> parseNumber(const QLocale &locale, const QString &text)
{
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    // The locale can read words such as "inf" or "nan" successfully, so `ok` alone does not prove
    // a finite number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace pellix::PluginFieldValueViews
