/*
 * Offers an item to a fixed, ordered list of resolvers and remembers which one answered, so that
 * later refreshes and activations go back to that same resolver. `resolve` starts a new generation
 * for the item and records the winner's index, its resolution and its choice ids. `refresh` and
 * `activate` rely on those records, and both call the resolver after releasing the mutex. The
 * shared instance is built from the resolvers registered before its first use.
 */
#include "windows/PluginDynamicChoiceRegistry.h"

#include <algorithm>

namespace pellix {

// Both ids go into the hash because a choice id is unique only within one resolution, so two items
// may offer the same one.
size_t qHash(const DynamicChoiceResolverKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.itemID, key.choiceID);
}

PluginDynamicChoiceRegistry::PluginDynamicChoiceRegistry(Resolvers resolvers)
    : m_resolvers(std::move(resolvers))
{ }

// The caller holds `m_mutex`. The generation stays, since resetting it could let an older refresh
// match again.
void PluginDynamicChoiceRegistry::forgetItemLocked(const QUuid &itemID)
{
    m_resolverIndexByItemID.remove(itemID);
    m_resolutionByItemID.remove(itemID);
    m_resolverIndexByChoiceKey.removeIf([&itemID](const auto &entry) { return entry.key().itemID == itemID; });
}

void PluginDynamicChoiceRegistry::recordChoicesLocked(
    const QUuid &itemID, const QList<PluginDynamicChoice> &choices, int resolverIndex)
{
    for (const auto &choice : choices)
        m_resolverIndexByChoiceKey.insert(DynamicChoiceResolverKey { itemID, choice.id }, resolverIndex);
}

bool PluginDynamicChoiceRegistry::handles(const ConfigItem &item) const
{
    return std::any_of(m_resolvers.cbegin(), m_resolvers.cend(),
        [&item](const std::shared_ptr<PluginDynamicChoiceResolving> &resolver) { return resolver->handles(item); });
}

// The first resolver with a non-empty list wins. If resolver 0 gives nothing, 1 an empty list and
// 2 three choices, index 2 is recorded; if none answers, the item stays forgotten.
std::optional<PluginDynamicChoiceResolution> PluginDynamicChoiceRegistry::resolve(const ConfigItem &item)
{
    std::lock_guard lock(m_mutex);
    // Bumped even when no resolver answers, so a refresh already under way cannot write its answer
    // over this result.
    m_resolutionGenerationByItemID[item.id] += 1;
    forgetItemLocked(item.id);

    for (size_t index = 0; index < m_resolvers.size(); ++index) {
        auto resolution = m_resolvers[index]->resolve(item);
        if (!resolution || resolution->choices.isEmpty())
            continue;
        const int resolverIndex = int(index);
        m_resolverIndexByItemID.insert(item.id, resolverIndex);
        m_resolutionByItemID.insert(item.id, *resolution);
        recordChoicesLocked(item.id, resolution->choices, resolverIndex);
        return resolution;
    }
    return std::nullopt;
}

PluginDynamicChoiceRefresh PluginDynamicChoiceRegistry::refresh(const ConfigItem &item)
{
    std::shared_ptr<PluginDynamicChoiceResolving> resolver;
    int resolverIndex = -1;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_resolverIndexByItemID.constFind(item.id);
        if (found == m_resolverIndexByItemID.cend() || *found < 0 || size_t(*found) >= m_resolvers.size())
            return PluginDynamicChoiceRefresh::noRefresh();
        resolverIndex = *found;
        generation = m_resolutionGenerationByItemID.value(item.id, 0);
        resolver = m_resolvers[size_t(resolverIndex)];
    }

    PluginDynamicChoiceRefresh answer = resolver->refresh(item);
    if (answer.isNoRefresh())
        return answer;

    std::lock_guard lock(m_mutex);
    // The lock was released during the resolver call. If the refresh began at generation 3 and
    // `resolve` has since made it 4, the answer belongs to a replaced list and is dropped.
    if (m_resolutionGenerationByItemID.value(item.id, 0) != generation)
        return PluginDynamicChoiceRefresh::noRefresh();
    const auto current = m_resolverIndexByItemID.constFind(item.id);
    if (current == m_resolverIndexByItemID.cend() || *current != resolverIndex)
        return PluginDynamicChoiceRefresh::noRefresh();

    const auto stored = m_resolutionByItemID.constFind(item.id);
    const bool hasStored = stored != m_resolutionByItemID.cend();
    if (answer.kind() == PluginDynamicChoiceRefresh::Kind::RefreshedToNothing) {
        if (!hasStored)
            return PluginDynamicChoiceRefresh::noRefresh();
        // The item's resolver index is kept, so a later refresh can bring a list back. A second
        // empty answer in a row finds nothing stored and reports no change.
        m_resolutionByItemID.remove(item.id);
    } else {
        if (hasStored && *stored == *answer.resolution())
            return PluginDynamicChoiceRefresh::noRefresh();
        m_resolutionByItemID.insert(item.id, *answer.resolution());
    }
    // Old keys go first, otherwise choices missing from the new list would keep theirs.
    m_resolverIndexByChoiceKey.removeIf([&item](const auto &entry) { return entry.key().itemID == item.id; });
    if (answer.resolution())
        recordChoicesLocked(item.id, answer.resolution()->choices, resolverIndex);
    return answer;
}

std::optional<QString> PluginDynamicChoiceRegistry::activate(const PluginDynamicChoice &choice, const ConfigItem &item)
{
    std::shared_ptr<PluginDynamicChoiceResolving> resolver;
    {
        std::lock_guard lock(m_mutex);
        auto index = m_resolverIndexByChoiceKey.constFind(DynamicChoiceResolverKey { item.id, choice.id });
        int resolverIndex = -1;
        if (index != m_resolverIndexByChoiceKey.cend()) {
            resolverIndex = *index;
        } else {
            // A choice that a refresh has dropped, perhaps while still on screen, goes to the
            // item's current resolver.
            const auto itemIndex = m_resolverIndexByItemID.constFind(item.id);
            if (itemIndex == m_resolverIndexByItemID.cend())
                return std::nullopt;
            resolverIndex = *itemIndex;
        }
        if (resolverIndex < 0 || size_t(resolverIndex) >= m_resolvers.size())
            return std::nullopt;
        resolver = m_resolvers[size_t(resolverIndex)];
    }
    return resolver->activate(choice, item);
}

namespace {

std::mutex s_sharedMutex;
PluginDynamicChoiceRegistry::Resolvers s_sharedResolvers;

} // namespace

void PluginDynamicChoiceRegistry::setSharedResolvers(Resolvers resolvers)
{
    std::lock_guard lock(s_sharedMutex);
    s_sharedResolvers = std::move(resolvers);
}

PluginDynamicChoiceRegistry &PluginDynamicChoiceRegistry::shared()
{
    // Initialised once, so resolvers set after the first call do not reach this instance. It is
    // never deleted and therefore stays usable during static destruction.
    static PluginDynamicChoiceRegistry *registry = [] {
        std::lock_guard lock(s_sharedMutex);
        return new PluginDynamicChoiceRegistry(s_sharedResolvers);
    }();
    return *registry;
}

} // namespace pellix
