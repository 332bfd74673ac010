/*
 * Brings key tokens to one normal form, so that bindings spelled differently can still compare,
 * hash and identify alike.
 */
#include "navigation/AppActionBinding.h"

#include <QHashFunctions>

namespace pellix {

using namespace Qt::StringLiterals;

QString normalizedUIBindingToken(const QString &token)
{
    QString normalized = token.trimmed().toLower();
    // Runs after trimming and lowercasing, so " Enter " also becomes "return".
    if (normalized == u"enter")
        normalized = u"return"_s;
    return normalized;
}

QStringList normalizedUIBindingTokens(const QStringList &tokens)
{
    QStringList normalized;
    normalized.reserve(tokens.size());
    for (const QString &token : tokens)
        normalized.append(normalizedUIBindingToken(token));
    return normalized;
}

// m_tokens is declared before m_title and so is filled first; the default title relies on that
// order.
AppActionBinding::AppActionBinding(const QStringList &tokens, const std::optional<QString> &title)
    : m_tokens(normalizedUIBindingTokens(tokens))
    , m_title(title ? *title : m_tokens.join(u" > "_s))
{ }

QString AppActionBinding::id() const
{
    return m_tokens.join(u" > "_s);
}

// Covers tokens and title, the two fields equality compares.
size_t qHash(const AppActionBinding &binding, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, binding.tokens().size());
    for (const QString &token : binding.tokens())
        seed = combine(seed, token);
    return combine(seed, binding.title());
}

} // namespace pellix
