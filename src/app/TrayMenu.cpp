/*
 * Fills a tray menu whose entries call the functions handed in, and lays invisible widgets over
 * four of them so that keyboard hints can point at them. Signals from the hotkey manager and the
 * updater lead to refresh(), which rereads both, so no state is kept here. Work that costs memory
 * waits for the menu to open: symbols are drawn on the first opening, and anchors are placed only
 * while the menu is visible.
 */
#include "app/TrayMenu.h"

#include "app/AppSymbols.h"
#include "services/update/AppUpdater.h"
#include "services/update/CheckForUpdatesButtonState.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/AppOverlayHost.h"
#include "navigation/widgets/HintTargetModifier.h"

namespace pellix {

using namespace Qt::StringLiterals;

namespace {
// Shared by all hint targets of this menu.
constexpr int kHintPriority = 20;
} // namespace

TrayMenu::TrayMenu(HotkeyManager &hotkeyManager, AppActionRegistry &registry, AppUpdater &updater, Actions actions,
    QWidget *parent)
    : QMenu(parent)
    , m_hotkeyManager(&hotkeyManager)
    , m_registry(&registry)
    , m_updater(&updater)
    , m_actions(std::move(actions))
{
    setObjectName(u"trayMenu"_s);

    // The title and the caption are disabled actions: they serve as labels and cannot be chosen.
    QAction *title = addAction(tr("Pellix!"));
    title->setEnabled(false);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    m_caption = addAction(QString());
    m_caption->setEnabled(false);
    addSeparator();

    // requestMainWindow is called unchecked and must be set, while the other three actions may be
    // empty. A click reports "menuBar" and the hint below "menuBarHint", so the receiver can tell
    // them apart.
    const auto openWindow = [this] { m_actions.requestMainWindow(u"menuBar"_s); };
    QAction *open = addItem(tr("Open Window"), u"rectangle.on.rectangle"_s, openWindow);
    QAction *hide = addItem(tr("Hide Window"), u"eye.slash"_s, m_actions.hideMainWindow);
    addSeparator();
    QAction *settings = addItem(tr("Settings..."), u"gear"_s, m_actions.openSettings);
    // Gets its text and enabled state from refresh(). It is added without addItem(), so it has no
    // symbol.
    m_update = addAction(QString());
    connect(m_update, &QAction::triggered, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    addSeparator();
    QAction *quit = addItem(tr("Quit"), u"power"_s, m_actions.quit);

    addHintTarget(open, u"menubar.openMainWindow"_s, tr("Open Window"),
        [this] { m_actions.requestMainWindow(u"menuBarHint"_s); });
    addHintTarget(hide, u"menubar.hideMainWindow"_s, tr("Hide Window"), m_actions.hideMainWindow);
    addHintTarget(settings, u"menubar.openSettings"_s, tr("Settings"), m_actions.openSettings);
    addHintTarget(quit, u"menubar.quit"_s, tr("Quit"), m_actions.quit);

    m_overlayHost = new AppOverlayHost(this, { AppKeyboardScope::global }, registry, hotkeyManager);

    connect(&hotkeyManager, &HotkeyManager::axTrustedChanged, this, &TrayMenu::refresh);
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &TrayMenu::refresh);
    connect(&updater, &AppUpdater::availableUpdateDisplayVersionChanged, this, &TrayMenu::refresh);
    connect(this, &QMenu::aboutToShow, this, &TrayMenu::drawSymbolsOnce);
    connect(this, &QMenu::aboutToShow, this, &TrayMenu::refresh);
    // Gives the caption and the update item their texts before the menu is first opened.
    refresh();
}

TrayMenu::~TrayMenu() = default;

QAction *TrayMenu::addItem(const QString &title, const QString &symbol, std::function<void()> action)
{
    QAction *item = addAction(title);
    // Only the symbol's name is noted here; drawSymbolsOnce() turns it into an icon.
    m_symbols.append({ item, symbol });
    connect(item, &QAction::triggered, this, [action] {
        if (action)
            action();
    });
    return item;
}

void TrayMenu::drawSymbolsOnce()
{
    // Each drawn symbol keeps a paint engine with it; a pellix waiting in the tray with its menu
    // closed holds none.
    for (const auto &[item, symbol] : std::as_const(m_symbols))
        item->setIcon(appSymbol(symbol, palette().color(QPalette::WindowText)));
    // The emptied list makes this a no-op on later openings.
    m_symbols.clear();
}

// Puts a child widget over the item for the hint to attach to, since a QAction is no widget. It
// ignores the mouse, so clicks and hovering still reach the item beneath.
void TrayMenu::addHintTarget(QAction *item, const QString &id, const QString &title, std::function<void()> action)
{
    auto *anchor = new QWidget(this);
    anchor->setObjectName(id);
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->setAttribute(Qt::WA_NoSystemBackground);
    m_anchors.append({ item, anchor });
    // The menu closes before the action runs, as a chosen menu item does.
    m_hintTargets.append(new HintTargetModifier(anchor, *m_registry, id, title, kHintPriority,
        [this, action] {
            close();
            if (action)
                action();
        }));
}

void TrayMenu::refresh()
{
    // Both sources are guarded pointers; once one is gone, its item keeps the last text.
    if (m_hotkeyManager) {
        m_caption->setText(
            m_hotkeyManager->axTrusted() ? tr("Keyboard access: granted") : tr("Keyboard access: denied"));
    }
    if (m_updater) {
        const CheckForUpdatesButtonState state = CheckForUpdatesButtonState::of(*m_updater, true);
        m_update->setText(state.title);
        m_update->setEnabled(state.isEnabled);
        m_update->setToolTip(state.toolTip);
    }
    // A new text can change the width of the menu, and with it the items' geometry.
    placeHintAnchors();
}

void TrayMenu::showEvent(QShowEvent *event)
{
    // refresh() on aboutToShow comes too early to place anything, as the menu is not visible yet.
    // By the show event it counts as visible, so the anchors are in place when it appears.
    placeHintAnchors();
    QMenu::showEvent(event);
}

void TrayMenu::resizeEvent(QResizeEvent *event)
{
    QMenu::resizeEvent(event);
    // Item geometry follows the menu's size, so an open menu that grows or shrinks must move its
    // anchors too.
    placeHintAnchors();
}

void TrayMenu::placeHintAnchors()
{
    // Laying the items out sets their texts in the menu's fonts; a closed menu places nothing, so
    // a pellix waiting in the tray has loaded no font (its show places the anchors).
    if (!isVisible())
        return;
    for (const auto &[item, anchor] : std::as_const(m_anchors))
        anchor->setGeometry(actionGeometry(item));
}

} // namespace pellix
