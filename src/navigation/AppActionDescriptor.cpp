/*
 * Builds a descriptor's search text, and a hash over the same eight fields that its equality
 * compares.
 */
#include "navigation/AppActionDescriptor.h"

#include <QHashFunctions>

namespace pellix {

using namespace Qt::StringLiterals;

QString AppActionDescriptor::searchText() const
{
    // With the English title, cancel gives "app.cancel cancel cancel close esc"; the key token
    // "escape" is not part of it.
    QStringList parts { rawValue(id), title };
    parts.append(aliases);
    for (const AppActionBinding &binding : bindings)
        parts.append(binding.title());
    return parts.join(u' ').toLower();
}

size_t qHash(const AppActionDescriptor &descriptor, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, descriptor.id);
    seed = combine(seed, descriptor.title);
    seed = combine(seed, descriptor.aliases);
    // Sets are equal whatever their order, so their hash must not depend on it.
    seed = combine(seed, qHashRangeCommutative(descriptor.scopes.begin(), descriptor.scopes.end()));
    // Bindings are a list, and lists in a different order are unequal, so here the order may
    // count.
    seed = combine(seed, qHashRange(descriptor.bindings.begin(), descriptor.bindings.end()));
    seed = combine(seed, descriptor.showsInCommandMenu);
    seed = combine(seed, descriptor.showsInCommandsMenu);
    return combine(seed, descriptor.sortPriority);
}

} // namespace pellix
