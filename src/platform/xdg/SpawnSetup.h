#pragma once

#include <QByteArray>

#include <vector>

#include <spawn.h>

namespace pellix {

/// The argument vector posix_spawn takes: pointers into `arguments`, which must outlive it, ending
/// in a null pointer.
std::vector<char *> spawnArgumentVector(std::vector<QByteArray> &arguments);

/// Initializes `attributes` so that the program starts with the default signal handling: we ignore
/// SIGPIPE and our threads may block signals. `flags` adds to the POSIX_SPAWN_ flags this sets; the
/// caller destroys the attributes.
void initSpawnAttributes(posix_spawnattr_t *attributes, short flags);

} // namespace pellix
