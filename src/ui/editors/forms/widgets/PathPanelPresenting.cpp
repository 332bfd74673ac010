/*
 * Opens a window-modal chooser and reports its outcome through a callback, without blocking the
 * caller. A request for an application goes to the chooser of installed applications, while other
 * requests go to a file dialog set up from the request. Both branches share one answer function,
 * which lets only the first outcome through.
 */
#include "ui/editors/forms/widgets/PathPanelPresenting.h"

#include "platform/xdg/XdgApplicationDirectories.h"
#include "ui/editors/forms/widgets/ApplicationChooserDialog.h"

#include <QFileDialog>
#include <QPointer>

namespace pellix {

FileDialogPathPanel &FileDialogPathPanel::shared()
{
    static FileDialogPathPanel panel;
    return panel;
}

void FileDialogPathPanel::choosePath(QWidget *parent, const PathPanelRequest &request, Completion completion)
{
    // The flag is shared because each connection holds its own copy of the answer function; a
    // plain captured bool would be separate in each.
    auto answered = std::make_shared<bool>(false);
    auto answer = [completion, answered](const std::optional<QString> &path) {
        if (*answered)
            return;
        *answered = true;
        completion(path);
    };
    if (request.selection == PathPanelRequest::Selection::Application) {
        // The installed applications, as a menu of this desktop lists them; any file or program
        // stays one button away.
        auto *chooser = new ApplicationChooserDialog(
            ApplicationChoices::fromEntries(XdgApplicationDirectories::installedApplications()),
            request.startDirectory, parent);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setWindowModality(Qt::WindowModal);
        QObject::connect(chooser, &ApplicationChooserDialog::pathChosen, chooser,
            [answer](const QString &path) { answer(path); });
        // Closing the chooser also ends here: after a chosen path the flag swallows this call, and
        // without one it reports the cancellation.
        QObject::connect(chooser, &QDialog::finished, chooser, [answer](int) { answer(std::nullopt); });
        chooser->open();
        return;
    }
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.selection == PathPanelRequest::Selection::Directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    // An empty start directory or filter list leaves the dialog's defaults in place.
    if (!request.startDirectory.isEmpty())
        dialog->setDirectory(request.startDirectory);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    // The dialog emits fileSelected before finished, so an accepted path wins over the empty
    // answer below.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
        [answer](const QString &path) { answer(path.isEmpty() ? std::nullopt : std::optional<QString>(path)); });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) { answer(std::nullopt); });
    dialog->open();
}

} // namespace pellix
