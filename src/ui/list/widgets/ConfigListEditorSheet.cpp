#include "ui/list/widgets/ConfigListEditorSheet.h"

#include "config/ConfigManager.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/action/InlineActionEditorRow.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/InlineGroupEditorRow.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/list/ConfigListModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// The footer's strip: the window's material under the buttons and a divider along its top.
class FooterBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Opaque: the card scrolls under the footer, and through a translucent one its text showed
        // between the buttons.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::Mid));
    }
};

/// The engine's suspension while the sheet has the keyboard.
QString engineSuspensionReason()
{
    return u"EditorSheet"_s;
}

} // namespace

ConfigListEditorSheet::ConfigListEditorSheet(ConfigListModel &model, ConfigManager &configManager,
    EditorEnvironment environment, std::function<PluginRegistry()> plugins, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_configManager(configManager)
    , m_environment(std::move(environment))
    , m_plugins(std::move(plugins))
{
    setObjectName(u"ConfigListEditorSheet"_s);
    setWindowModality(Qt::WindowModal);
    setModal(true);
    // The registry's confirm and cancel answer Return and Escape here, as in the window under it.
    setProperty(KeyboardRouter::kRoutesKeysProperty, true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setMaximumSize(kMaximumWidth, kMaximumHeight);
    resize(kIdealWidth, kIdealHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"EditorSheetScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own: it would hold the keyboard while showing nothing. It still scrolls to
    // whichever control inside takes the focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_scroll);

    m_footerBar = new FooterBar(this);
    m_footerBar->setObjectName(u"EditorSheetFooter"_s);
    // A control that takes the focus scrolls clear of the footer floating over the lower edge, so
    // its focus ring is seen (the scroll area alone would leave the last controls under it).
    // ensureWidgetVisible is not enough: it leaves a control alone once the viewport holds it, even
    // under the footer.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        QWidget *content = m_scroll->widget();
        // The card itself holds the keyboard only once Escape took it from a field: nothing to bring
        // into sight, the field it came from stays where it was.
        if (!now || !content || !content->isAncestorOf(now) || now == m_card.widget)
            return;
        constexpr int kGap = 12;
        const int top = now->mapTo(content, QPoint(0, 0)).y();
        const int bottom = top + now->height();
        QScrollBar *bar = m_scroll->verticalScrollBar();
        const int shown = m_scroll->viewport()->height() - m_footerBar->height() - kGap;
        if (bottom > bar->value() + shown)
            bar->setValue(std::min(top - kGap, bottom - shown));
        else if (top < bar->value() + kGap)
            bar->setValue(top - kGap);
    });
    auto *footerLayout = new QVBoxLayout(m_footerBar);
    footerLayout->setContentsMargins(20, 12, 20, 12);

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ConfigListEditorSheet::syncEngineSuspension);

    // ctrl+w closes the sheet as it closes the main window and Settings: the window's way, which
    // discards the drafts like Close.
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
}

ConfigListEditorSheet::~ConfigListEditorSheet()
{
    disconnect(m_focusWatch);
    if (m_isSuspendingEngine && m_environment.engine)
        m_environment.engine->removeSuspensionReason(engineSuspensionReason());
    // The card goes while the sheet is still whole: its teardown may call back into the screen.
    delete m_scroll->takeWidget();
}

InlineGroupEditorRow *ConfigListEditorSheet::groupCard() const
{
    return m_kind == Kind::group ? static_cast<InlineGroupEditorRow *>(m_card.widget) : nullptr;
}

InlineActionEditorRow *ConfigListEditorSheet::actionCard() const
{
    return m_kind == Kind::action ? static_cast<InlineActionEditorRow *>(m_card.widget) : nullptr;
}

