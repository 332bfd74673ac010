/*
 * Builds and runs the card that edits one action: a trigger recorder, then either the type picker
 * or the parameters with name, form and Enabled switch. Changes made in these fields go through
 * `edit`, which applies them to the draft binding and, when that succeeds, calls `refresh`; this
 * tells the controller and then runs `sync`. `sync`, also run on the controller's `stateChanged`,
 * reads draft, plugins and items afresh and brings the widgets in line. The controller decides
 * which face and block are active, and hears of focus, showing and hiding from here. It must exist
 * before the widgets and go after the recorder.
 */
#include "ui/editors/action/InlineActionEditorRow.h"

#include "config/TimingSettings.h"
#include "core/QtMainExecutor.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "platform/xdg/XdgApplicationNames.h"
#include "ui/editors/InlineActionEditorRules.h"
#include "ui/editors/action/ActionTypePicker.h"
#include "ui/editors/forms/widgets/PluginActionFormView.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/EditorStyle.h"
#include "ui/editors/widgets/EditorTitleLabel.h"
#include "ui/editors/widgets/InlineEditorCard.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// A flat button whose keyboard focus shows as the editor's focus ring: the style draws none for a
/// flat button whose text is in child labels.
class FocusRingButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first so that the ring lies on top of the button.
        QPushButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        EditorStyle::drawFocusRing(painter, QRectF(rect()), 5, palette());
    }
};

void useSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, EditorStyle::secondary(palette));
    label->setPalette(palette);
}

/// A caption line with a symbol before it; the returned label holds the text, and its parent
/// (the line) is what shows and hides.
QLabel *makeMessageLine(EditorStyle::Symbol symbol, const QColor &colour, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *icon = new QLabel(line);
    icon->setPixmap(EditorStyle::symbolIcon(symbol, colour, 12).pixmap(12, 12));
    layout->addWidget(icon, 0, Qt::AlignTop);
    QLabel *label = InlineEditorCard::makeMessageLabel(colour, line);
    layout->addWidget(label, 1);
    line->hide();
    return label;
}

// Hides or shows the whole line through the label's parent, so the icon goes with the text. The
// label must therefore come from `makeMessageLine`.
void showMessage(QLabel *label, const std::optional<QString> &message)
{
    label->setText(message.value_or(QString()));
    label->parentWidget()->setVisible(message.has_value());
}

// Climbs from the widget to its window, because the focus may sit on an inner part of a spin box
// or combo box. A combo box counts even when it is not editable, and null gives false.
bool isTextInput(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
            || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
            || qobject_cast<const QComboBox *>(w))
            return true;
        // The window itself has been tested by now; going on would let a text control in a parent
        // window count for a dialog.
        if (w->isWindow())
            break;
    }
    return false;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Possibly the sender of the signal being handled: it goes on the next turn.
            widget->hide();
            widget->deleteLater();
        }
        // `takeAt` hands the item over, so it is deleted here. That frees only the layout's
        // wrapper; the widget is a separate object and waits for its `deleteLater`.
        delete item;
    }
}

} // namespace

