#include "ui/settings/SettingsWindowManager.h"

#include "config/UserDefaults.h"
#include "navigation/WindowSummoning.h"
#include "navigation/widgets/WindowPlacement.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

SettingsWindowManager::SettingsWindowManager(QObject *parent)
    : QObject(parent)
    , m_environment(std::make_unique<SettingsEnvironment>())
{ }

SettingsWindowManager::~SettingsWindowManager()
{
    if (m_window) {
        saveFrame();
        delete m_root;
        delete m_window;
    }
}

void SettingsWindowManager::setEnvironment(SettingsEnvironment environment)
{
    const bool hadWindow = m_window && m_root;
    // The old root reads the environment until it is gone.
    delete m_root;
    // After a reset the window must not write its frame back into the emptied store on the way out.
    std::function<void()> quit = std::move(environment.quitAfterReset);
    if (!quit)
        quit = [] { QCoreApplication::exit(0); };
    environment.quitAfterReset = [this, quit = std::move(quit)] {
        m_stateWasReset = true;
        quit();
    };
    *m_environment = std::move(environment);
    if (hadWindow)
        installRootView(makeRootView());
}

std::unique_ptr<SettingsView> SettingsWindowManager::makeRootView() const
{
    if (!m_environment->isComplete())
        return nullptr;
    return std::make_unique<SettingsView>(*m_environment, SettingsTab::general);
}

void SettingsWindowManager::installRootView(std::unique_ptr<SettingsView> root)
{
    if (!m_window || !root)
        return;
    // The old root leaves first: its unregistering must not remove the new root's registrations.
    delete m_root;
    m_root = root.release();
    m_window->layout()->addWidget(m_root);
    if (m_window->isVisible()) {
        m_root->show();
        m_root->appear();
    }
}

void SettingsWindowManager::show()
{
    std::unique_ptr<SettingsView> root = makeRootView();
    if (!root)
        return;

    if (!m_window) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(u"settings"_s);
        window->setWindowTitle(tr("Settings"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Never smaller than the root can be drawn.
        layout->setSizeConstraint(QLayout::SetMinimumSize);
        window->resize(SettingsView::kSize);
        // Centred on the screen first; a remembered frame wins.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), SettingsView::kSize);
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        if (m_environment->userDefaults) {
            if (const auto frame = m_environment->userDefaults->dataValue(QString::fromUtf16(kFrameAutosaveName)))
                window->restoreGeometry(*frame);
        }
        window->installEventFilter(this);
        m_window = window;
    }

    installRootView(std::move(root));
    placeWindowOnActiveScreen(*m_window);
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    if (!m_root->isOnScreen())
        m_root->appear();
    m_window->raise();
    m_window->activateWindow();
    // Left open on another desktop, the window would be shown and activated there, unseen.
    if (m_summoner)
        m_summoner->bringToCurrentDesktop(m_window->winId());
}

bool SettingsWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // Closing only hides the window; the root leaves the screen.
        saveFrame();
        if (m_root)
            m_root->disappear();
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindowManager::saveFrame()
{
    if (m_stateWasReset)
        return;
    if (m_window && m_environment->userDefaults)
        m_environment->userDefaults->setValue(QString::fromUtf16(kFrameAutosaveName), m_window->saveGeometry());
}

} // namespace pellix
