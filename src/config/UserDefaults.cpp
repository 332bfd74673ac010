/*
 * Turns the variant returned by value() into the type a caller asks for. Each reader fetches the
 * value once, tries its own kind and, for booleans and numbers, the related kinds, and gives
 * nullopt for an absent key or an unsuitable kind. Callers therefore cannot tell these two cases
 * apart here, and nothing is written back.
 */
#include "config/UserDefaults.h"

#include <cmath>
#include <limits>

namespace pellix {

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (const auto *b = std::get_if<bool>(&*stored))
        return *b;
    if (const auto *i = std::get_if<qint64>(&*stored))
        return *i != 0;
    // Any non-zero number is true, including 0.5, which integerValue would truncate to 0. NaN also
    // compares unequal to zero and reads as true.
    if (const auto *d = std::get_if<double>(&*stored))
        return *d != 0.0;
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (const auto *i = std::get_if<qint64>(&*stored))
        return *i;
    if (const auto *d = std::get_if<double>(&*stored)) {
        if (!std::isfinite(*d))
            return std::nullopt;
        const double truncated = std::trunc(*d);
        // Converting a double outside the qint64 range is undefined behaviour. The bound lies just
        // inside 2^63, about 9.223e18, so the cast below always fits; 2.9 gives 2 and -2.9 gives
        // -2.
        if (truncated >= 9.2e18 || truncated <= -9.2e18)
            return std::nullopt;
        return static_cast<qint64>(truncated);
    }
    if (const auto *b = std::get_if<bool>(&*stored))
        return *b ? 1 : 0;
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (const auto *d = std::get_if<double>(&*stored))
        return *d;
    // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
    if (const auto *i = std::get_if<qint64>(&*stored))
        return static_cast<double>(*i);
    if (const auto *b = std::get_if<bool>(&*stored))
        return *b ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    // Numbers and booleans are not turned into text.
    if (const auto *s = std::get_if<QString>(&*stored))
        return *s;
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringListValue(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (const auto *l = std::get_if<QStringList>(&*stored))
        return *l;
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (const auto *d = std::get_if<QByteArray>(&*stored))
        return *d;
    return std::nullopt;
}

} // namespace pellix