// Order matters here: the controller comes first, since `hintPrefix` asks it and the picker takes
// a reference to it, and `sync` comes last, when the widgets it writes to exist.
InlineActionEditorRow::InlineActionEditorRow(DraftBinding draft, std::function<QList<ConfigItem>()> items,
    std::function<PluginRegistry()> plugins, Options options, const EditorEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_draft(std::move(draft))
    , m_items(std::move(items))
    , m_plugins(std::move(plugins))
    , m_options(std::move(options))
    , m_environment(environment)
{
    if (!m_environment.executor)
        m_environment.executor = &QtMainExecutor::shared();
    // A registry is required: it is dereferenced on the next line, and the assertion checks this
    // only in builds with assertions on.
    Q_ASSERT(m_environment.registry);
    AppActionRegistry &registry = *m_environment.registry;

    InlineActionEditorController::Dependencies deps;
    deps.registry = &registry;
    deps.executor = m_environment.executor;
    // These closures hold a plain `this`. The controller belongs to the card and is destroyed in
    // the card's destructor, so they do not outlive it.
    deps.plugins = [this] { return this->plugins(); };
    deps.items = [this] { return this->items(); };
    deps.isTextInputFocused
        = m_options.isTextInputFocused ? m_options.isTextInputFocused : [] { return KeyboardRouter::isTextInputFocused(); };
    m_controller = std::make_unique<InlineActionEditorController>(
        InlineActionEditorController::DraftBinding {
            [this]() -> const InlineActionEditorState * {
                // The controller wants a pointer while `draft` returns a value, so the value is
                // parked in a member. The next read overwrites it, so a pointer is good only until
                // then.
                m_controllerDraft = this->draft();
                return m_controllerDraft ? &*m_controllerDraft : nullptr;
            },
            [this](const InlineActionEditorState &d) {
                // The controller's own writes go straight to the binding. Through `edit` they
                // would call `draftDidChange` on the controller in the middle of its write.
                if (m_draft.set)
                    m_draft.set(d);
            } },
        std::move(deps), m_options.restoreMainRowHints);
    connect(m_controller.get(), &InlineActionEditorController::stateChanged, this, &InlineActionEditorRow::sync);

    const QString prefix = hintPrefix();
    const QPointer<InlineActionEditorRow> weakThis(this);

    InlineEditorCard::makeKeyboardHome(*this);
    const InlineEditorCard::Header header
        = InlineEditorCard::addHeader(this, EditorStyle::Symbol::squareAndPencil, m_options.depth);
    QVBoxLayout *layout = header.layout;
    m_indentation = header.indentation;
    m_headerTitle = header.title;
    auto *headerSubtitle = new EditorTitleLabel(this);
    headerSubtitle->setFont(EditorStyle::caption());
    m_headerSubtitle = headerSubtitle;
    useSecondary(m_headerSubtitle);
    header.titles->addWidget(m_headerSubtitle);

    // Configuration: the Trigger section, then the action block.
    m_configuration = new EditorSectionCard(tr("Configuration"), this);
    m_configuration->contentLayout()->setSpacing(12);
    layout->addWidget(m_configuration);

    const InlineEditorCard::TriggerSection trigger = InlineEditorCard::makeTriggerSection(
        tr("Add a single shortcut like ctrl-j, or a sequence like super -> g -> g."), registry, prefix, this,
        [this] { requestTriggerRecorder(); }, m_configuration);
    m_triggerSection = trigger.section;
    m_editTriggerButton = trigger.editButton;
    auto *triggerCaption
        = new QLabel(tr("Required — record a shortcut or sequence that starts this action."), m_triggerSection);
    triggerCaption->setFont(EditorStyle::caption());
    triggerCaption->setWordWrap(true);
    useSecondary(triggerCaption);
    m_triggerSection->contentLayout()->addWidget(triggerCaption);

    // Read once, while building: the recorder gets the initial tokens the draft has at this
    // moment. Without a draft a default state stands in.
    const InlineActionEditorState initial = this->draft().value_or(InlineActionEditorState {});
    InlineShortcutRecorderController::Options recorderOptions;
    recorderOptions.initialTokensOnRecord = initial.initialRecordingKeys;
    recorderOptions.autoStart = m_options.autoStartRecording;
    // This can still be called while the destructor deletes the recorder, which is why the
    // controller is released only after that.
    recorderOptions.onRecordingChange = [weakThis](bool recording) {
        if (weakThis)
            weakThis->m_controller->setTriggerRecorderActive(recording);
    };
    // The recorder reads the keys through `draft` and writes them through `edit`, so each
    // intermediate state of a recording refreshes the card and its messages.
    m_recorder = InlineEditorCard::addTriggerRecorder(m_triggerSection, prefix, std::move(recorderOptions),
        InlineEditorCard::draftKeys(this, &InlineActionEditorRow::draft, &InlineActionEditorRow::edit), m_environment);
    m_triggerRequired
        = makeMessageLine(EditorStyle::Symbol::exclamationmarkCircle, EditorStyle::red(), m_triggerSection);
    m_triggerKeys = makeMessageLine(EditorStyle::Symbol::exclamationmarkCircle, EditorStyle::red(), m_triggerSection);
    m_conflict = makeMessageLine(EditorStyle::Symbol::exclamationmarkTriangle, EditorStyle::red(), m_triggerSection);
    m_triggerSection->contentLayout()->addWidget(m_triggerRequired->parentWidget());
    m_triggerSection->contentLayout()->addWidget(m_triggerKeys->parentWidget());
    m_triggerSection->contentLayout()->addWidget(m_conflict->parentWidget());
    m_configuration->contentLayout()->addWidget(m_triggerSection);

    // The action block: the picker and the parameters, one shown at a time.
    m_actionBlock = new QWidget(m_configuration);
    auto *blockLayout = new QVBoxLayout(m_actionBlock);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);
    // Both faces are built once and kept; `syncActionBlock` shows one and hides the other, first
    // at the end of this constructor.
    m_picker = new ActionTypePicker(*m_controller, registry, m_actionBlock);
    blockLayout->addWidget(m_picker);

    m_parameters = new QWidget(m_actionBlock);
    auto *parameters = new QVBoxLayout(m_parameters);
    parameters->setContentsMargins(0, 0, 0, 0);
    parameters->setSpacing(12);
    blockLayout->addWidget(m_parameters);
    m_configuration->contentLayout()->addWidget(m_actionBlock);

    m_backButton = new FocusRingButton(m_parameters);
    m_backButton->setFlat(true);
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->setToolTip(tr("Backspace returns to action types when no field is focused"));
    m_backButton->setAccessibleName(tr("Back to action types"));
    auto *backLayout = new QHBoxLayout(m_backButton);
    backLayout->setContentsMargins(4, 2, 4, 2);
    backLayout->setSpacing(6);
    m_backspaceHint = new QLabel(u"[⌫]"_s, m_backButton);
    m_backspaceHint->setFont(EditorStyle::monospaced(11, QFont::DemiBold));
    // Mouse events pass through both labels to the button, which would otherwise miss clicks on
    // its own caption.
    m_backspaceHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    backLayout->addWidget(m_backspaceHint);
    auto *backTitle = new QLabel(tr("Back to action types"), m_backButton);
    backTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    backLayout->addWidget(backTitle);
    // A push button reckons its size from its own text and icon, which are empty here, not from a
    // layout inside it. Without this minimum the labels would be cut off.
    m_backButton->setMinimumSize(backLayout->sizeHint());
    m_backButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_backButton, &QPushButton::clicked, this, &InlineActionEditorRow::showActionTypePicker);
    parameters->addWidget(m_backButton, 0, Qt::AlignLeading);

    m_nameSection = new EditorSectionCard(tr("Name"), m_parameters);
    // The name field has a host of its own, so `syncNameField` can clear and refill it without
    // touching the error line below.
    m_nameFieldHost = new QWidget(m_nameSection);
    auto *nameFieldLayout = new QVBoxLayout(m_nameFieldHost);
    nameFieldLayout->setContentsMargins(0, 0, 0, 0);
    nameFieldLayout->setSpacing(6);
    m_nameSection->contentLayout()->addWidget(m_nameFieldHost);
    m_nameError = makeMessageLine(EditorStyle::Symbol::exclamationmarkCircle, EditorStyle::red(), m_nameSection);
    m_nameSection->contentLayout()->addWidget(m_nameError->parentWidget());
    parameters->addWidget(m_nameSection);

    // The parameters section is made for each resolved action and goes here.
    auto *parametersHost = new QVBoxLayout;
    parametersHost->setContentsMargins(0, 0, 0, 0);
    // `syncParameters` finds this layout by its position: back button 0, name section 1, this host
    // 2. Anything added above it shifts that number, and the index there must follow.
    parameters->addLayout(parametersHost);

    m_unavailable
        = makeMessageLine(EditorStyle::Symbol::exclamationmarkTriangle, EditorStyle::orange(), m_parameters);
    parameters->addWidget(m_unavailable->parentWidget());

    m_enabled = new EditorSwitch(tr("Enabled"), m_parameters);
    connect(m_enabled, &EditorSwitch::toggled, this,
        [this](bool on) { edit([on](InlineActionEditorState &d) { d.isEnabled = on; }); });
    parameters->addWidget(m_enabled);

    // Height beyond the content stays below it, not between blocks.
    layout->addStretch(1);

    // The signal reports focus moves in the whole application. The connection is kept so that the
    // destructor can cut it before the children go.
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &InlineActionEditorRow::focusChanged);
    sync();
}

