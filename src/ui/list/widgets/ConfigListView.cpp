#include "ui/list/widgets/ConfigListView.h"

#include "config/ConfigManager.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/KeyHolds.h"
#include "navigation/widgets/AppOverlayHost.h"
#include "navigation/widgets/WindowKeyObserver.h"
#include "navigation/widgets/WindowPlacement.h"
#include "ui/list/widgets/ConfigListContent.h"
#include "ui/list/widgets/ConfigListTopBar.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// The alerts' narrowest width, in pixels.
constexpr int kAlertMinimumWidth = 420;

} // namespace

ConfigListView::ConfigListView(ConfigListViewDependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    setObjectName(u"ConfigListView"_s);
    m_model = std::make_unique<ConfigListModel>(m_deps.model);
    AppActionRegistry &registry = *m_deps.model.registry;

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_topBar = new ConfigListTopBar(*m_model, registry, this);
    stack->addWidget(m_topBar);
    m_loadErrorBanner = new QLabel(this);
    m_loadErrorBanner->setObjectName(u"ConfigLoadErrorBanner"_s);
    m_loadErrorBanner->setWordWrap(true);
    m_loadErrorBanner->setTextFormat(Qt::PlainText);
    m_loadErrorBanner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_loadErrorBanner->setContentsMargins(12, 8, 12, 8);
    m_loadErrorBanner->setAutoFillBackground(true);
    {
        // A warning colour that reads in light and dark palettes alike.
        QPalette palette = m_loadErrorBanner->palette();
        palette.setColor(QPalette::Window, QColor(0xF5, 0xC2, 0x11));
        palette.setColor(QPalette::WindowText, Qt::black);
        m_loadErrorBanner->setPalette(palette);
    }
    stack->addWidget(m_loadErrorBanner);
    ConfigManager *configManager = m_deps.model.configManager;
    connect(configManager, &ConfigManager::loadErrorChanged, this, &ConfigListView::syncLoadErrorBanner);
    connect(configManager, &ConfigManager::rootItemsChanged, this, &ConfigListView::syncLoadErrorBanner);
    syncLoadErrorBanner();
    m_content = new ConfigListContent(*m_model, registry, *m_deps.model.executor, m_deps.userDefaults, this);
    stack->addWidget(m_content, 1);
    // No focus proxy to the list: Tab counts a widget with a proxy as a stop of its own, which put
    // the list again after the row buttons and kept Tab from ever coming round to the top bar.

    // Ctrl+F and Super+F focus the search through the window's own shortcuts too, whatever the
    // registry does.
    auto *findShortcut = new QShortcut(this);
    findShortcut->setKeys({ QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::META | Qt::Key_F) });
    findShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, this, [this] { m_model->focusSearch(); });

    const QSet<AppKeyboardScope> scopes { AppKeyboardScope::mainList, AppKeyboardScope::inlineEditor };
    if (m_deps.hotkeyManager)
        m_overlayHost = new AppOverlayHost(this, scopes, registry, *m_deps.hotkeyManager);
    else
        m_overlayHost
            = new AppOverlayHost(this, scopes, registry, m_deps.overlaySuspension, m_deps.model.executor);

    new WindowKeyObserver(
        this,
        [this] {
            if (m_isOnScreen)
                takeKeyboardScope();
        },
        m_deps.model.executor);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (m_isOnScreen && state != Qt::ApplicationActive)
            m_model->applicationDidResignActive();
    });
    connect(m_model.get(), &ConfigListModel::stateChanged, this, &ConfigListView::followModel);
    connect(&registry, &AppActionRegistry::stateChanged, m_content, &ConfigListContent::refresh);
}

ConfigListView::~ConfigListView()
{
    // The window around is going away: no more widget upkeep, only the screen's own teardown.
    disconnect(m_model.get(), nullptr, this, nullptr);
    if (m_isOnScreen)
        m_model->handleDisappear();
    // The host may be living in the sheet just now; it goes first, then the windows it covered.
    delete m_overlayHost;
    delete m_sheet;
    // A sheet closed just before still waits for its deferred delete; its card may call back into
    // the model (a recorder that was listening restores its keys), so it goes before the model.
    for (const QPointer<ConfigListEditorSheet> &closing : std::as_const(m_closingSheets))
        delete closing.data();
    delete m_alert;
    delete m_openFailureAlert;
}

void ConfigListView::appear()
{
    m_isOnScreen = true;
    m_content->setFocus(Qt::OtherFocusReason);
    m_model->handleAppear();
    takeKeyboardScope();
    followModel();
}

void ConfigListView::disappear()
{
    m_isOnScreen = false;
    m_model->handleDisappear();
    followModel();
}

void ConfigListView::takeKeyboardScope()
{
    m_deps.model.registry->setCurrentScope(
        m_model->isEditorSheetPresented() ? AppKeyboardScope::inlineEditor : AppKeyboardScope::mainList);
    m_model->syncKeyboardScope();
}

void ConfigListView::followModel()
{
    m_topBar->refresh();
    // The search field gave up the focus: it goes back to the list. A window left without a focus
    // would hand it to its first Tab stop, the search field, when next activated.
    if (m_isOnScreen && !window()->focusWidget())
        m_content->setFocus(Qt::OtherFocusReason);
    m_content->refresh();
    syncEditorSheet();
    syncSaveErrorAlert();
    syncEditorOpenFailureAlert();
}

