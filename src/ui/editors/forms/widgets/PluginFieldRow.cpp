/*
 * Builds the editor for one plugin field and keeps it in step with a value held elsewhere. The
 * field type decides which control is created inside the box, and the members of the other types
 * stay null. User input is written through the value binding, and refresh reads the binding back
 * into the control without writing. The owner supplies the other fields' values through
 * setContext, on which the operation details depend. Keyboard targets and the path panel call the
 * same methods as the mouse, so both ways end in the same writes.
 */
#include "ui/editors/forms/widgets/PluginFieldRow.h"

#include "ui/editors/forms/PluginFieldRowRules.h"
#include "ui/editors/forms/PluginFieldValueViews.h"
#include "ui/editors/forms/widgets/ElidedLabel.h"
#include "ui/editors/forms/widgets/FieldBox.h"
#include "ui/editors/forms/widgets/FieldHelpButton.h"
#include "ui/editors/forms/widgets/FieldRequirementLabel.h"
#include "ui/editors/forms/widgets/FormIcons.h"
#include "ui/editors/forms/widgets/FormStyle.h"
#include "ui/editors/forms/widgets/OperationDetailsPanel.h"
#include "ui/editors/forms/widgets/PathPanelPresenting.h"
#include "ui/editors/forms/widgets/ShortcutValueInput.h"

#include "core/QtMainExecutor.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "platform/xdg/XdgApplicationNames.h"
#include "ui/editors/widgets/EditorStyle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace Views = PluginFieldValueViews;