InlineActionEditorRow::~InlineActionEditorRow()
{
    // Focus moves while the children go; the card must not hear of it half destroyed.
    disconnect(m_focusConnection);
    // The recorder ends a recording under way through the draft binding; it goes first, while the
    // card can still take the write.
    InlineShortcutRecorder *recorder = m_recorder;
    // Cleared before the delete: the recorder's last write runs `edit`, `refresh` and `syncOnce`,
    // which must not reach a recorder that is half destroyed.
    m_recorder = nullptr;
    delete recorder;
    if (m_switchAnimation)
        m_switchAnimation->stop();
    // Runs `restoreMainRowHints` when the card was shown.
    m_controller.reset();
}

std::optional<InlineActionEditorState> InlineActionEditorRow::draft() const
{
    // Empty when the binding has no current draft; callers must check on each read, since the
    // draft can go while the card is still there.
    return m_draft.current();
}

PluginRegistry InlineActionEditorRow::plugins() const
{
    return m_plugins ? m_plugins() : PluginRegistry {};
}

QList<ConfigItem> InlineActionEditorRow::items() const
{
    return m_items ? m_items() : QList<ConfigItem>();
}

void InlineActionEditorRow::edit(const std::function<void(InlineActionEditorState &)> &change)
{
    // When the binding reports that nothing was applied, the card is not refreshed.
    if (m_draft.apply(change))
        refresh();
}

