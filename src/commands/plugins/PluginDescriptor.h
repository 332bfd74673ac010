#pragma once

#include "commands/plugins/PluginManifest.h"

#include <QHash>

namespace pellix {

/// Where a package was found.
enum class PluginSourceKind { Bundled, User };

QString rawValue(PluginSourceKind kind);
std::optional<PluginSourceKind> pluginSourceKindFromRaw(const QString &raw);
/// "Bundled" or "User".
QString displayName(PluginSourceKind kind);

/// What the catalogue decided about one package.
class PluginStatus
{
public:
    enum class Kind { Untrusted, Invalid, Conflict, Shadowed, Active, Disabled };

    /// The reason, when given, is the directory requirement of user plugins.
    static PluginStatus untrusted() { return { Kind::Untrusted, QString(), false }; }
    static PluginStatus untrusted(const QString &reason) { return { Kind::Untrusted, reason, true }; }
    static PluginStatus invalid(const QString &message) { return { Kind::Invalid, message, true }; }
    static PluginStatus conflict(const QString &message) { return { Kind::Conflict, message, true }; }
    static PluginStatus shadowed(const QString &message) { return { Kind::Shadowed, message, true }; }
    static PluginStatus active() { return { Kind::Active, QString(), false }; }
    static PluginStatus disabled() { return { Kind::Disabled, QString(), false }; }

    Kind kind() const { return m_kind; }
    /// The reason of Untrusted or the message of Invalid, Conflict and Shadowed.
    std::optional<QString> text() const { return m_hasText ? std::optional(m_text) : std::nullopt; }

    /// "Untrusted", "Error", "Conflict", "Shadowed", "Active" or "Disabled"; ignores the text.
    QString label() const;

    friend bool operator==(const PluginStatus &, const PluginStatus &) = default;

private:
    // Plain members rather than std::optional<QString>: GCC's uninitialized-use analysis misfires
    // on the optional's copy.
    PluginStatus(Kind kind, QString text, bool hasText)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_hasText(hasText)
    { }

    Kind m_kind = Kind::Active;
    QString m_text;
    bool m_hasText = false;
};

/// One discovered plugin package. A value: a copy held by a running action or hook is not touched
/// by a later reload.
struct PluginDescriptor
{
    PluginManifest manifest;
    PluginSourceKind sourceKind = PluginSourceKind::Bundled;
    /// The package folder, or the manifest file itself for a single-file package.
    QString pluginPath;
    QString manifestPath;
    QString executablePath;
    /// Lowercase hexadecimal SHA-256; only for directory packages in the user's folder.
    std::optional<QString> bundleHash;
    bool isTrusted = false;
    bool isEnabled = false;
    PluginStatus status = PluginStatus::active();

    /// "<manifest id>::<plugin path>"; also the key of the disabled set.
    QString id() const { return manifest.id + QStringLiteral("::") + pluginPath; }

    friend bool operator==(const PluginDescriptor &, const PluginDescriptor &) = default;
};

/// The catalogue's published state: the sorted descriptors and, per manifest identifier, the one
/// descriptor whose status is Active.
struct PluginRegistry
{
    QList<PluginDescriptor> descriptors;
    QHash<QString, PluginDescriptor> activePluginsByID;

    /// The active descriptor of a plugin identifier. (PluginActionReference.cpp)
    std::optional<PluginDescriptor> activeDescriptor(const QString &pluginID) const;
};

/// The identifiers whose bundled packages are always enabled and win over any other package with
/// the same identifier: the command layer runs their actions itself.
const QStringList &protectedPluginIDs();

/// Decides per manifest identifier which descriptor is active. Keeps the order; changes only statuses.
///
/// Per identifier, the candidates are the trusted, enabled and valid descriptors. The one protected
/// bundled candidate wins, else a lone candidate; two or more without one protected winner are all
/// in conflict. Losers become untrusted, disabled or shadowed; invalid ones keep their status.
PluginRegistry resolveRegistry(QList<PluginDescriptor> descriptors);

} // namespace pellix
