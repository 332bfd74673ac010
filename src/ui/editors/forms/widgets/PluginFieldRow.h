#pragma once

#include "commands/plugins/PluginFieldSchema.h"
#include "ui/editors/forms/widgets/FormHintTarget.h"
#include "ui/editors/forms/widgets/PopupMenuPicker.h"
#include "ui/editors/forms/widgets/ShortcutInput.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pellix {

class AppActionRegistry;
class ElidedLabel;
class FieldBox;
class FieldHelpButton;
class MainExecutor;
class OperationDetailsPanel;
class PathPanelPresenting;
class ShortcutValueInput;

/// What the rows of a plugin form talk to.
struct PluginFormEnvironment
{
    /// Runs the pickers' deferred write-backs; none: the live main executor.
    MainExecutor *executor = nullptr;
    /// Not owned; none: the live file dialog.
    PathPanelPresenting *pathPanel = nullptr;
    ShortcutInputEnvironment shortcut;
    /// Not owned; none: the controls are no hint targets (tests of the controls alone).
    AppActionRegistry *registry = nullptr;
};

/// The binding of one field's value in its form; it never reads as absent.
struct PluginFieldValueBinding
{
    std::function<JSONValue()> read;
    std::function<void(const JSONValue &)> write;
};

/// One field of a plugin form: its title with the requirement capsule, the control of its kind in
/// a rounded box, "Required field is missing.", its description and its help button. The row keeps
/// no copy of the value: every read goes through the binding, and a control writes only when the
/// user (or a hint action) changes it.
class PluginFieldRow : public QWidget
{
    Q_OBJECT

public:
    PluginFieldRow(PluginFieldSchema field, std::optional<QString> pluginID, std::optional<QString> hintNamespace,
        PluginFieldValueBinding value, const PluginFormEnvironment &environment, QWidget *parent = nullptr);
    ~PluginFieldRow() override;

    const PluginFieldSchema &field() const { return m_field; }
    /// The form's current values (for the operation panel) and whether the value is missing.
    void setContext(const JSONObject &contextValues, bool isMissingRequiredValue);
    /// Shows the bound value again.
    void refresh();

    QString hintID(const QString &suffix) const;
    QList<FormHintTarget> hintTargets() const;

    // Hint actions.
    void focusTextField();
    void toggleValue();
    void openPopupMenu();
    /// Asks the open panel for a path of the field's path kind; a chosen path is stored unchanged.
    void choosePath();

    bool isTextFieldFocused() const;

    // The controls, for the form and for tests; null when the kind has none.
    QLineEdit *textField() const { return m_textField; }
    QCheckBox *toggle() const { return m_toggle; }
    PopupMenuPicker *picker() const { return m_picker; }
    const PopupMenuBridge &popupMenuBridge() const { return m_bridge; }
    ShortcutValueInput *shortcutInput() const { return m_shortcut; }
    QAbstractButton *chooseButton() const;
    ElidedLabel *chosenPathLabel() const { return m_chosenPath; }
    OperationDetailsPanel *operationPanel() const { return m_operationPanel; }
    QLabel *missingLabel() const { return m_missing; }
    QLabel *descriptionLabel() const { return m_description; }
    FieldHelpButton *helpButton() const { return m_help; }
    FieldBox *box() const { return m_box; }

private:
    void buildControl(const PluginFormEnvironment &environment);
    void attachHintTargets(AppActionRegistry &registry);
    void buildTextField(QWidget *container);
    void buildPathControl(QWidget *container);
    void writeTypedNumber(const QString &text);
    void commitNumber();
    QString formattedNumber() const;
    void refreshPicker();
    void refreshOperationPanel();

    PluginFieldSchema m_field;
    std::optional<QString> m_pluginID;
    std::optional<QString> m_hintNamespace;
    PluginFieldValueBinding m_value;
    JSONObject m_contextValues;
    MainExecutor *m_executor = nullptr;
    PathPanelPresenting *m_pathPanel = nullptr;
    PopupMenuBridge m_bridge;

    FieldBox *m_box = nullptr;
    QLineEdit *m_textField = nullptr;
    QCheckBox *m_toggle = nullptr;
    PopupMenuPicker *m_picker = nullptr;
    ShortcutValueInput *m_shortcut = nullptr;
    QToolButton *m_chooseAppButton = nullptr;
    QWidget *m_chosenLine = nullptr;
    ElidedLabel *m_chosenPath = nullptr;
    QToolButton *m_changeAppButton = nullptr;
    QPushButton *m_choosePathButton = nullptr;
    OperationDetailsPanel *m_operationPanel = nullptr;
    QLabel *m_missing = nullptr;
    QLabel *m_description = nullptr;
    FieldHelpButton *m_help = nullptr;
};

} // namespace pellix
