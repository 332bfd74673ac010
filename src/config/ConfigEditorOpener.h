#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace pellix {

/// Opens a file in the user's default editor without waiting for the editor.
class ConfigEditorOpener
{
public:
    /// Absent when the file was opened, else why it was not. Called once, later, on the main thread.
    using Completion = std::function<void(const std::optional<QString> &failure)>;

    virtual ~ConfigEditorOpener() = default;
    virtual void open(const QString &path, Completion done) = 0;
};

} // namespace pellix
