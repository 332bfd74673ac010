#pragma once

#include "commands/CommandFactory.h"

namespace pellix {

/// Holds the factory the trigger engine makes its commands with. It has no operations of its
/// own; the engine runs the commands on its serial command queue. Main thread only.
class CommandExecutor
{
public:
    /// `factory` must outlive the executor.
    explicit CommandExecutor(CommandFactory &factory);

    CommandFactory &factory() const { return *m_factory; }

    /// The process-wide executor over `CommandFactory::shared()`.
    static CommandExecutor &shared();

private:
    CommandFactory *m_factory;
};

} // namespace pellix
