/*
 * Builds a Qt file dialog from a request and hands its outcome to a completion: the chosen path,
 * or no path when the user cancels. The dialog is allocated per call and deletes itself, so the
 * completion lives in a shared holder that three signal handlers use and the first of them
 * empties.
 */
#include "ui/settings/FileDialogConfigFilePanels.h"

#include <QCoreApplication>
#include <QFileDialog>

#include <memory>

using namespace Qt::StringLiterals;

namespace pellix {

FileDialogConfigFilePanels::FileDialogConfigFilePanels(QWidget *parent)
    : m_parent(parent)
{ }

void FileDialogConfigFilePanels::runPanel(const ConfigFilePanelRequest &request, Completion completion)
{
    auto *dialog = new QFileDialog(m_parent ? m_parent->window() : nullptr, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAccessibleDescription(request.message);
    dialog->setToolTip(request.message);
    dialog->setNameFilter(QCoreApplication::translate("ConfigFileSettings", "JSON files") + u" (*.json)"_s);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (request.kind == ConfigFilePanelRequest::Kind::open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // Only files may be chosen, and no folders are made from this panel.
        dialog->setOption(QFileDialog::ReadOnly, true);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(u"json"_s);
        dialog->selectFile(request.suggestedName);
    }

    // Exactly one answer, whichever way the dialog ends.
    auto shared = std::make_shared<Completion>(std::move(completion));
    // The completion is taken out and the holder cleared before the call, so a signal arriving
    // during or after it finds nothing to run. After a choice, for instance, `destroyed` still
    // fires but returns at the check.
    const auto answer = [shared](std::optional<QString> path) {
        if (!*shared)
            return;
        const Completion done = std::move(*shared);
        *shared = nullptr;
        done(std::move(path));
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString &path) { answer(path); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [answer] { answer(std::nullopt); });
    // Covers a dialog deleted without being accepted or rejected, as when its parent window is
    // destroyed.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
}

} // namespace pellix
