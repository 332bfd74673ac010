#include "app/DebugOverlay.h"

#include "app/DebugOverlayLayout.h"
#include "app/DebugOverlayView.h"
#include "engine/HotkeyManager.h"
#include "engine/overlay/OverlayWindowHints.h"

#include <QGuiApplication>
#include <QScreen>

namespace pellix {

DebugOverlay::DebugOverlay(MainExecutor &mainExecutor, WindowHintsMaker makeWindowHints)
    : m_mainExecutor(mainExecutor)
    , m_makeWindowHints(std::move(makeWindowHints))
{ }

DebugOverlay::~DebugOverlay()
{
    delete m_window.data();
}

void DebugOverlay::show(const QStringList &tokens, HotkeyManager &hotkeyManager)
{
    QPointer<DebugOverlay> self(this);
    QPointer<HotkeyManager> manager(&hotkeyManager);
    m_mainExecutor.post([self, tokens, manager] {
        if (self)
            self->showNow(tokens, manager);
    });
}

void DebugOverlay::hide()
{
    QPointer<DebugOverlay> self(this);
    m_mainExecutor.post([self] {
        if (self)
            self->hideNow();
    });
}

void DebugOverlay::showNow(const QStringList &tokens, const QPointer<HotkeyManager> &hotkeyManager)
{
    const bool created = !m_window;
    if (created) {
        m_window = new DebugOverlayView;
        m_window->winId(); // the native window exists from now on, so hints can go on it before it maps
        if (m_makeWindowHints)
            m_windowHints = m_makeWindowHints();
        if (m_windowHints) {
            m_windowHints->apply(m_window->winId(), SuggestionOverlayMode::Passive);
            m_window->setCutToChips(!m_windowHints->isCompositing());
        }
    }
    m_window->setTokens(tokens);

    // The hint options follow the engine between shows.
    QObject::disconnect(m_hintOptionsConnection);
    if (hotkeyManager) {
        m_window->setHintOptions(hotkeyManager->hintOptions());
        QPointer<DebugOverlayView> window = m_window;
        HotkeyManager *manager = hotkeyManager.data();
        m_hintOptionsConnection = connect(manager, &HotkeyManager::hintOptionsChanged, m_window, [window, manager] {
            if (window)
                window->setHintOptions(manager->hintOptions());
        });
    }

    m_window->setWindowOpacity(1.0);
    // Without a screen the window keeps its frame.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->setGeometry(DebugOverlayLayout::frame(screen->availableGeometry()));
    const bool wasVisible = m_window->isVisible();
    m_window->show();
    m_window->raise();
    // A window manager may drop the desktop property of an unmapped window; the input shape is
    // announced again once the window is viewable.
    if (!wasVisible && m_windowHints)
        m_windowHints->apply(m_window->winId(), SuggestionOverlayMode::Passive);
}

void DebugOverlay::hideNow()
{
    if (!m_window)
        return;
    m_window->setWindowOpacity(0.0);
    m_window->hide();
}

} // namespace pellix
