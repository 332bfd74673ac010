/*
 * Turns the wish to see the main window into widget calls in two steps. The public operations
 * record the wish at once and queue its effect on the executor; the queued step looks the window
 * up afresh, builds it through the opener if a show needs it, then shows or hides it. No window
 * pointer is kept between turns, so a window destroyed meanwhile is simply not found. Queued steps
 * hold this object weakly and do nothing once it is gone.
 */
#include "app/MainWindowPresentation.h"

#include "config/UserDefaults.h"
#include "navigation/WindowSummoning.h"
#include "navigation/widgets/WindowPlacement.h"
#include "windows/ActivationLog.h"

#include <QApplication>
#include <QWidget>

namespace pellix {

using namespace Qt::StringLiterals;

MainWindowPresentation::MainWindowPresentation(
    UserDefaults &defaults, MainExecutor &executor, WindowOpener opener, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_executor(executor)
    , m_opener(std::move(opener))
{ }

MainWindowPresentation::~MainWindowPresentation() = default;

void MainWindowPresentation::setShowMainWindow(bool show)
{
    if (show == m_showMainWindow)
        return;
    // Stored before the signal, so a slot that reads the property sees the new value and one that
    // sets the same value again returns early.
    m_showMainWindow = show;
    Q_EMIT showMainWindowChanged(show);
    applyMainWindowVisibility(show);
}

void MainWindowPresentation::requestMainWindowPresentation(const QString &source)
{
    logActivationEvent(u"mainWindow.presentation.request source="_s + source + u" state="_s
        + activationLogBool(m_showMainWindow) + u" windowExists="_s + activationLogBool(findMainWindow()));
    // Stored before the show is queued, since setMainWindowVisible names it in the log if it has
    // to build the window.
    m_lastRequestSource = source;
    if (!m_showMainWindow)
        setShowMainWindow(true);
    else
        applyMainWindowVisibility(true);
    // Posted after the visibility step: if that one has already built the window,
    // openMainWindowIfNeeded finds it and builds no second one.
    QPointer<MainWindowPresentation> self(this);
    m_executor.post([self, source] {
        if (self)
            self->openMainWindowIfNeeded(source);
    });
}

void MainWindowPresentation::hideMainWindow()
{
    // With the wish already false, setShowMainWindow would return early, so the hide is queued
    // directly for a window that is visible all the same.
    if (m_showMainWindow)
        setShowMainWindow(false);
    else
        applyMainWindowVisibility(false);
}

void MainWindowPresentation::applyMainWindowVisibility(bool visible)
{
    QPointer<MainWindowPresentation> self(this);
    m_executor.post([self, visible] {
        if (self)
            self->setMainWindowVisible(visible);
    });
}

void MainWindowPresentation::setMainWindowVisible(bool visible)
{
    QWidget *window = findMainWindow();
    // The window is made by its first showing: a pellix started hidden holds none.
    if (!window && visible && m_opener) {
        logActivationEvent(u"mainWindow.presentation.openWindow source="_s
            + (m_lastRequestSource.isEmpty() ? u"show"_s : m_lastRequestSource));
        window = m_opener();
    }
    if (!window)
        return;
    if (visible) {
        placeWindowOnActiveScreen(*window);
        // show() would leave a minimised window minimised.
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
        window->activateWindow();
        bringToCurrentDesktop(window);
    } else {
        // An X11 application has no activation policy of its own to restore: hiding is all.
        window->hide();
    }
}

void MainWindowPresentation::bringToCurrentDesktop(QWidget *window)
{
    // The toolkit shows and activates a window where it is: one left open on another desktop stays
    // there, unseen, unless the window system is asked to bring it over.
    if (m_summoner)
        m_summoner->bringToCurrentDesktop(window->winId());
}

void MainWindowPresentation::openMainWindowIfNeeded(const QString &source)
{
    if (findMainWindow() || !m_opener)
        return;
    logActivationEvent(u"mainWindow.presentation.openWindow source="_s + source);
    QWidget *window = m_opener();
    // The new window follows the wish that asked for it.
    if (window && m_showMainWindow)
        setMainWindowVisible(true);
}

QWidget *MainWindowPresentation::findMainWindow()
{
    const QString identifier = QString::fromUtf16(kMainWindowIdentifier);
    // The name is the only link to the window: one built under another name is not found, and the
    // next show would build another.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->objectName() == identifier)
            return widget;
    }
    return nullptr;
}

void MainWindowPresentation::evaluateInitialWindowPresentation()
{
    if (m_didEvaluateInitialWindowPresentation)
        return;
    m_didEvaluateInitialWindowPresentation = true;
    const QString key = QString::fromUtf16(kHasShownInitialWindowKey);
    const bool isFirstLaunch = !m_defaults.boolValue(key).value_or(false);
    if (isFirstLaunch)
        m_defaults.setValue(key, true);
    // With the wish still at its initial false, a first launch compares false with true and takes
    // the change path; a later launch compares false with false and queues a hide, which does
    // nothing without a window.
    if (m_showMainWindow != isFirstLaunch)
        setShowMainWindow(isFirstLaunch);
    else
        applyMainWindowVisibility(isFirstLaunch);
}

void MainWindowPresentation::handleWindowClose()
{
    logActivationEvent(u"mainWindow.close"_s);
    if (m_showMainWindow)
        setShowMainWindow(false);
    else
        applyMainWindowVisibility(false);
}

} // namespace pellix