QString InlineActionEditorRow::hintPrefix() const
{
    return m_controller->hintPrefix();
}

bool InlineActionEditorRow::canSave() const
{
    // Judged anew on each call from the current draft, plugins and items, not from what the last
    // `sync` drew. Without a draft there is nothing to save.
    const auto d = draft();
    if (!d)
        return false;
    // Kept in locals so that both outlive the rules object made from them.
    const PluginRegistry catalogue = plugins();
    const QList<ConfigItem> configured = items();
    return InlineActionEditorRules(*d, catalogue, configured).canSave();
}

void InlineActionEditorRow::refresh()
{
    if (!m_controller)
        return;
    // The controller hears of the new draft first, because `sync` draws from the controller's
    // state as well as from the draft and would otherwise show the old state once more.
    m_controller->draftDidChange();
    sync();
}

void InlineActionEditorRow::requestTriggerRecorder()
{
    m_controller->requestTriggerRecorder();
}

void InlineActionEditorRow::focusNameField()
{
    m_controller->focusNameField();
    // At most one of the two fields exists at a time. A field that is not visible, as when the
    // picker is the face shown, is passed over and the keyboard stays where it is.
    if (m_plainNameField && m_plainNameField->isVisible())
        m_plainNameField->setFocus(Qt::ShortcutFocusReason);
    else if (m_pluginNameField && m_pluginNameField->isVisible())
        m_pluginNameField->focusTextField();
}

void InlineActionEditorRow::toggleEnabled()
{
    m_controller->toggleEnabled();
}

void InlineActionEditorRow::showActionTypePicker()
{
    m_controller->showActionTypePicker();
}

