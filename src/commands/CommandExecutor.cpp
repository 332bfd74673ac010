/*
 * Keeps a pointer to the command factory and builds the shared executor on first use.
 */
#include "commands/CommandExecutor.h"

namespace pellix {

CommandExecutor::CommandExecutor(CommandFactory &factory)
    : m_factory(&factory)
{ }

CommandExecutor &CommandExecutor::shared()
{
    static CommandExecutor executor(CommandFactory::shared());
    return executor;
}

} // namespace pellix