void ConfigListView::syncLoadErrorBanner()
{
    const ConfigManager &configManager = *m_deps.model.configManager;
    const QString error = configManager.loadError();
    m_loadErrorBanner->setVisible(!error.isEmpty());
    if (error.isEmpty())
        return;
    // The error names the file and says what makes it load; this line says what is in use meanwhile.
    const QString inUse = configManager.rootItems().isEmpty()
        ? tr("No configuration is loaded, so no item is listed and no trigger is active.")
        : tr("The configuration file could not be loaded, so the list and the triggers stay as they were.");
    m_loadErrorBanner->setText(inUse + u"\n"_s + error);
}

void ConfigListView::syncEditorSheet()
{
    if (!m_model->isEditorSheetPresented()) {
        if (m_sheet) {
            m_sheetActivationHold.release();
            ConfigListEditorSheet *sheet = m_sheet;
            m_sheet = nullptr;
            sheet->refresh(); // closes it
            m_overlayHost->coverWindow(nullptr);
            m_closingSheets.removeAll(nullptr);
            m_closingSheets.append(sheet);
            sheet->deleteLater();
        }
        return;
    }
    if (!m_sheet) {
        EditorEnvironment environment;
        environment.registry = m_deps.model.registry;
        environment.engine = m_deps.model.engine;
        environment.executor = m_deps.model.executor;
        environment.userDefaults = m_deps.userDefaults;
        environment.makeRecorder = m_deps.makeEditorRecorder;
        m_sheet = new ConfigListEditorSheet(
            *m_model, *m_deps.model.configManager, environment, m_deps.model.pluginRegistry, window());
        m_sheet->refresh();
        m_overlayHost->coverWindow(m_sheet);
        // Another window of the application may have taken the scope meanwhile (Settings opened
        // over the sheet): the sheet takes it back each time it is the active window again.
        new WindowKeyObserver(
            m_sheet,
            [this] {
                if (m_isOnScreen)
                    takeKeyboardScope();
            },
            m_deps.model.executor);
        // The sheet is a window of its own: until it is activated, keys still go to the list's
        // window, so the ones typed right after the key that opened it wait for the activation.
        if (QGuiApplication::applicationState() == Qt::ApplicationActive && m_deps.model.registry) {
            m_sheetActivationHold = KeyHolds::of(*m_deps.model.registry).hold(u"editor sheet activation"_s);
            m_sheetAwaitingActivation = m_sheet.data();
            m_sheet->installEventFilter(this);
        }
        // Its ideal 680 x 620 is taller than a small screen (800 x 500 at a scale factor of 2).
        fitDialogToScreen(*m_sheet);
        m_sheet->open();
        if (m_sheet->isActiveWindow())
            m_sheetActivationHold.release();
        return;
    }
    m_sheet->refresh();
}

bool ConfigListView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && watched == m_sheetAwaitingActivation) {
        m_sheetActivationHold.release();
        watched->removeEventFilter(this);
        m_sheetAwaitingActivation = nullptr;
    }
    return QWidget::eventFilter(watched, event);
}

QMessageBox *ConfigListView::makeAlert(const QString &title, const QString &message)
{
    QWidget *over = m_sheet ? static_cast<QWidget *>(m_sheet) : window();
    auto *alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, over);
    alert->setInformativeText(message);
    alert->setTextFormat(Qt::PlainText);
    // Sized by its words alone, the box was narrower than its own title, which the window frame
    // then cut short, and it broke a file's path over many lines.
    if (auto *grid = qobject_cast<QGridLayout *>(alert->layout()))
        grid->addItem(new QSpacerItem(kAlertMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    QPushButton *ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
    ok->setAutoDefault(false);
    // Its only button answers Return as well as Escape; the router leaves an alert its own keys.
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    return alert;
}

void ConfigListView::syncSaveErrorAlert()
{
    if (!m_model->isSaveErrorPresented()) {
        if (m_alert) {
            QMessageBox *alert = m_alert;
            m_alert = nullptr;
            alert->hide();
            alert->deleteLater();
        }
        return;
    }
    if (m_alert)
        return;
    // The message is the system's text as it came, not looked up again.
    auto *alert = makeAlert(tr("Couldn’t Save Configuration"), m_model->saveErrorMessage());
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (m_alert == alert) {
            m_alert = nullptr;
            alert->deleteLater();
            m_model->dismissSaveError();
        }
    });
    m_alert = alert;
    alert->open();
}

void ConfigListView::syncEditorOpenFailureAlert()
{
    const QString &failure = m_model->editorOpenFailure();
    if (failure.isEmpty() || m_openFailureAlert) {
        if (failure.isEmpty() && m_openFailureAlert) {
            QMessageBox *alert = m_openFailureAlert;
            m_openFailureAlert = nullptr;
            alert->hide();
            alert->deleteLater();
        }
        return;
    }
    auto *alert = makeAlert(tr("Couldn’t Open Configuration File"), failure);
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (m_openFailureAlert == alert) {
            m_openFailureAlert = nullptr;
            alert->deleteLater();
            m_model->dismissEditorOpenFailure();
        }
    });
    m_openFailureAlert = alert;
    alert->open();
}

} // namespace pellix