namespace {

// Word wrap and plain text suit messages of any length and show markup characters literally; the
// colour reaches the text through the WindowText role.
QLabel *captionLabel(QWidget *parent, const QColor &colour)
{
    auto *label = new QLabel(parent);
    label->setFont(FormStyle::font(FormStyle::TextStyle::Caption));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

// The fixed context is part of the lookup key, so a text moved to another context would lose its
// translations.
QString translated(const char *text)
{
    return QCoreApplication::translate("PluginFieldRow", text);
}

/// A button whose style draws no focus of its own: with the focus it shows the editors' ring, in
/// the text colour on the accent-filled "Choose App" button.
template <typename Button>
class RingedButton final : public Button
{
public:
    RingedButton(bool onAccent, QWidget *parent)
        : Button(parent)
        , m_onAccent(onAccent)
    { }

protected:
    // The ring goes on top of the finished button, which is why the base class paints first. On an
    // accent fill it sits 2 pixels inside the edge: a button 100 wide gets a ring area 96 wide.
    void paintEvent(QPaintEvent *event) override
    {
        Button::paintEvent(event);
        if (!this->hasFocus())
            return;
        QPainter painter(this);
        const qreal inset = m_onAccent ? 2 : 0;
        EditorStyle::drawFocusRing(
            painter, QRectF(this->rect()).adjusted(inset, inset, -inset, -inset), 4, this->palette(), m_onAccent);
    }

private:
    bool m_onAccent;
};

} // namespace

// A missing executor or path panel in the environment falls back to the shared one, so both
// pointers can be used without a check later. The order of the body matters: the box comes before
// its control, and the control and the message labels come before the first refresh.
PluginFieldRow::PluginFieldRow(PluginFieldSchema field, std::optional<QString> pluginID,
    std::optional<QString> hintNamespace, PluginFieldValueBinding value, const PluginFormEnvironment &environment,
    QWidget *parent)
    : QWidget(parent)
    , m_field(std::move(field))
    , m_pluginID(std::move(pluginID))
    , m_hintNamespace(std::move(hintNamespace))
    , m_value(std::move(value))
    , m_executor(environment.executor ? environment.executor : &QtMainExecutor::shared())
    , m_pathPanel(environment.pathPanel ? environment.pathPanel : &FileDialogPathPanel::shared())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *title = new QLabel(m_field.title, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(FormStyle::font(FormStyle::TextStyle::Subheadline, QFont::DemiBold));
    titleLine->addWidget(title);
    titleLine->addWidget(new FieldRequirementLabel(m_field.required, this));
    titleLine->addStretch();
    layout->addLayout(titleLine);

    m_box = new FieldBox(this);
    layout->addWidget(m_box);
    // The control goes into the box that was just added, so it lands between the title and the
    // messages below.
    buildControl(environment);

    m_missing = captionLabel(this, FormStyle::red());
    m_missing->setText(translated("Required field is missing."));
    // Hidden until setContext reports the value as missing; a new row does not complain at once.
    m_missing->hide();
    layout->addWidget(m_missing);
    m_description = captionLabel(this, FormStyle::secondary(palette()));
    m_description->setText(m_field.description.value_or(QString()));
    m_description->setVisible(PluginFieldRowRules::hasText(m_field.description));
    layout->addWidget(m_description);
    if (PluginFieldRowRules::hasText(m_field.helpText)) {
        m_help = new FieldHelpButton(*m_field.helpText, this);
        layout->addWidget(m_help, 0, Qt::AlignLeading);
    }
    // Showing the value first also settles which of the two application buttons is hidden, before
    // the targets are attached to them.
    refresh();
    if (environment.registry)
        attachHintTargets(*environment.registry);
}

// Gives each target of this row to the registry, with the widget it labels. It relies on the
// controls built earlier, because the targets point at them.
void PluginFieldRow::attachHintTargets(AppActionRegistry &registry)
{
    for (const FormHintTarget &target : hintTargets()) {
        // An application's two buttons share the "choose" target; only the one shown registers.
        if (target.id == hintID(u"choose"_s) && m_chooseAppButton) {
            // Both buttons get the same ID and action, so the label can follow whichever of them
            // is visible as the path is set or cleared.
            new HintTargetModifier(m_chooseAppButton, registry, target.id, target.title, target.priority, target.action);
            new HintTargetModifier(m_changeAppButton, registry, target.id, target.title, target.priority, target.action);
            continue;
        }
        new HintTargetModifier(target.widget, registry, target.id, target.title, target.priority, target.action);
    }
}

PluginFieldRow::~PluginFieldRow() = default;

// Creates exactly one kind of control and the layout that holds it. The layout is installed before
// the switch because the path branch looks it up again from the box.
void PluginFieldRow::buildControl(const PluginFormEnvironment &environment)
{
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    switch (m_field.type) {
    case PluginFieldKind::String:
    case PluginFieldKind::Integer:
    case PluginFieldKind::Number:
        buildTextField(m_box);
        layout->addWidget(m_textField);
        break;
    case PluginFieldKind::Shortcut:
        // The callbacks capture a copy of the binding instead of the row, so they do not depend on
        // the row's lifetime.
        m_shortcut = new ShortcutValueInput([value = m_value] { return Views::stringValue(value.read()); },
            [value = m_value](const QString &text) { value.write(JSONValue(text)); }, hintID(u"shortcut"_s),
            environment.shortcut, m_box);
        layout->addWidget(m_shortcut);
        m_box->trackFocusOf(m_shortcut->textField());
        break;
    case PluginFieldKind::Boolean:
        m_toggle = new QCheckBox(m_box);
        // clicked comes from the user alone, unlike toggled, which setChecked would also raise;
        // refresh can therefore set the box without writing the value back.
        connect(m_toggle, &QCheckBox::clicked, this, [this](bool checked) { m_value.write(JSONValue(checked)); });
        layout->addWidget(m_toggle);
        // A check box without text draws no focus of its own.
        m_box->trackFocusOf(m_toggle);
        break;
    case PluginFieldKind::EnumChoice:
        m_picker = new PopupMenuPicker(m_executor, m_box);
        // Leading alignment keeps the picker at its natural width instead of stretching it across
        // the box.
        layout->addWidget(m_picker, 0, Qt::AlignLeading);
        // The details start hidden, and refresh shows them only if the field has some for the
        // current values.
        m_operationPanel = new OperationDetailsPanel(m_box);
        m_operationPanel->hide();
        layout->addWidget(m_operationPanel);
        break;
    case PluginFieldKind::Path:
        buildPathControl(m_box);
        break;
    }
}

// Shared by text, number and path fields. The caller adds the line edit to a layout, since a path
// field puts it in a row with a button.
void PluginFieldRow::buildTextField(QWidget *container)
{
    m_textField = new QLineEdit(container);
    m_textField->setPlaceholderText(PluginFieldRowRules::placeholderText(m_field));
    m_box->trackFocusOf(m_textField);
    if (m_field.type == PluginFieldKind::Integer || m_field.type == PluginFieldKind::Number) {
        // Every edit that parses reaches the value at once, so a Return that saves the card right
        // after the last digit saves what the field shows. The text is tidied only when the edit
        // ends (focus leaving), never under the caret.
        connect(m_textField, &QLineEdit::textEdited, this, &PluginFieldRow::writeTypedNumber);
        connect(m_textField, &QLineEdit::editingFinished, this, &PluginFieldRow::commitNumber);
    } else {
        // Text needs no parsing, so each keystroke is written as it stands, including the empty
        // string when the field is cleared.
        connect(m_textField, &QLineEdit::textEdited, this, [this](const QString &text) { m_value.write(JSONValue(text)); });
    }
}

// Expects the container to have its vertical layout already. An application gets a large button
// and a line with the chosen path, of which refresh shows one at a time; other paths get a text
// field with a button beside it.
void PluginFieldRow::buildPathControl(QWidget *container)
{
    auto *layout = static_cast<QVBoxLayout *>(container->layout());
    if (m_field.pathKind == PluginPathKind::Application) {
        m_chooseAppButton = new RingedButton<QToolButton>(true, container);
        m_chooseAppButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        m_chooseAppButton->setText(translated("Choose App"));
        m_chooseAppButton->setToolTip(translated("Choose App"));
        m_chooseAppButton->setFont(FormStyle::font(FormStyle::TextStyle::Headline));
        // The icon is painted once in the highlighted text colour, to match the text on the accent
        // background set below.
        m_chooseAppButton->setIcon(FormIcons::app(palette().color(QPalette::HighlightedText)));
        m_chooseAppButton->setIconSize(QSize(28, 28));
        m_chooseAppButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_chooseAppButton->setStyleSheet(u"QToolButton { background: palette(highlight); color: palette(highlighted-text);"
                                         " border-radius: 6px; padding: 12px 6px 12px 6px; }"_s);
        connect(m_chooseAppButton, &QToolButton::clicked, this, &PluginFieldRow::choosePath);
        layout->addWidget(m_chooseAppButton);

        m_chosenLine = new QWidget(container);
        auto *line = new QHBoxLayout(m_chosenLine);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        m_chosenPath = new ElidedLabel(m_chosenLine);
        // The path takes all spare width, which leaves the change button at the end of the line at
        // its own size.
        line->addWidget(m_chosenPath, 1);
        m_changeAppButton = new QToolButton(m_chosenLine);
        m_changeAppButton->setAutoRaise(true);
        m_changeAppButton->setIcon(FormIcons::pencil(palette().color(QPalette::Text)));
        m_changeAppButton->setIconSize(QSize(12, 12));
        m_changeAppButton->setToolTip(translated("Change App"));
        m_changeAppButton->setAccessibleName(translated("Change App"));
        connect(m_changeAppButton, &QToolButton::clicked, this, &PluginFieldRow::choosePath);
        line->addWidget(m_changeAppButton);
        layout->addWidget(m_chosenLine);
        // Leaving here keeps m_textField null, which is how refresh recognises an application
        // field.
        return;
    }
    auto *row = new QHBoxLayout;
    buildTextField(container);
    row->addWidget(m_textField, 1);
    // Titles of buttons that open a panel end in an ellipsis character.
    m_choosePathButton = new RingedButton<QPushButton>(false, container);
    m_choosePathButton->setText(translated("Choose\u2026"));
    // In a dialog an auto-default button could be pressed by Return from the text field and open
    // the panel unasked.
    m_choosePathButton->setAutoDefault(false);
    connect(m_choosePathButton, &QPushButton::clicked, this, &PluginFieldRow::choosePath);
    row->addWidget(m_choosePathButton);
    layout->addLayout(row);
}

// Picks the button that currently opens the panel. isHidden reflects an explicit hide, so the
// answer is right even before the window is shown, when isVisible would be false for both. For a
// field that is not a path the result is null.
QAbstractButton *PluginFieldRow::chooseButton() const
{
    if (m_choosePathButton)
        return m_choosePathButton;
    if (m_chooseAppButton && !m_chooseAppButton->isHidden())
        return m_chooseAppButton;
    return m_changeAppButton;
}

// The context is stored before the refresh because the operation details are worked out from it.
void PluginFieldRow::setContext(const JSONObject &contextValues, bool isMissingRequiredValue)
{
    m_contextValues = contextValues;
    m_missing->setVisible(isMissingRequiredValue);
    refresh();
}

// Formats the stored value in the default locale, the same one writeTypedNumber parses with, so
// decimal separators agree in both directions.
QString PluginFieldRow::formattedNumber() const
{
    const JSONValue value = m_value.read();
    if (m_field.type == PluginFieldKind::Integer)
        return Views::formatInteger(QLocale(), Views::integerValue(value));
    return Views::formatNumber(QLocale(), Views::numberValue(value));
}

// Writes only text that parses. Typing 12 writes 1 and then 12; if a letter follows, nothing is
// written and the value stays at 12. The text itself is left alone here.
void PluginFieldRow::writeTypedNumber(const QString &text)
{
    if (m_field.type == PluginFieldKind::Integer) {
        if (const std::optional<qint64> parsed = Views::parseInteger(QLocale(), text))
            m_value.write(JSONValue(*parsed));
    } else if (const std::optional<double> parsed = Views::parseNumber(QLocale(), text)) {
        m_value.write(JSONValue(*parsed));
    }
}

// Tidies the number once editing ends. With 5 stored and unreadable text typed, nothing is written
// and the field goes back to 5; readable text is written and then shown in the locale's format.
void PluginFieldRow::commitNumber()
{
    // A field left without an edit writes nothing, so showing a stored 2.9 or 1e300 never
    // rewrites it.
    if (!m_textField->isModified())
        return;
    writeTypedNumber(m_textField->text());
    // Text that does not parse shows the stored value again.
    m_textField->setText(formattedNumber());
    // With the flag cleared, refresh may replace the text again and a second editingFinished does
    // nothing.
    m_textField->setModified(false);
}

// Copies the stored value into the control and writes nothing. It dereferences the control of the
// field's type, so it must not run before buildControl.
void PluginFieldRow::refresh()
{
    const JSONValue value = m_value.read();
    switch (m_field.type) {
    case PluginFieldKind::String:
        // Equal text is left alone, because setText would move the caret to the end after each
        // keystroke that comes back through the owner.
        if (m_textField->text() != Views::stringValue(value))
            m_textField->setText(Views::stringValue(value));
        break;
    case PluginFieldKind::Integer:
    case PluginFieldKind::Number:
        // Modified text is still being typed: replacing it would turn a half-written number into
        // its formatted form under the caret.
        if (!m_textField->isModified())
            m_textField->setText(formattedNumber());
        break;
    case PluginFieldKind::Shortcut:
        m_shortcut->refresh();
        break;
    case PluginFieldKind::Boolean:
        m_toggle->setChecked(Views::boolValue(value));
        break;
    case PluginFieldKind::EnumChoice:
        refreshPicker();
        refreshOperationPanel();
        break;
    case PluginFieldKind::Path:
        // The text field exists for files and folders only; the other branch handles an
        // application.
        if (m_textField) {
            if (m_textField->text() != Views::stringValue(value))
                m_textField->setText(Views::stringValue(value));
        } else {
            // Hidden first: the two buttons share a hint target, and a hide unregisters it.
            const QString path = Views::stringValue(value);
            if (path.isEmpty()) {
                m_chosenLine->hide();
                m_chooseAppButton->show();
            } else {
                m_chooseAppButton->hide();
                m_chosenLine->show();
            }
            // A desktop entry is shown by the name the application gives itself, as the chooser
            // and the menus show it; the path stays at hand in the tooltip. Any other file or
            // program is shown by its path.
            const std::optional<QString> name = path.isEmpty() ? std::nullopt : XdgApplicationNames::read(path);
            // With a name, the label shows it and the tooltip holds the path; without one, the
            // label shows the path and the tooltip is cleared, so no earlier path lingers there.
            m_chosenPath->setFullText(name ? *name : path);
            m_chosenPath->setToolTip(name ? path : QString());
        }
        break;
    }
}

// Items and selection are handed over on each refresh. The callbacks own a copy of the binding,
// read the value when asked and convert the choice through Views before it is written.
void PluginFieldRow::refreshPicker()
{
    PopupMenuSelectionBinding selection {
        [value = m_value] { return Views::enumSelection(value.read()); },
        [value = m_value](const std::optional<JSONValue> &chosen) { value.write(Views::enumWrite(chosen)); },
    };
    // The bridge passed here is the one openPopupMenu uses, so the keyboard can open this menu
    // only after the picker has been updated.
    m_picker->update(PluginFieldRowRules::menuItems(m_field), std::move(selection), &m_bridge);
}

// The details depend on the plugin and on the other fields' values, so they can appear or vanish
// although this field did not change. Hiding leaves the old texts in the labels, and they are
// replaced before the panel is shown again.
void PluginFieldRow::refreshOperationPanel()
{
    const auto details = m_field.aerospaceOperationDetails(m_pluginID, m_contextValues);
    m_operationPanel->setVisible(details.has_value());
    if (details)
        m_operationPanel->setDetails(details->first, details->second);
}

// Combines the form's namespace, the field key and the suffix, which keeps targets of different
// fields apart.
QString PluginFieldRow::hintID(const QString &suffix) const
{
    return PluginFieldRowRules::hintID(m_hintNamespace, m_field.key, suffix);
}

// Describes the controls that the keyboard can reach, as they are at this moment. The suffixes
// come from the rules for the field and must match the control that was built, since each branch
// uses that control's pointer. Later changes, such as another visible application button or a
// started recording, show up only in a new call.
QList<FormHintTarget> PluginFieldRow::hintTargets() const
{
    // The actions change the row, so they need a non-const pointer. It is not guarded: they must
    // not run after the row is destroyed.
    auto *self = const_cast<PluginFieldRow *>(this);
    QList<FormHintTarget> targets;
    for (const QString &suffix : PluginFieldRowRules::hintSuffixes(m_field)) {
        if (suffix == u"text")
            targets.append({ hintID(suffix), m_field.title, 15, m_textField, [self] { self->focusTextField(); } });
        else if (suffix == u"toggle")
            targets.append({ hintID(suffix), m_field.title, 20, m_toggle, [self] { self->toggleValue(); } });
        else if (suffix == u"picker")
            targets.append({ hintID(suffix), m_field.title, 20, m_picker, [self] { self->openPopupMenu(); } });
        else if (suffix == u"choose")
            targets.append({ hintID(suffix), m_field.title, 20, chooseButton(), [self] { self->choosePath(); } });
        else if (suffix == u"shortcut")
            // The shortcut input's own target: its id and title follow its recording state.
            targets.append({ m_shortcut->input()->controller().effectiveHintID(),
                m_shortcut->input()->controller().effectiveHintTitle(), 10, m_shortcut->input(),
                [self] { self->m_shortcut->input()->controller().startEditing(); } });
    }
    return targets;
}

// Only fields with a text field react; for the others the pointer is null and the call does
// nothing.
void PluginFieldRow::focusTextField()
{
    if (m_textField)
        m_textField->setFocus(Qt::OtherFocusReason);
}

// The keyboard path bypasses the check box, so the new state is written first and then shown by
// refresh: a stored false becomes true, and the box is ticked from it.
void PluginFieldRow::toggleValue()
{
    m_value.write(JSONValue(!Views::boolValue(m_value.read())));
    refresh();
}

void PluginFieldRow::openPopupMenu()
{
    m_bridge.openMenu();
}

void PluginFieldRow::choosePath()
{
    // The panel answers later, when the row may already be gone; the guard turns that answer into
    // a no-op.
    QPointer<PluginFieldRow> guard(this);
    m_pathPanel->choosePath(window(), PathChooserRules::panelRequest(m_field.pathKind),
        [guard](const std::optional<QString> &path) {
            // No path means the user cancelled, and the stored value stays as it is.
            if (!guard || !path)
                return;
            guard->m_value.write(JSONValue(*path));
            // Writing the binding does not touch the controls, so the new path appears only
            // through this refresh.
            guard->refresh();
        });
}

// The answer comes from the box, not from the text field, so it covers whichever control was given
// to trackFocusOf: the line edit, the shortcut's field or the check box.
bool PluginFieldRow::isTextFieldFocused() const
{
    return m_box->isHighlighted();
}

} // namespace pellix
