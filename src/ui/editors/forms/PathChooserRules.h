#pragma once

#include "commands/plugins/PluginFieldSchema.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pellix {

/// What an open panel is asked to pick for a path field.
struct PathPanelRequest
{
    enum class Selection { File, Directory, Application };

    Selection selection = Selection::File;
    /// Empty: the panel's own choice.
    QString startDirectory;
    /// Empty: any file.
    QStringList nameFilters;

    friend bool operator==(const PathPanelRequest &, const PathPanelRequest &) = default;
};

namespace PathChooserRules {

/// Applications are desktop entries, picked as one file in the XDG applications folders;
/// directories only as folders; files, and paths of no kind, only as files.
PathPanelRequest panelRequest(std::optional<PluginPathKind> pathKind);

/// The folder an application panel opens in: the first applications folder that holds a desktop
/// entry, else the first that exists; empty when none exists.
QString applicationStartDirectory(const QStringList &applicationDirectories);

} // namespace PathChooserRules

} // namespace pellix
