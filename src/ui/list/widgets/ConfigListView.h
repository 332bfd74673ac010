#pragma once

#include "navigation/HotkeySuspending.h"
#include "navigation/KeyHolds.h"
#include "navigation/widgets/AppOverlayHost.h"
#include "ui/list/ConfigListModel.h"
#include "ui/list/widgets/ConfigListEditorSheet.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace pellix {

class ConfigListContent;
class ConfigListTopBar;
class HotkeyManager;
class UserDefaults;

/// Everything the list screen needs from the application.
struct ConfigListViewDependencies
{
    /// The store, registry, engine suspension, plugins, clipboard, search recorder and main queue.
    ConfigListModelDependencies model;
    /// What the window's overlay host suspends while its surfaces are up: the application's engine,
    /// else `overlaySuspension` (none: nothing is suspended).
    HotkeyManager *hotkeyManager = nullptr;
    std::shared_ptr<HotkeySuspending> overlaySuspension;
    /// Read for "demoModeEnabled" (slower scrolls and animations); may be null.
    UserDefaults *userDefaults = nullptr;
    /// The editor cards' trigger recorders; null: live recorders.
    std::function<std::unique_ptr<KeyRecordingHandler>()> makeEditorRecorder;
};

/// The content of the main window: the top bar over the list of every group and action (with a
/// banner between them while the configuration file does not load), the
/// editor sheet for one draft at a time, the alert of a failed save, and the overlay host that
/// draws hints, the command menu and confirmations over the window and over the open sheet (scopes
/// `mainList` and `inlineEditor`). The owning window calls `appear()` when it is shown and
/// `disappear()` when it is closed (a minimise is no disappearance). Main thread only.
class ConfigListView : public QWidget
{
    Q_OBJECT

public:
    explicit ConfigListView(ConfigListViewDependencies dependencies, QWidget *parent = nullptr);
    ~ConfigListView() override;

    ConfigListModel &model() const { return *m_model; }
    ConfigListTopBar *topBar() const { return m_topBar; }
    ConfigListContent *content() const { return m_content; }
    AppOverlayHost *overlayHost() const { return m_overlayHost; }
    /// The open editor sheet, null while no draft is open.
    ConfigListEditorSheet *editorSheet() const { return m_sheet; }
    /// The "Couldn’t Save Configuration" alert while it is up.
    QMessageBox *saveErrorAlert() const { return m_alert; }
    /// The "Couldn’t Open Configuration File" alert while it is up.
    QMessageBox *editorOpenFailureAlert() const { return m_openFailureAlert; }
    /// Shown over the list while the active file's last load failed, with the reason.
    QLabel *loadErrorBanner() const { return m_loadErrorBanner; }

    bool isOnScreen() const { return m_isOnScreen; }
    /// Rebuilds the rows, registers the list's keyboard handlers and takes the keyboard scope.
    void appear();
    /// Discards drafts, ends the search's suspension and removes every handler of the list.
    void disappear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followModel();
    void syncEditorSheet();
    /// A warning over the sheet, or else the window, with one OK button that Return and Escape press.
    QMessageBox *makeAlert(const QString &title, const QString &message);
    void syncSaveErrorAlert();
    void syncEditorOpenFailureAlert();
    void syncLoadErrorBanner();
    void takeKeyboardScope();

    ConfigListViewDependencies m_deps;
    std::unique_ptr<ConfigListModel> m_model;
    ConfigListTopBar *m_topBar = nullptr;
    ConfigListContent *m_content = nullptr;
    QLabel *m_loadErrorBanner = nullptr;
    QPointer<AppOverlayHost> m_overlayHost;
    QPointer<ConfigListEditorSheet> m_sheet;
    QList<QPointer<ConfigListEditorSheet>> m_closingSheets;
    /// Keys typed before the window manager has activated a freshly opened sheet wait for it.
    KeyHold m_sheetActivationHold;
    QPointer<QObject> m_sheetAwaitingActivation;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_openFailureAlert;
    bool m_isOnScreen = false;
};

} // namespace pellix
