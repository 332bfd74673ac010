/*
 * Edits a group draft in place, with the draft binding as the one source of truth. User input goes
 * through edit(), which writes the draft and then calls refresh(), and refresh() copies the draft
 * back into the widgets, the messages and the footer. Requests to start the trigger recorder
 * travel the same way: they are stored in the draft, noticed by refresh() and served later on the
 * executor through the recorder's hint action. Deferred steps hold the card weakly and check the
 * request's ID, so a late step neither touches a deleted card nor serves a replaced request.
 */
#include "ui/editors/widgets/InlineGroupEditorRow.h"

#include "core/QtMainExecutor.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/KeyHolds.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/InlineGroupEditorRules.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/EditorStyle.h"
#include "ui/editors/widgets/EditorTitleLabel.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Starts hidden so that a message takes no room in the section until showMessage() has something
// to say.
QLabel *makeHiddenMessageLabel(const QColor &colour, QWidget *parent)
{
    QLabel *label = InlineEditorCard::makeMessageLabel(colour, parent);
    label->hide();
    return label;
}

// No message both hides the label and empties it, so no outdated text stays behind in a hidden
// label.
void showMessage(QLabel *label, const std::optional<QString> &message)
{
    label->setVisible(message.has_value());
    label->setText(message.value_or(QString()));
}

} // namespace

InlineGroupEditorRow::InlineGroupEditorRow(DraftBinding draft, std::function<QList<ConfigItem>()> items,
    Options options, const EditorEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_draft(std::move(draft))
    , m_items(std::move(items))
    , m_options(std::move(options))
    , m_environment(environment)
{
    // Filled in before anything can post: refresh() at the end of the constructor and showEvent()
    // use the executor without a null check.
    if (!m_environment.executor)
        m_environment.executor = &QtMainExecutor::shared();
    const InlineGroupEditorState initial = m_draft.get().value_or(InlineGroupEditorState {});
    // Fixed for the card's lifetime. The hint targets below are registered under this prefix and
    // runRecorderHintAction() looks one up by it, so it must not follow later changes of the
    // draft.
    m_hintPrefix = InlineGroupEditorRules::hintPrefix(initial);
    // A request already present when the card appears waits for the next change.
    if (initial.activationRequest)
        m_seenRequestID = initial.activationRequest->id;
    // A registry is required here, because the hint targets, the trigger section and the footer
    // take it by reference.
    AppActionRegistry &registry = *m_environment.registry;

    InlineEditorCard::makeKeyboardHome(*this);
    const InlineEditorCard::Header header
        = InlineEditorCard::addHeader(this, EditorStyle::Symbol::folderBadgeGearshape, m_options.depth);
    QVBoxLayout *layout = header.layout;
    m_headerTitle = header.title;
    auto *subtitle = new QLabel(tr("Editing group trigger"), this);
    subtitle->setFont(EditorStyle::caption());
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, EditorStyle::secondary(palette()));
    subtitle->setPalette(secondary);
    header.titles->addWidget(subtitle);

    auto *fieldsRow = new QHBoxLayout;
    fieldsRow->setSpacing(0);
    // Repeats the header's indentation so that the fields line up under it. At the top level no
    // spacer is added.
    if (m_options.depth >= 1)
        fieldsRow->addWidget(InlineEditorCard::makeIndentation(m_options.depth, this), 0, Qt::AlignTop);
    auto *fields = new QVBoxLayout;
    fields->setSpacing(12);
    fieldsRow->addLayout(fields, 1);
    layout->addLayout(fieldsRow);

    auto *nameSection = new EditorSectionCard(tr("Name"), this);
    auto *nameCaption = new QLabel(tr("Group name"), nameSection);
    nameCaption->setPalette(secondary);
    nameSection->contentLayout()->addWidget(nameCaption);
    m_nameField = new QLineEdit(nameSection);
    m_nameField->setPlaceholderText(tr("Group name"));
    nameSection->contentLayout()->addWidget(m_nameField);
    m_nameField->installEventFilter(this);
    // textEdited reports typing but not setText(), so the text that refresh() puts into the field
    // does not come back as another edit.
    connect(m_nameField, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&text](InlineGroupEditorState &d) { d.name = text; }); });
    new HintTargetModifier(m_nameField, registry, m_hintPrefix + u".name"_s, tr("Group name"), 0,
        [weak = QPointer<InlineGroupEditorRow>(this)] {
            if (weak)
                weak->focusNameField();
        });
    fields->addWidget(nameSection);

    const InlineEditorCard::TriggerSection trigger = InlineEditorCard::makeTriggerSection(
        tr("Add a single shortcut like ctrl-j, or a sequence like super -> g -> g. Changing this rewrites every "
           "shortcut under the group."),
        registry, m_hintPrefix, this, [this] { requestTriggerRecorder(); }, this);
    m_triggerSection = trigger.section;
    m_editTriggerButton = trigger.editButton;
    // Sets the same state that the focus events and the recording callback maintain from here on:
    // the key cap shows while neither the name field nor the recorder has the keyboard.
    m_editTriggerButton->setKeyCapShown(!m_nameField->hasFocus());

    InlineShortcutRecorderController::Options recorderOptions;
    recorderOptions.autoStart = false;
    const QPointer<InlineGroupEditorRow> weakThis(this);
    // Both conditions count: when a recording ends while the name field has the focus, the key cap
    // stays hidden, because the key would be typed into the name.
    recorderOptions.onRecordingChange = [weakThis](bool recording) {
        if (weakThis)
            weakThis->m_editTriggerButton->setKeyCapShown(!recording && !weakThis->m_nameField->hasFocus());
    };
    // The recorder reads and writes its keys through draft() and edit(), so recorded keys refresh
    // the messages and the footer just as a typed name does.
    m_recorder = InlineEditorCard::addTriggerRecorder(m_triggerSection, m_hintPrefix, std::move(recorderOptions),
        InlineEditorCard::draftKeys(this, &InlineGroupEditorRow::draft, &InlineGroupEditorRow::edit), m_environment);
    m_triggerRequired = makeHiddenMessageLabel(EditorStyle::red(), m_triggerSection);
    m_modifierKey = makeHiddenMessageLabel(EditorStyle::red(), m_triggerSection);
    m_conflict = makeHiddenMessageLabel(EditorStyle::orange(), m_triggerSection);
    m_triggerSection->contentLayout()->addWidget(m_triggerRequired);
    m_triggerSection->contentLayout()->addWidget(m_modifierKey);
    m_triggerSection->contentLayout()->addWidget(m_conflict);
    fields->addWidget(m_triggerSection);

    auto *switches = new QHBoxLayout;
    switches->setSpacing(16);
    m_passthrough = new EditorSwitch(tr("Pass first key through"), this);
    m_passthrough->setToolTip(tr("Pressing the group prefix alone keeps normal app behavior. Pellix captures only "
                                 "when the next matching key is pressed before timeout."));
    connect(m_passthrough, &EditorSwitch::toggled, this,
        [this](bool on) { edit([on](InlineGroupEditorState &d) { d.allowsPassthroughPrefix = on; }); });
    m_enabled = new EditorSwitch(tr("Enabled"), this);
    connect(m_enabled, &EditorSwitch::toggled, this,
        [this](bool on) { edit([on](InlineGroupEditorState &d) { d.isEnabled = on; }); });
    switches->addWidget(m_passthrough);
    switches->addStretch(1);
    switches->addWidget(m_enabled);
    fields->addLayout(switches);

    m_footer = InlineEditorCard::addFooter(layout, this, registry, m_hintPrefix, initial.isNew(), m_options);
    // Comes last because refresh() uses the widgets created above without null checks.
    refresh();
}

