/*
 * Shows the parameters of an action and, in a separate widget, its item-name field. The parameter
 * view holds the current values and pushes them into the picker, the description and the schema
 * form through sync. User edits and form changes both go through edit, which stores, syncs and
 * then signals, whereas values set by the owner are stored and synced without a signal. The name
 * field keeps its value in the line edit alone and forwards only what the user types.
 */
#include "ui/editors/forms/widgets/PluginActionFormView.h"

#include "ui/editors/forms/PluginActionFormRules.h"
#include "ui/editors/forms/PluginFieldRowRules.h"
#include "ui/editors/forms/widgets/FieldBox.h"
#include "ui/editors/forms/widgets/FieldHelpButton.h"
#include "ui/editors/forms/widgets/FieldRequirementLabel.h"
#include "ui/editors/forms/widgets/FormStyle.h"

#include "navigation/widgets/HintTargetModifier.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QLabel *secondaryCaption(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(FormStyle::font(FormStyle::TextStyle::Caption));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, FormStyle::secondary(colours));
    label->setPalette(colours);
    return label;
}

} // namespace

// The descriptor is moved in, but the plugin ID is copied because the schema form still needs the
// argument. The final sync fills the controls from the empty initial values, so the view is
// complete before setValues is first called.
PluginActionFormView::PluginActionFormView(PluginActionDescriptor descriptor, std::optional<QString> pluginID,
    std::optional<QString> hintNamespace, const PluginFormEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_descriptor(std::move(descriptor))
    , m_pluginID(pluginID)
    , m_schemaForm(new PluginSchemaFormView(pluginID, hintNamespace, environment, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Without forms the picker and its description stay null, and sync skips them both.
    if (PluginActionFormRules::hasForms(m_descriptor)) {
        auto *pickerLine = new QHBoxLayout;
        pickerLine->setSpacing(8);
        auto *label = new QLabel(QCoreApplication::translate("PluginActionFormView", "Group"), this);
        m_formPicker = new PopupMenuPicker(environment.executor, this);
        label->setBuddy(m_formPicker);
        pickerLine->addWidget(label);
        pickerLine->addWidget(m_formPicker);
        pickerLine->addStretch();
        layout->addLayout(pickerLine);
        m_formDescription = secondaryCaption(this);
        layout->addWidget(m_formDescription);
    }
    layout->addWidget(m_schemaForm);
    connect(m_schemaForm, &PluginSchemaFormView::valuesEdited, this, &PluginActionFormView::edit);
    sync();
}

void PluginActionFormView::setMissingRequiredFieldKeys(const QSet<QString> &keys)
{
    m_schemaForm->setMissingRequiredFieldKeys(keys);
}

void PluginActionFormView::setValues(const JSONObject &values)
{
    // An owner that hands the emitted values straight back stops here, so the controls are not
    // updated a second time.
    if (m_values == values)
        return;
    m_values = values;
    sync();
}

QList<FormHintTarget> PluginActionFormView::hintTargets() const
{
    return m_schemaForm->hintTargets();
}

// Listeners are told last, when the view already shows the new values and values() returns them.
void PluginActionFormView::edit(const JSONObject &values)
{
    m_values = values;
    sync();
    Q_EMIT valuesEdited(values);
}

void PluginActionFormView::chooseForm(const QString &formID)
{
    // Only a change of form replaces the parameters; the form in use is never applied again.
    if (formID == PluginActionFormRules::formPickerSelection(m_descriptor, m_values))
        return;
    // A form ID the descriptor cannot apply yields nothing, which leaves the present parameters
    // untouched and sends no signal.
    if (std::optional<JSONObject> applied = PluginActionFormRules::applyForm(m_descriptor, formID))
        edit(*applied);
}

// Brings every child up to date from the stored values. It emits nothing itself, so it can run for
// the owner's values as well as for edits.
void PluginActionFormView::sync()
{
    if (m_formPicker) {
        // The picker keeps these callbacks, so they hold a guarded pointer and do nothing once the
        // view is gone. Reading through the guard also gives the selection of the moment rather
        // than the one at the time of this call.
        QPointer<PluginActionFormView> guard(this);
        PopupMenuSelectionBinding selection {
            [guard]() -> std::optional<JSONValue> {
                if (!guard)
                    return std::nullopt;
                return JSONValue(PluginActionFormRules::formPickerSelection(guard->m_descriptor, guard->m_values));
            },
            [guard](const std::optional<JSONValue> &chosen) {
                if (guard && chosen && chosen->isString())
                    guard->chooseForm(chosen->toString());
            },
        };
        m_formPicker->update(PluginActionFormRules::formPickerItems(m_descriptor), selection, &m_formPickerBridge);
        // Both a missing form and a form whose description has no text hide the label, so no empty
        // line is left under the picker.
        const std::optional<PluginActionFormSchema> form = m_descriptor.selectedForm(m_values);
        const bool hasDescription = form && PluginFieldRowRules::hasText(form->description);
        m_formDescription->setText(hasDescription ? *form->description : QString());
        m_formDescription->setVisible(hasDescription);
    }
    // The values first, so the new fields are judged against them.
    m_schemaForm->setValues(m_values);
    m_schemaForm->setFields(m_descriptor.visibleFields(m_pluginID, m_values));
}

// The hint ID is derived from m_schema.title, not from the moved-from argument; that works because
// m_schema is initialised before m_hintID.
PluginActionNameField::PluginActionNameField(PluginItemNameSchema schema, const std::optional<QString> &hintID,
    AppActionRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_schema(std::move(schema))
    , m_hintID(PluginActionFormRules::nameFieldHintID(hintID, m_schema.title))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *title = new QLabel(m_schema.title, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(FormStyle::font(FormStyle::TextStyle::Subheadline, QFont::DemiBold));
    titleLine->addWidget(title);
    titleLine->addWidget(new FieldRequirementLabel(m_schema.required, this));
    titleLine->addStretch();
    layout->addLayout(titleLine);

    auto *box = new FieldBox(this);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    m_textField = new QLineEdit(box);
    // An action without a placeholder of its own shows the field title in the empty line edit.
    m_textField->setPlaceholderText(m_schema.placeholder.value_or(m_schema.title));
    box->trackFocusOf(m_textField);
    boxLayout->addWidget(m_textField);
    layout->addWidget(box);
    // textEdited fires for typing but not for setText, so setValue cannot echo back as an edit.
    connect(m_textField, &QLineEdit::textEdited, this, &PluginActionNameField::valueEdited);

    // The description and help button exist only when there is text for them; their getters return
    // null otherwise.
    if (PluginFieldRowRules::hasText(m_schema.description)) {
        m_description = secondaryCaption(this);
        m_description->setText(*m_schema.description);
        layout->addWidget(m_description);
    }
    if (PluginFieldRowRules::hasText(m_schema.helpText)) {
        m_help = new FieldHelpButton(*m_schema.helpText, this);
        layout->addWidget(m_help, 0, Qt::AlignLeading);
    }
    if (registry) {
        // The target is taken after the line edit exists, since it carries that pointer and an
        // action that focuses it.
        const FormHintTarget target = hintTarget();
        new HintTargetModifier(m_textField, *registry, target.id, target.title, target.priority, target.action);
    }
}

void PluginActionNameField::setValue(const QString &value)
{
    // Setting the same text again would move the caret to the end and drop the undo history while
    // the user types.
    if (m_textField->text() != value)
        m_textField->setText(value);
}

QString PluginActionNameField::value() const
{
    return m_textField->text();
}

FormHintTarget PluginActionNameField::hintTarget() const
{
    // Focusing changes the widget, so the action needs a non-const pointer. It is a raw one: the
    // action must not run after this field is destroyed.
    auto *self = const_cast<PluginActionNameField *>(this);
    return { m_hintID, m_schema.title, 15, m_textField, [self] { self->focusTextField(); } };
}

void PluginActionNameField::focusTextField()
{
    m_textField->setFocus(Qt::OtherFocusReason);
}

} // namespace pellix
