#pragma once

#include <QPointer>
#include <QPushButton>

namespace pellix {

class AppUpdater;

/// "Check for Updates..." over the updater: enabled while a check may start, with a tool tip that
/// says when this build does not check at all. Pressing it starts a check the user sees.
class CheckForUpdatesButton final : public QPushButton
{
    Q_OBJECT

public:
    /// `showsAvailableUpdate`: whether the title announces a found update. The updater must
    /// outlive the button.
    CheckForUpdatesButton(AppUpdater &updater, bool showsAvailableUpdate, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<AppUpdater> m_updater;
    bool m_showsAvailableUpdate;
};

} // namespace pellix