void ConfigListEditorSheet::refresh()
{
    Kind kind = Kind::none;
    QUuid draftID;
    // Both drafts open cannot come from the editing operations; the action card wins if it does.
    if (m_model.inlineEditor()) {
        kind = Kind::action;
        draftID = m_model.inlineEditor()->id;
    } else if (m_model.groupEditor()) {
        kind = Kind::group;
        draftID = m_model.groupEditor()->id;
    }
    if (kind == Kind::none) {
        if (isVisible()) {
            m_isClosingFromModel = true;
            accept();
            m_isClosingFromModel = false;
        }
        return;
    }
    if (kind != m_kind || draftID != m_draftID) {
        m_draftID = draftID;
        rebuildCard(kind);
    }
    if (m_card.refresh)
        m_card.refresh();
    rebuildFooter();
}

void ConfigListEditorSheet::rebuildCard(Kind kind)
{
    m_kind = kind;
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater(); // the click that replaced it may still be running inside it
    }
    m_card = {};
    auto *content = new QWidget;
    content->setObjectName(u"EditorSheetContent"_s);
    auto *stack = new QVBoxLayout(content);
    // The end of the card can scroll clear of the footer.
    stack->setContentsMargins(20, 20, 20, 20 + kFooterClearance);
    stack->setSpacing(0);
    if (kind == Kind::group) {
        InlineGroupEditorRow::Options options;
        options.depth = 0;
        options.showsFooterActions = false;
        options.onConfirm = [this] { m_model.confirmGroupEditor(); };
        options.onCancel = [this] { m_model.closeGroupEditor(); };
        auto *card = new InlineGroupEditorRow(
            InlineGroupEditorRow::DraftBinding { [this] { return m_model.groupEditor(); },
                [this](const InlineGroupEditorState &draft) { m_model.setGroupEditor(draft); } },
            [this] { return m_configManager.rootItems(); }, std::move(options), m_environment, content);
        m_card = { card, [card] { card->refresh(); } };
    } else if (kind == Kind::action) {
        InlineActionEditorRow::Options options;
        options.depth = 0;
        options.autoStartRecording = false;
        // The card calls it also when it is deleted, which may be after the sheet or the screen went.
        options.restoreMainRowHints = [model = QPointer<ConfigListModel>(&m_model)] {
            if (model)
                model->refreshRowHints();
        };
        auto *card = new InlineActionEditorRow(
            InlineActionEditorRow::DraftBinding { [this] { return m_model.inlineEditor(); },
                [this](const InlineActionEditorState &draft) { m_model.setInlineEditor(draft); } },
            [this] { return m_configManager.rootItems(); },
            [this] { return m_plugins ? m_plugins() : PluginRegistry(); }, std::move(options), m_environment, content);
        m_card = { card, [card] { card->refresh(); } };
        connect(&card->controller(), &InlineActionEditorController::stateChanged, this,
            &ConfigListEditorSheet::syncKeyCaps);
    }
    if (InlineShortcutRecorder *recorder = triggerRecorder())
        connect(&recorder->controller(), &InlineShortcutRecorderController::changed, this,
            &ConfigListEditorSheet::syncKeyCaps);
    if (m_card.widget)
        stack->addWidget(m_card.widget);
    stack->addStretch(1);
    m_scroll->setWidget(content);
    m_footerKey.clear();
}

void ConfigListEditorSheet::rebuildFooter()
{
    const bool isAction = m_kind == Kind::action;
    // Only an action has a status button; two plain bools keep -O3 from a false uninitialised warning.
    const bool enabled = isAction && m_model.inlineEditor()->isEnabled;
    const QStringList key { m_model.editorCancelHintID(), m_model.editorConfirmHintID(),
        isAction ? (enabled ? u"on"_s : u"off"_s) : QString() };
    if (m_footer && key == m_footerKey) {
        m_footer->setValid(m_model.isEditorDraftValid());
        m_footer->setSubmitTitle(m_model.editorSubmitTitle());
        syncKeyCaps();
        return;
    }
    m_footerKey = key;
    if (m_footer) {
        m_footer->hide();
        m_footer->deleteLater();
    }
    EditorFooterActions::Options options;
    options.cancelHintID = m_model.editorCancelHintID();
    options.confirmHintID = m_model.editorConfirmHintID();
    options.submitTitle = m_model.editorSubmitTitle();
    options.isValid = m_model.isEditorDraftValid();
    if (isAction) {
        options.statusKeyLabel = InlineActionEditorController::statusKeyLabel();
        options.statusTitle = enabled ? tr("Enabled") : tr("Disabled");
        options.statusColor = enabled ? QColor(0x34, 0xC7, 0x59) : QColor(0xE5, 0x39, 0x35);
        options.onStatusAction = [this] { m_model.toggleDraftEnabled(); };
    }
    options.onCancel = [this] { m_model.closeEditors(); };
    options.onConfirm = [this] { m_model.confirm(); };
    m_footer = new EditorFooterActions(*m_environment.registry, std::move(options), m_footerBar);
    m_footer->setObjectName(u"EditorSheetFooterActions"_s);
    m_footerBar->layout()->addWidget(m_footer);
    m_footer->show();
    syncKeyCaps();
    placeFooter();
}

