#pragma once

#include "commands/plugins/PluginActionDescriptor.h"
#include "ui/editors/forms/widgets/PluginSchemaFormView.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace pellix {

class AppActionRegistry;
class FieldHelpButton;

/// The parameters of one plugin action. An action with alternative forms gets a "Group" picker
/// over its forms and the chosen form's description; choosing another form replaces every
/// parameter with that form's defaults and its "_form". Showing the form never writes anything.
class PluginActionFormView : public QWidget
{
    Q_OBJECT

public:
    PluginActionFormView(PluginActionDescriptor descriptor, std::optional<QString> pluginID,
        std::optional<QString> hintNamespace, const PluginFormEnvironment &environment, QWidget *parent = nullptr);

    void setMissingRequiredFieldKeys(const QSet<QString> &keys);
    void setValues(const JSONObject &values);
    const JSONObject &values() const { return m_values; }

    PluginSchemaFormView *schemaForm() const { return m_schemaForm; }
    /// Null for an action without forms.
    PopupMenuPicker *formPicker() const { return m_formPicker; }
    QLabel *formDescription() const { return m_formDescription; }
    QList<FormHintTarget> hintTargets() const;

Q_SIGNALS:
    void valuesEdited(const pellix::JSONObject &values);

private:
    void sync();
    void chooseForm(const QString &formID);
    void edit(const JSONObject &values);

    PluginActionDescriptor m_descriptor;
    std::optional<QString> m_pluginID;
    JSONObject m_values;
    PluginSchemaFormView *m_schemaForm;
    PopupMenuPicker *m_formPicker = nullptr;
    PopupMenuBridge m_formPickerBridge;
    QLabel *m_formDescription = nullptr;
};

/// The item-name field an action may declare: a title line with the requirement capsule, a text
/// field in a rounded box, the description and the help button.
class PluginActionNameField : public QWidget
{
    Q_OBJECT

public:
    /// `registry` none: the text field is no hint target.
    PluginActionNameField(PluginItemNameSchema schema, const std::optional<QString> &hintID,
        AppActionRegistry *registry = nullptr, QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString value() const;
    const QString &hintID() const { return m_hintID; }
    FormHintTarget hintTarget() const;
    /// The hint action.
    void focusTextField();

    QLineEdit *textField() const { return m_textField; }
    QLabel *descriptionLabel() const { return m_description; }
    FieldHelpButton *helpButton() const { return m_help; }

Q_SIGNALS:
    void valueEdited(const QString &value);

private:
    PluginItemNameSchema m_schema;
    QString m_hintID;
    QLineEdit *m_textField;
    QLabel *m_description = nullptr;
    FieldHelpButton *m_help = nullptr;
};

} // namespace pellix
