#include "config/ConfigStorageProvider.h"

// Header-only use: the functions are compiled in here, so nothing links against the library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace pellix {

ConfigFileVersion ConfigFileVersion::of(const QByteArray &content)
{
    const XXH128_hash_t hash = XXH3_128bits(content.constData(), size_t(content.size()));
    return { true, content.size(), hash.low64, hash.high64 };
}

} // namespace pellix
