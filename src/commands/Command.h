#pragma once

#include <QString>

#include <optional>

namespace pellix {

/// A runnable action, made on the main thread by `CommandFactory::makeCommand` and run on the
/// engine's serial command queue. Commands are immutable; every run ends in at most one user
/// message and never throws.
class Command
{
public:
    virtual ~Command() = default;

    /// Runs the command synchronously on the command queue (never on the main thread). Absent
    /// means nothing to report: the engine then shows "Executed: " and the item's name.
    virtual std::optional<QString> execute() const = 0;

    /// Whether the command types keys to the focused application (a shortcut): the keys the user
    /// typed after the sequence must arrive after them.
    virtual bool typesKeys() const { return false; }

    /// Called on the command queue a moment before execute() is likely to follow (the pause before
    /// a sequence's last action): work that does not act yet may start. Not always followed by
    /// execute().
    virtual void prepare() const { }
};

} // namespace pellix