InlineShortcutRecorder *ConfigListEditorSheet::triggerRecorder() const
{
    if (InlineActionEditorRow *card = actionCard())
        return card->recorder();
    if (InlineGroupEditorRow *card = groupCard())
        return card->recorder();
    return nullptr;
}

void ConfigListEditorSheet::syncKeyCaps()
{
    if (!m_footer)
        return;
    InlineActionEditorRow *card = actionCard();
    if (ShortcutActionButton *status = m_footer->statusButton(); status && card)
        status->setKeyCapShown(!card->controller().takesLetters());
    // While the recorder listens, Escape discards the recording and Return ends it.
    InlineShortcutRecorder *recorder = triggerRecorder();
    const bool listening = recorder && recorder->controller().isRecording();
    m_footer->cancelButton()->setKeyCapShown(!listening);
    m_footer->confirmButton()->setKeyCapShown(!listening);
}

void ConfigListEditorSheet::placeFooter()
{
    const int width = this->width();
    const int height = m_footerBar->layout()->hasHeightForWidth() ? m_footerBar->layout()->totalHeightForWidth(width)
                                                                    : m_footerBar->sizeHint().height();
    m_footerBar->setGeometry(0, this->height() - height, width, height);
    m_footerBar->raise();
}

void ConfigListEditorSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeFooter();
}

void ConfigListEditorSheet::keyPressEvent(QKeyEvent *event)
{
    // Return saves through the key router before any control sees it. One that still reaches the
    // sheet is the key that chose in a pop-up list and closed it, typed before the list had the
    // keyboard; the dialog would also press whichever button it last made its default.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConfigListEditorSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    syncEngineSuspension();
}

void ConfigListEditorSheet::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    syncEngineSuspension();
}

bool ConfigListEditorSheet::hasTheKeyboard() const
{
    if (!isVisible())
        return false;
    const QWidget *active = QApplication::activeWindow();
    // The window it opened from still has the keys until the window manager passes them on.
    if (active && active == parentWidget())
        return true;
    // The sheet itself, or a window it opened (a question, a list of choices).
    for (const QWidget *widget = active; widget; widget = widget->parentWidget())
        if (widget == this)
            return true;
    return false;
}

void ConfigListEditorSheet::syncEngineSuspension()
{
    // The sheet's keys are its badges', fields' and recorder's. Suspended at once, not on a later
    // turn: keys typed right behind the one that opened the sheet reach the engine first, and a
    // chord among them that begins a trigger opened a sequence there, which swallowed the chord
    // before the recorder started behind it could take it. Any other window active gets the
    // triggers back, pellix's own included: the choices a trigger offers take the focus, and a
    // suspension then would close them at once.
    const bool suspend = hasTheKeyboard();
    if (suspend == m_isSuspendingEngine || !m_environment.engine)
        return;
    m_isSuspendingEngine = suspend;
    if (suspend)
        m_environment.engine->addSuspensionReason(engineSuspensionReason());
    else
        m_environment.engine->removeSuspensionReason(engineSuspensionReason());
}

void ConfigListEditorSheet::done(int result)
{
    QDialog::done(result);
    // Closed by the window (its close button or its own Escape): the drafts go like with Close.
    if (!m_isClosingFromModel && m_model.isEditorSheetPresented())
        m_model.setEditorSheetPresented(false);
}

} // namespace pellix
