#pragma once

#include "ui/editors/forms/PathChooserRules.h"

#include <functional>
#include <optional>

class QWidget;

namespace pellix {

/// The open panel of the path fields. It answers once: with the chosen path, or with nothing
/// when the user cancels or the panel gives no path.
class PathPanelPresenting
{
public:
    using Completion = std::function<void(const std::optional<QString> &path)>;

    virtual ~PathPanelPresenting() = default;
    virtual void choosePath(QWidget *parent, const PathPanelRequest &request, Completion completion) = 0;
};

/// The live panel, window-modal and opened with `open()`: the application chooser over the
/// installed desktop entries for applications, a `QFileDialog` for files and folders.
class FileDialogPathPanel final : public PathPanelPresenting
{
public:
    static FileDialogPathPanel &shared();
    void choosePath(QWidget *parent, const PathPanelRequest &request, Completion completion) override;
};

} // namespace pellix
