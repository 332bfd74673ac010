#pragma once

#include "windows/PluginDynamicChoiceResolving.h"

#include <QHash>
#include <QUuid>

#include <memory>
#include <mutex>
#include <vector>

namespace pellix {

/// Which resolver produced one choice of one item.
struct DynamicChoiceResolverKey
{
    QUuid itemID;
    QString choiceID;

    bool operator==(const DynamicChoiceResolverKey &) const = default;
};

size_t qHash(const DynamicChoiceResolverKey &key, size_t seed = 0) noexcept;

/// The single entry point through which the trigger engine resolves, refreshes and activates
/// dynamic choices. It asks its resolvers in order, remembers per item which one answered, and
/// keeps a late refresh from overwriting a newer list.
///
/// Per item: never resolved (no entries) -> resolve -> resolved with a list (resolver index,
/// resolution, choice keys, generation n) or resolved without a list (generation n only).
/// A refresh of a list may replace it or remove it (refreshed to nothing: index and generation
/// kept). Every resolve starts the item afresh and raises its generation, which invalidates
/// every refresh started before it.
///
/// Thread-safe. `resolve` asks the resolvers while holding the lock; `refresh` and `activate` call
/// their resolver without it, because resolvers may wait for the main thread. The engine calls all
/// three on the command queue, so a slow listing never holds up the main thread.
class PluginDynamicChoiceRegistry
{
public:
    using Resolvers = std::vector<std::shared_ptr<PluginDynamicChoiceResolving>>;

    explicit PluginDynamicChoiceRegistry(Resolvers resolvers);

    /// Whether some resolver may offer choices for the item (see `PluginDynamicChoiceResolving::handles`).
    bool handles(const ConfigItem &item) const;

    /// The first resolution with at least one choice, asked of the resolvers in order.
    std::optional<PluginDynamicChoiceResolution> resolve(const ConfigItem &item);

    /// A fresh answer from the resolver that answered the item's last resolve, when it still
    /// stands and differs from the stored one; `NoRefresh` otherwise.
    PluginDynamicChoiceRefresh refresh(const ConfigItem &item);

    /// Activates the choice through the resolver that produced it (else the item's resolver) and
    /// answers its message; absent when no resolver is known for the item.
    std::optional<QString> activate(const PluginDynamicChoice &choice, const ConfigItem &item);

    /// The process-wide registry, created on first use with the resolvers given to
    /// `setSharedResolvers` before that (none when it was never called).
    static PluginDynamicChoiceRegistry &shared();

    /// Sets the resolvers of the shared registry; only effective before its first use.
    static void setSharedResolvers(Resolvers resolvers);

private:
    void forgetItemLocked(const QUuid &itemID);
    void recordChoicesLocked(const QUuid &itemID, const QList<PluginDynamicChoice> &choices, int resolverIndex);

    std::mutex m_mutex;
    const Resolvers m_resolvers;
    QHash<DynamicChoiceResolverKey, int> m_resolverIndexByChoiceKey;
    QHash<QUuid, int> m_resolverIndexByItemID;
    QHash<QUuid, quint64> m_resolutionGenerationByItemID;
    QHash<QUuid, PluginDynamicChoiceResolution> m_resolutionByItemID;
};

} // namespace pellix