int InlineActionEditorRow::switchAnimationMilliseconds() const
{
    // Without user defaults the demo setting cannot be read and the normal duration applies.
    const bool demo = m_environment.userDefaults && isDemoModeEnabled(*m_environment.userDefaults);
    return demo ? kDemoSwitchMilliseconds : kSwitchMilliseconds;
}

void InlineActionEditorRow::sync()
{
    // Writing to widgets can lead back here, for example when a focus move reaches the controller
    // and it emits `stateChanged`. The nested call only leaves a note and returns; the outer one
    // then makes another pass. So two passes never interleave, and a change made during a pass is
    // still drawn.
    if (m_isSyncing) {
        m_needsSync = true;
        return;
    }
    m_isSyncing = true;
    do {
        // Cleared before the pass, not after it, so that a request arriving during the pass is
        // kept.
        m_needsSync = false;
        syncOnce();
    } while (m_needsSync);
    m_isSyncing = false;
}

// One pass over the card from a single reading of draft, plugins and items. The face is switched
// before the name field and form are filled, and the tab order is set once these exist.
void InlineActionEditorRow::syncOnce()
{
    const std::optional<InlineActionEditorState> d = draft();
    // Without a draft or a controller the widgets keep what they last showed.
    if (!d || !m_controller)
        return;
    const PluginRegistry catalogue = plugins();
    const QList<ConfigItem> configured = items();
    const InlineActionEditorRules rules(*d, catalogue, configured, &XdgApplicationNames::read);
    const InlineActionEditorController &controller = *m_controller;
    using Block = InlineActionEditorController::ActiveBlock;

    // The cast is unchecked: the title made by `InlineEditorCard::addHeader` has to be an
    // `EditorTitleLabel`, as the subtitle made in the constructor is.
    static_cast<EditorTitleLabel *>(m_headerTitle)->setFullText(rules.headerTitle());
    const std::optional<QString> subtitle = rules.headerSubtitle();
    static_cast<EditorTitleLabel *>(m_headerSubtitle)->setFullText(subtitle.value_or(QString()));
    m_headerSubtitle->setVisible(subtitle.has_value());

    // The outer card lights up for an active block of whatever kind, the trigger section only for
    // its own block or while the recorder is active.
    m_configuration->setHighlighted(controller.activeBlock().has_value());
    m_triggerSection->setHighlighted(controller.activeBlock() == Block::trigger || controller.isTriggerRecorderActive());
    // Where a field or the recorder takes the letters, t and shift+t type one instead of toggling
    // Enabled or editing the trigger: the caps that name them are not drawn then.
    m_editTriggerButton->setKeyCapShown(!controller.takesLetters());
    if (m_recorder)
        m_recorder->refresh();
    // The three trigger lines are independent: missing keys, the rules' objection to the keys and
    // a conflict each show or hide on their own.
    showMessage(m_triggerRequired, d->keys.isEmpty() ? std::optional(tr("Trigger is required.")) : std::nullopt);
    showMessage(m_triggerKeys, rules.triggerKeysMessage());
    const std::optional<TriggerConflict> conflict = rules.triggerConflict();
    showMessage(m_conflict, conflict ? std::optional(conflict->message()) : std::nullopt);

    m_picker->sync(d->selectedActionKey, rules.actionTypeHelpText());
    syncActionBlock();

    QPalette hintPalette = m_backspaceHint->palette();
    const QColor secondary = EditorStyle::secondary(palette());
    hintPalette.setColor(
        QPalette::WindowText, controller.isBackspaceHintDimmed() ? EditorStyle::withOpacity(secondary, 0.35) : secondary);
    m_backspaceHint->setPalette(hintPalette);

    const std::optional<PluginActionDescriptor> descriptor = rules.selectedDescriptor();
    m_nameSection->setHighlighted(controller.isNameFocused());
    syncNameField(*d, descriptor);
    showMessage(m_nameError, rules.nameError());
    syncParameters(*d, descriptor, rules.missingRequiredFieldKeys());
    // The name field, the form and the fields a choice in the form brings are made after the switch.
    orderParametersTabStops();
    showMessage(m_unavailable, rules.unavailableActionMessage());
    m_enabled->setChecked(d->isEnabled);
    // The wish set by `syncActionBlock` in this pass is taken and cleared before the focus moves,
    // since moving it can call `sync` again; one pick asks for the focus once.
    if (std::exchange(m_focusesNameAfterPick, false))
        focusNameField();
}

