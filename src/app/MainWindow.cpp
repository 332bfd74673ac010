#include "app/MainWindow.h"

#include "app/AppCommands.h"
#include "app/ContentView.h"
#include "app/MainWindowPresentation.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/AppOverlayHost.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QShortcut>
#include <QMenuBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace pellix {

using namespace Qt::StringLiterals;

MainWindow::MainWindow(MainContentEnvironment environment, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_environment(std::move(environment))
{
    Q_ASSERT(m_environment.hotkeyManager && m_environment.appActionRegistry && m_environment.appUpdater);
    setObjectName(QString::fromUtf16(MainWindowPresentation::kMainWindowIdentifier));
    setWindowTitle(u"pellix"_s);
    resize(kDefaultSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menuBar = new QMenuBar(this);
    // The window's own bar, also where a global menu bar would take it from.
    layout->setMenuBar(m_menuBar);
    m_commands = new AppCommands(*m_menuBar, *m_environment.appActionRegistry, *m_environment.appUpdater, this);
    // ctrl+w closes the window as it closes Settings; the close goes the close button's way (the
    // window hides). The editor sheet is a window of its own and closes on the chord itself.
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);

    m_root = new QWidget(this);
    m_root->setObjectName(u"main.root"_s);
    layout->addWidget(m_root, 1);
    m_stack = new QStackedLayout(m_root);
    m_stack->setContentsMargins(0, 0, 0, 0);

    QWidget *list = m_environment.makeListScreen ? m_environment.makeListScreen(m_root) : nullptr;
    m_content = new ContentView(
        *m_environment.hotkeyManager, *m_environment.appActionRegistry, list, m_environment.executor, m_root);
    m_stack->addWidget(m_content);

    // One host per surface: a list screen that draws its own hints and menus over itself gets no
    // second one, which would draw them twice.
    if (!list || !list->findChild<AppOverlayHost *>())
        m_contentHost = makeOverlayHost(m_content);
}

AppOverlayHost *MainWindow::makeOverlayHost(QWidget *root) const
{
    return new AppOverlayHost(root, { AppKeyboardScope::mainList, AppKeyboardScope::inlineEditor },
        *m_environment.appActionRegistry, *m_environment.hotkeyManager);
}

AppOverlayHost *MainWindow::overlayHost() const
{
    if (m_onboardingHost)
        return m_onboardingHost;
    if (m_contentHost)
        return m_contentHost;
    return m_content && m_content->listScreen() ? m_content->listScreen()->findChild<AppOverlayHost *>() : nullptr;
}

MainWindow::~MainWindow()
{
    if (m_isListScreenOnScreen && m_content && m_content->listScreen() && m_environment.listScreenOnScreenChanged)
        m_environment.listScreenOnScreenChanged(m_content->listScreen(), false);
}

void MainWindow::syncListScreenOnScreen()
{
    // A minimised window keeps its content on screen: only shows and hides of the window count.
    const bool onScreen = isVisible() && !showsOnboarding();
    if (onScreen == m_isListScreenOnScreen)
        return;
    m_isListScreenOnScreen = onScreen;
    if (m_content && m_content->listScreen() && m_environment.listScreenOnScreenChanged)
        m_environment.listScreenOnScreenChanged(m_content->listScreen(), onScreen);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        syncListScreenOnScreen();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        syncListScreenOnScreen();
}

void MainWindow::setShowsOnboarding(bool onboarding)
{
    if (onboarding == showsOnboarding())
        return;
    if (onboarding) {
        // Centred at its own size where the window has room. A window made smaller to fit the
        // screen (a large scale factor) scrolls the screen instead of cutting off its buttons.
        auto *frame = new QWidget(m_root);
        frame->setObjectName(u"main.onboarding"_s);
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(frame);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::NoFocus);
        frameLayout->addWidget(scroll);
        auto *page = new QWidget(scroll);
        page->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        auto *centre = new QVBoxLayout(page);
        centre->setContentsMargins(0, 0, 0, 0);
        PermissionsView::Environment environment = m_environment.onboarding;
        environment.registry = m_environment.appActionRegistry;
        environment.executor = m_environment.executor;
        m_permissions = new PermissionsView(environment, m_environment.finishOnboarding, page);
        centre->addWidget(m_permissions, 0, Qt::AlignCenter);
        scroll->setWidget(page);
        m_onboardingHost = makeOverlayHost(frame);
        m_onboardingFrame = frame;
        m_stack->addWidget(frame);
        m_stack->setCurrentWidget(frame);
    } else {
        QWidget *frame = m_onboardingFrame;
        m_stack->setCurrentWidget(m_content);
        m_stack->removeWidget(frame);
        // The screen may be finishing from inside its own button's click.
        frame->hide();
        frame->deleteLater();
        m_permissions = nullptr;
        m_onboardingHost = nullptr;
    }
    syncListScreenOnScreen();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    Q_EMIT closeRequested();
}

} // namespace pellix
