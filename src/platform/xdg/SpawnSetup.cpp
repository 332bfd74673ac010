/*
 * Builds what callers of posix_spawn share: the argument vector and the signal attributes.
 */
#include "platform/xdg/SpawnSetup.h"

#include <csignal>

namespace pellix {

std::vector<char *> spawnArgumentVector(std::vector<QByteArray> &arguments)
{
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

void initSpawnAttributes(posix_spawnattr_t *attributes, short flags)
{
    posix_spawnattr_init(attributes);
    // An ignored signal stays ignored across exec and the signal mask is inherited, so SIGPIPE is
    // put back to its default and the mask emptied.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(attributes, &defaults);
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setflags(attributes, short(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

} // namespace pellix