void InlineActionEditorRow::syncNameField(
    const InlineActionEditorState &draft, const std::optional<PluginActionDescriptor> &descriptor)
{
    const bool shaped = descriptor && descriptor->itemName;
    // Only an action with an `itemName` gives a key. Going between two actions without one
    // compares empty with empty and keeps the plain field; going from such an action to one with
    // an `itemName`, or between two that have one, builds a new field.
    const std::optional<QString> key = shaped ? draft.selectedActionKey : std::nullopt;
    // The flag covers the first pass, where an empty key would equal the empty stored one and no
    // field would be built.
    if (!m_hasBuiltNameField || key != m_nameFieldKey) {
        m_hasBuiltNameField = true;
        m_nameFieldKey = key;
        clearLayout(m_nameFieldHost->layout());
        // The old fields exist until the event loop deletes them, so the pointers are dropped now
        // and later code sees only the new field.
        m_plainNameField = nullptr;
        m_pluginNameField = nullptr;
        const QString hintID = hintPrefix() + u".actionName"_s;
        const QPointer<InlineActionEditorRow> weakThis(this);
        if (shaped) {
            m_pluginNameField
                = new PluginActionNameField(*descriptor->itemName, hintID, m_environment.registry, m_nameFieldHost);
            connect(m_pluginNameField, &PluginActionNameField::valueEdited, this,
                [this](const QString &value) { edit([&value](InlineActionEditorState &d) { d.name = value; }); });
            m_nameFieldHost->layout()->addWidget(m_pluginNameField);
        } else {
            auto *caption = new QLabel(tr("Optional — add a name to recognize this action later."), m_nameFieldHost);
            caption->setFont(EditorStyle::caption());
            caption->setWordWrap(true);
            useSecondary(caption);
            m_nameFieldHost->layout()->addWidget(caption);
            m_plainNameField = new QLineEdit(m_nameFieldHost);
            m_plainNameField->setPlaceholderText(tr("Action name"));
            connect(m_plainNameField, &QLineEdit::textEdited, this,
                [this](const QString &text) { edit([&text](InlineActionEditorState &d) { d.name = text; }); });
            new HintTargetModifier(m_plainNameField, *m_environment.registry, hintID, tr("Name"), 15, [weakThis] {
                if (weakThis)
                    weakThis->focusNameField();
            });
            m_nameFieldHost->layout()->addWidget(m_plainNameField);
        }
    }
    // After a keystroke the draft already holds the field's text, so nothing is written and the
    // cursor stays. Only a name changed from elsewhere is set, which moves the cursor to the end.
    if (m_plainNameField && m_plainNameField->text() != draft.name)
        m_plainNameField->setText(draft.name);
    if (m_pluginNameField && m_pluginNameField->value() != draft.name)
        m_pluginNameField->setValue(draft.name);
}

