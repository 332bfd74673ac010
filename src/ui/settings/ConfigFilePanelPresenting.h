#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace pellix {

/// What a file panel for a configuration file shows and allows; a fresh one is built per use.
struct ConfigFilePanelRequest
{
    enum class Kind {
        /// Choose one existing JSON file.
        open,
        /// Choose a name and folder for a new JSON file; folders may be created.
        create,
    };

    Kind kind = Kind::open;
    QString title;
    QString message;
    QString prompt;
    /// The name field's preset (create panels only).
    QString suggestedName;
};

/// Runs a file panel and answers once with the chosen absolute path, or nothing when the user
/// cancelled. The answer may come later (the panel is modal but never blocks the caller), so the
/// caller guards its own lifetime in the completion.
class ConfigFilePanelPresenting
{
public:
    using Completion = std::function<void(std::optional<QString> path)>;

    virtual ~ConfigFilePanelPresenting() = default;
    virtual void runPanel(const ConfigFilePanelRequest &request, Completion completion) = 0;
};

} // namespace pellix