InlineGroupEditorRow::~InlineGroupEditorRow()
{
    // The recorder ends a recording under way through the draft binding; it goes first, while the
    // card can still take the write.
    InlineShortcutRecorder *recorder = m_recorder;
    // Cleared before the delete because the recorder's last write runs edit() and then refresh(),
    // which would otherwise call into the recorder while it is being destroyed. The other child
    // widgets still exist at this point, as QWidget's destructor deletes them later.
    m_recorder = nullptr;
    delete recorder;
}

std::optional<InlineGroupEditorState> InlineGroupEditorRow::draft() const
{
    return m_draft.current();
}

// When the list has dropped the draft, nothing is written and the widgets keep what they show.
void InlineGroupEditorRow::edit(const std::function<void(InlineGroupEditorState &)> &change)
{
    if (m_draft.apply(change))
        refresh();
}

bool InlineGroupEditorRow::canSave() const
{
    const auto d = draft();
    // Without an items function the draft is checked against an empty list. refresh() applies the
    // same rule to the footer, so both must stay in step.
    return d && canSaveGroupDraft(*d, m_items ? m_items() : QList<ConfigItem>());
}

void InlineGroupEditorRow::refresh()
{
    const std::optional<InlineGroupEditorState> d = draft();
    if (!d)
        return;
    const QList<ConfigItem> items = m_items ? m_items() : QList<ConfigItem>();
    static_cast<EditorTitleLabel *>(m_headerTitle)->setFullText(InlineGroupEditorRules::headerTitle(*d));
    // setText() moves the cursor to the end, so it is skipped when the text already matches.
    // Typing "i" into "Wndow" stores "Window" in the draft first; field and draft are then equal,
    // and the cursor stays behind the "i".
    if (m_nameField->text() != d->name)
        m_nameField->setText(d->name);
    // Null while the destructor is deleting the recorder.
    if (m_recorder)
        m_recorder->refresh();
    showMessage(m_triggerRequired, InlineGroupEditorRules::triggerRequiredMessage(*d));
    showMessage(m_modifierKey, InlineGroupEditorRules::modifierKeyMessage(*d));
    showMessage(m_conflict, InlineGroupEditorRules::conflictMessage(*d, items));
    m_passthrough->setChecked(d->allowsPassthroughPrefix);
    m_enabled->setChecked(d->isEnabled);
    InlineEditorCard::syncFooter(m_footer, d->isNew(), canSaveGroupDraft(*d, items));

    const std::optional<QUuid> requestID
        = d->activationRequest ? std::optional(d->activationRequest->id) : std::nullopt;
    // Reacts to a change of the ID, not to its presence, since refresh() runs after each edit.
    // With A seen, another refresh with A does nothing, B is stored and handled, and a cleared
    // request just resets the stored ID. The ID is stored before handling, so a nested refresh
    // does not serve the same request twice.
    if (requestID != m_seenRequestID) {
        m_seenRequestID = requestID;
        if (requestID)
            handleActivationRequest(*requestID);
    }
}