void InlineActionEditorRow::syncParameters(const InlineActionEditorState &draft,
    const std::optional<PluginActionDescriptor> &descriptor, const QSet<QString> &missingKeys)
{
    const std::optional<QString> key = descriptor ? draft.selectedActionKey : std::nullopt;
    // The form is replaced only when the action changes. Each edit in it comes back here through
    // `edit` and `sync`, and a rebuild then would take away the field being typed in.
    if (key != m_formKey) {
        m_formKey = key;
        if (m_parametersSection) {
            // Possibly holding the sender of the signal being handled: it goes on the next turn.
            m_parametersSection->hide();
            m_parametersSection->deleteLater();
        }
        m_parametersSection = nullptr;
        m_form = nullptr;
        // With no descriptor for the selection the old form is gone and none takes its place; the
        // values in the draft are left as they are.
        if (descriptor) {
            m_parametersSection = new EditorSectionCard(tr("Parameters"), m_parameters);
            if (!descriptor->description.isEmpty())
                m_parametersSection->setHelpText(descriptor->description);
            PluginFormEnvironment formEnvironment;
            if (m_options.formEnvironment) {
                formEnvironment = *m_options.formEnvironment;
            } else {
                formEnvironment.executor = m_environment.executor;
                formEnvironment.shortcut.engine = m_environment.engine;
                formEnvironment.shortcut.defaults = m_environment.userDefaults;
            }
            // Set after either branch, so a form environment given in the options also ends up
            // with the card's registry.
            formEnvironment.registry = m_environment.registry;
            // A descriptor is taken to come with a selected key, so `*key` is read without a
            // check.
            m_form = new PluginActionFormView(
                *descriptor, parseActionKey(*key).first, hintPrefix(), formEnvironment, m_parametersSection);
            connect(m_form, &PluginActionFormView::valuesEdited, this, [this](const JSONObject &values) {
                edit([&values](InlineActionEditorState &d) { d.actionParams = values; });
            });
            m_parametersSection->contentLayout()->addWidget(m_form);
            // After the name card, before the warning and the switch.
            auto *parameters = qobject_cast<QVBoxLayout *>(m_parameters->layout());
            auto *host = qobject_cast<QVBoxLayout *>(parameters->itemAt(2)->layout());
            host->addWidget(m_parametersSection);
        }
    }
    if (m_form) {
        // Done on each pass, also for a form that stays, so values changed from outside and newly
        // missing fields reach it.
        m_form->setValues(draft.actionParams);
        m_form->setMissingRequiredFieldKeys(missingKeys);
    }
}

