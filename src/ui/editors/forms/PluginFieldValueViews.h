#pragma once

#include "config/JSONValue.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace pellix {

/// The typed views through which a form control reads and writes its field's JSON value. Reading
/// never fails: a stored value of another case reads as the view's empty value. A write always
/// stores the view's own case.
namespace PluginFieldValueViews {

/// A string's text; anything else reads as "".
QString stringValue(const JSONValue &value);
/// A bool's payload; anything else, the string "true" included, reads as false.
bool boolValue(const JSONValue &value);
/// A number truncated toward zero (2.9 reads 2, -2.9 reads -2). Numbers beyond the 64-bit range
/// read as its nearest bound (1e300 and +inf as the largest integer), NaN as 0, any other case as 0.
qint64 integerValue(const JSONValue &value);
/// A number's payload, NaN and the infinities included; anything else reads as 0.
double numberValue(const JSONValue &value);
/// The selection of a choice field is the stored value itself, whatever its case, so options whose
/// values are not texts can be chosen and shown.
std::optional<JSONValue> enumSelection(const JSONValue &value);
/// What a choice stores: the chosen value unchanged; a choice without a value stores "".
JSONValue enumWrite(const std::optional<JSONValue> &chosen);

/// The integer as the locale writes it, with its grouping separators ("1,234" in en_US).
QString formatInteger(const QLocale &locale, qint64 value);
/// Reads a whole number written in the locale, grouping separators allowed; nothing for other text.
std::optional<qint64> parseInteger(const QLocale &locale, const QString &text);
/// The shortest text that reads back as the same number in the locale.
QString formatNumber(const QLocale &locale, double value);
/// Reads a finite number written in the locale; nothing for other text, NaN, infinities and
/// overflowing numbers, none of which a JSON file can hold.
std::optional<double> parseNumber(const QLocale &locale, const QString &text);

} // namespace PluginFieldValueViews

} // namespace pellix
