/*
 * Decides how the open panel of a path field is set up from the field's path kind. Only
 * applications get a start directory and a name filter; the directory is found by looking at the
 * disk on each call.
 */
#include "ui/editors/forms/PathChooserRules.h"

#include "platform/xdg/XdgApplicationDirectories.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace pellix::PathChooserRules {

PathPanelRequest panelRequest(std::optional<PluginPathKind> pathKind)
{
    // The defaults already describe a file panel, so an absent kind, which equals neither value
    // below, leaves them unchanged.
    PathPanelRequest request;
    if (pathKind == PluginPathKind::Application) {
        request.selection = PathPanelRequest::Selection::Application;
        request.startDirectory = applicationStartDirectory(XdgApplicationDirectories::applicationDirectories());
        request.nameFilters = { QCoreApplication::translate("PathChooser", "Applications (*.desktop)") };
    } else if (pathKind == PluginPathKind::Directory) {
        request.selection = PathPanelRequest::Selection::Directory;
    }
    return request;
}

QString applicationStartDirectory(const QStringList &applicationDirectories)
{
    QString firstExisting;
    for (const QString &path : applicationDirectories) {
        const QDir folder(path);
        if (!folder.exists())
            continue;
        // Only files directly in the folder count; a folder with entries just in subfolders can
        // still become the fallback.
        if (!folder.entryList({ u"*.desktop"_s }, QDir::Files).isEmpty())
            return path;
        if (firstExisting.isEmpty())
            firstExisting = path;
    }
    return firstExisting;
}

} // namespace pellix::PathChooserRules