void InlineGroupEditorRow::requestTriggerRecorder()
{
    // Nothing starts here directly. The new request is noticed by the refresh() that follows the
    // edit, which puts the button and the hint on the same path as a request set by the list.
    edit([](InlineGroupEditorState &d) {
        d.activationRequest = InlineEditorActivationRequest::make(InlineEditorActivationRequest::Kind::triggerRecorder);
    });
}

void InlineGroupEditorRow::focusNameField()
{
    m_nameField->setFocus(Qt::OtherFocusReason);
}

bool InlineGroupEditorRow::isRequestPending(const QUuid &requestID) const
{
    const auto d = draft();
    return d && d->activationRequest && d->activationRequest->id == requestID;
}

void InlineGroupEditorRow::clearRequest(const QUuid &requestID)
{
    // Comparing the ID protects a newer request: if B replaced A within the delay, the late
    // clearing of A leaves B alone.
    if (!isRequestPending(requestID))
        return;
    edit([](InlineGroupEditorState &d) { d.activationRequest.reset(); });
}

bool InlineGroupEditorRow::runRecorderHintAction()
{
    if (!m_environment.registry)
        return false;
    // Goes through the registry rather than the recorder itself, so false means that the hint
    // target is not registered or has no action. The caller uses that to decide on a retry.
    const auto found = m_environment.registry->hintActions().constFind(m_hintPrefix + u".trigger"_s);
    if (found == m_environment.registry->hintActions().constEnd() || !found->perform)
        return false;
    // Copied: starting the recorder re-registers its hint target.
    const std::function<void()> perform = found->perform;
    perform();
    return true;
}

void InlineGroupEditorRow::handleActivationRequest(const QUuid &requestID)
{
    // Every request, whatever its kind, starts the trigger recorder. The keys typed right behind
    // the request (shift+t) wait until it listens, so none of them goes to the card instead.
    MainExecutor *executor = m_environment.executor;
    const QPointer<InlineGroupEditorRow> weak(this);
    KeyHold hold;
    if (m_environment.registry)
        hold = KeyHolds::of(*m_environment.registry).hold(u"group trigger recorder"_s);
    // The hold is captured by value, so it can be released even when the card is gone. Each path
    // must release it exactly where its work ends: at once when the request is outdated, after a
    // successful start, or after the retry.
    executor->post([weak, executor, requestID, hold] {
        // Captures are const in a lambda that is not mutable, so the release goes through a local
        // copy.
        KeyHold ending = hold;
        if (!weak || !weak->isRequestPending(requestID)) {
            ending.release();
            return;
        }
        if (weak->runRecorderHintAction()) {
            ending.release();
            // The recorder has started, but the request stays in the draft for another 0.05 s
            // before it is cleared.
            executor->postAfter(kActivationRetrySeconds, [weak, requestID] {
                if (weak)
                    weak->clearRequest(requestID);
            });
            return;
        }
        // The recorder has not registered yet: one more try, then the request stays pending.
        executor->postAfter(kActivationRetrySeconds, [weak, requestID, hold] {
            KeyHold ending = hold;
            if (weak && weak->isRequestPending(requestID) && weak->runRecorderHintAction())
                weak->clearRequest(requestID);
            // Released whether or not the retry worked, so the keys are not held beyond this
            // second attempt.
            ending.release();
        });
    });
}

void InlineGroupEditorRow::paintEvent(QPaintEvent *)
{
    InlineEditorCard::paintBackground(*this);
}

// Only watches: the result comes from the base class, so the name field still receives its focus
// events. The button is checked for null because the filter is installed before the button is
// created. The event type decides, not hasFocus(): gaining the focus hides the key cap, and losing
// it shows the cap unless a recording is running.
bool InlineGroupEditorRow::eventFilter(QObject *watched, QEvent *event)
{
    // While the name field or the recorder has the keyboard, shift+t types a capital there or
    // records a step: the key cap that names it goes with them.
    if (m_editTriggerButton && watched == m_nameField && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_editTriggerButton->setKeyCapShown(
            event->type() == QEvent::FocusOut && !(m_recorder && m_recorder->controller().isRecording()));
    return QWidget::eventFilter(watched, event);
}

void InlineGroupEditorRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_hasAppeared)
        return;
    // A widget is shown again after each hide. The flag limits the automatic focus to the first
    // time, so a later show does not pull the keyboard into the name field.
    m_hasAppeared = true;
    const QPointer<InlineGroupEditorRow> weak(this);
    // Posted so that the focus is set after the show event has been handled, by which time the
    // card may be gone.
    m_environment.executor->post([weak] {
        if (weak)
            weak->focusNameField();
    });
}

} // namespace pellix
