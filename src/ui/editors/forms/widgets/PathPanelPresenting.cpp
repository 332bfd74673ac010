#include "ui/editors/forms/widgets/PathPanelPresenting.h"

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
    if (!request.startDirectory.isEmpty())
        dialog->setDirectory(request.startDirectory);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    auto answered = std::make_shared<bool>(false);
    auto answer = [completion, answered](const std::optional<QString> &path) {
        if (*answered)
            return;
        *answered = true;
        completion(path);
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
        [answer](const QString &path) { answer(path.isEmpty() ? std::nullopt : std::optional<QString>(path)); });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) { answer(std::nullopt); });
    dialog->open();
}

} // namespace pellix
