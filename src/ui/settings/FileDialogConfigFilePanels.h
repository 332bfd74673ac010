#pragma once

#include "ui/settings/ConfigFilePanelPresenting.h"

#include <QPointer>
#include <QWidget>

namespace pellix {

/// Configuration file panels as Qt file dialogs: application-modal, opened with `open()` so the
/// caller's event handling is never nested inside a dialog loop; JSON files only.
/// Qt's dialog has no place for a message line, so the request's message becomes the dialog's
/// accessible description and tooltip.
class FileDialogConfigFilePanels final : public ConfigFilePanelPresenting
{
public:
    /// The dialogs are centred over the parent's window; none centres them on the screen.
    explicit FileDialogConfigFilePanels(QWidget *parent = nullptr);

    void runPanel(const ConfigFilePanelRequest &request, Completion completion) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace pellix
