#pragma once

#include "services/update/AppUpdater.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"

#include <QMenu>
#include <QPointer>

#include <functional>

namespace pellix {

class AppActionRegistry;
class AppOverlayHost;
class AppUpdater;
class HintTargetModifier;
class HotkeyManager;

/// The tray item's menu: "Pellix!", the keyboard-access caption, Open Window, Hide Window,
/// Settings..., the update item and Quit. Open, Hide, Settings and Quit are hint targets, drawn by
/// a "global" overlay host over the pop-up. The items only forward to the shell.
class TrayMenu final : public QMenu
{
    Q_OBJECT

public:
    struct Actions
    {
        /// Shows the main window; the argument is the request's source ("menuBar", "menuBarHint").
        std::function<void(const QString &source)> requestMainWindow;
        std::function<void()> hideMainWindow;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    TrayMenu(HotkeyManager &hotkeyManager, AppActionRegistry &registry, AppUpdater &updater, Actions actions,
        QWidget *parent = nullptr);
    ~TrayMenu() override;

    QAction *captionAction() const { return m_caption; }
    QAction *updateAction() const { return m_update; }
    AppOverlayHost *overlayHost() const { return m_overlayHost; }
    const QList<HintTargetModifier *> &hintTargets() const { return m_hintTargets; }

    /// Rereads the engine's keyboard access and the updater.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QAction *addItem(const QString &title, const QString &symbol, std::function<void()> action);
    void addHintTarget(QAction *item, const QString &id, const QString &title, std::function<void()> action);
    void placeHintAnchors();
    void drawSymbolsOnce();

    QPointer<HotkeyManager> m_hotkeyManager;
    QPointer<AppActionRegistry> m_registry;
    QPointer<AppUpdater> m_updater;
    Actions m_actions;
    QAction *m_caption = nullptr;
    QAction *m_update = nullptr;
    AppOverlayHost *m_overlayHost = nullptr;
    QList<HintTargetModifier *> m_hintTargets;
    /// One invisible widget over each hinted item: hint targets are widgets.
    QList<QPair<QAction *, QWidget *>> m_anchors;
    /// The items' symbols, drawn when the menu first opens.
    QList<QPair<QAction *, QString>> m_symbols;
};

} // namespace pellix
