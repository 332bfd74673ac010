#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pellix {

/// A key token as UI bindings compare it: trimmed, lowercased (locale-independent) and with
/// "enter" read as "return". Applying it twice changes nothing.
QString normalizedUIBindingToken(const QString &token);
QStringList normalizedUIBindingTokens(const QStringList &tokens);

/// One default key binding of a UI action: the key tokens typed one after the other and the text
/// shown for them.
class AppActionBinding
{
public:
    /// Normalises the tokens; without a title the title is the normalised tokens joined with " > ".
    /// A given title is kept exactly as given.
    explicit AppActionBinding(const QStringList &tokens, const std::optional<QString> &title = std::nullopt);

    const QStringList &tokens() const { return m_tokens; }
    const QString &title() const { return m_title; }

    /// The normalised tokens joined with " > ".
    QString id() const;

    friend bool operator==(const AppActionBinding &, const AppActionBinding &) = default;

private:
    QStringList m_tokens;
    QString m_title;
};

size_t qHash(const AppActionBinding &binding, size_t seed = 0) noexcept;

} // namespace pellix