// Sets the tab order to back button, name, form, Enabled. Qt puts a new widget at the end of the
// window's focus chain, so a chain of back, Enabled, name, a, b becomes back, name, a, b, Enabled.
void InlineActionEditorRow::orderParametersTabStops()
{
    QList<QWidget *> name;
    QList<QWidget *> form;
    // The chain is a ring through the whole window, so the walk ends on coming back to the button.
    // Widgets outside the name host and the form are met on the way but not collected.
    for (QWidget *widget = m_backButton->nextInFocusChain(); widget && widget != m_backButton;
         widget = widget->nextInFocusChain()) {
        // Enabled is left out because it is added last. Widgets that Tab does not stop at, and
        // those that pass their focus to a proxy, are no stops of their own.
        if (widget == m_enabled || (widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || widget->focusProxy())
            continue;
        // A compound control moves with its inner stops.
        const auto inside = [widget](const QList<QWidget *> &stops) {
            return std::any_of(stops.begin(), stops.end(), [widget](QWidget *stop) { return stop->isAncestorOf(widget); });
        };
        if (inside(name) || inside(form))
            continue;
        if (m_nameFieldHost->isAncestorOf(widget))
            name.append(widget);
        else if (m_parametersSection && m_parametersSection->isAncestorOf(widget))
            form.append(widget);
    }
    QWidget *previous = m_backButton;
    // The walk is finished before this loop, as `setTabOrder` rewrites the very chain that was
    // being followed.
    for (QWidget *widget : name + form + QList<QWidget *> { m_enabled }) {
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void InlineActionEditorRow::syncActionBlock()
{
    const bool picker = m_controller->isActionTypePickerPresented();
    // `m_shownPicker` is empty until the first call, which therefore always goes on; later calls
    // do nothing while the face stays the same.
    if (m_shownPicker == picker)
        return;
    // The first face, a card that is not visible and one just appearing change at once, without an
    // animation.
    const bool animate = m_shownPicker.has_value() && isVisible() && !m_isAppearing;
    m_shownPicker = picker;
    // Hidden with the keyboard in it, the picker would hand the focus to whatever follows it in the
    // window, while the keys typed right after the choice ran as commands.
    m_focusesNameAfterPick = !picker && m_picker->isAncestorOf(QApplication::focusWidget());
    QWidget *incoming = picker ? static_cast<QWidget *>(m_picker) : m_parameters;
    QWidget *outgoing = picker ? m_parameters : static_cast<QWidget *>(m_picker);
    // Stopped before the effect is removed below: `setGraphicsEffect` deletes the old effect, to
    // which the running animation still holds a bare pointer.
    if (m_switchAnimation)
        m_switchAnimation->stop();
    // The hidden face leaves at once, so its controls register no hint targets and take no keys.
    outgoing->hide();
    // An animation stopped early does not emit `finished`, so a face caught halfway would keep its
    // reduced height and opacity. Both are put back here for the face coming in.
    incoming->setMaximumHeight(QWIDGETSIZE_MAX);
    incoming->setGraphicsEffect(nullptr);
    incoming->show();
    if (!animate)
        return;
    auto *effect = new QGraphicsOpacityEffect(incoming);
    effect->setOpacity(0);
    incoming->setGraphicsEffect(effect);
    const int height = incoming->sizeHint().height();
    // Opacity and height start at zero before the animation runs, so the full face does not flash
    // up first.
    incoming->setMaximumHeight(0);
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(switchAnimationMilliseconds());
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    const QPointer<QWidget> target(incoming);
    connect(animation, &QVariantAnimation::valueChanged, this, [target, effect, height](const QVariant &value) {
        if (!target)
            return;
        const qreal progress = value.toReal();
        effect->setOpacity(progress);
        // With a height of 300, progress 0.5 allows 150. At 1.0 the limit is lifted rather than
        // set to 300, so the face can grow when fields are added later.
        target->setMaximumHeight(progress >= 1.0 ? QWIDGETSIZE_MAX : int(height * progress));
    });
    connect(animation, &QVariantAnimation::finished, this, [target] {
        if (!target)
            return;
        // Taking the effect away at the end also deletes it, so the face is painted directly
        // again.
        target->setMaximumHeight(QWIDGETSIZE_MAX);
        target->setGraphicsEffect(nullptr);
    });
    m_switchAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Turns focus moves in the application into the controller's state. Either widget may be null or
// lie outside this card.
void InlineActionEditorRow::focusChanged(QWidget *old, QWidget *now)
{
    if (!m_controller)
        return;
    // The field is tested for null first: when the application loses the focus `now` is null too,
    // and the two would compare equal.
    if (m_plainNameField && now == m_plainNameField)
        m_controller->setNameFocused(true);
    else if (m_plainNameField && old == m_plainNameField)
        m_controller->setNameFocused(false);
    QLineEdit *filter = m_picker->filterField();
    if (now == filter)
        m_controller->setActionTypeFilterFocused(true);
    else if (old == filter)
        m_controller->setActionTypeFilterFocused(false);
    // A move from one text input to another reports only the beginning. The end is reported when
    // the focus leaves a text input for something that is none, or for nothing.
    if (isTextInput(now))
        m_controller->textInputDidBeginEditing();
    else if (isTextInput(old))
        m_controller->textInputDidEndEditing();
}

void InlineActionEditorRow::paintEvent(QPaintEvent *)
{
    InlineEditorCard::paintBackground(*this);
}

void InlineActionEditorRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored, and
    // do not count. The flag pairs each `handleAppear` with one `handleDisappear`.
    if (event->spontaneous() || m_hasAppeared)
        return;
    m_hasAppeared = true;
    // The face the card opens on is its first rendering, not a switch.
    m_isAppearing = true;
    // The controller settles its opening state first. A `sync` it sets off, and the one below,
    // both run while `m_isAppearing` holds back the animation.
    m_controller->handleAppear();
    sync();
    m_isAppearing = false;
}

void InlineActionEditorRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_hasAppeared)
        return;
    // Cleared so that showing the same card again counts as a new appearance.
    m_hasAppeared = false;
    m_controller->handleDisappear();
}

} // namespace pellix
