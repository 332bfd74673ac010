#pragma once

#include "commands/plugins/PluginDescriptor.h"
#include "ui/editors/EditorDrafts.h"
#include "ui/editors/InlineActionEditorController.h"
#include "ui/editors/forms/widgets/PluginFieldRow.h"
#include "ui/editors/widgets/EditorEnvironment.h"
#include "ui/editors/widgets/InlineEditorCard.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace pellix {

class ActionTypePicker;
class EditorSectionCard;
class EditorSwitch;
class InlineShortcutRecorder;
class PluginActionFormView;
class PluginActionNameField;
class ShortcutActionButton;

/// The card in which an action item is created or edited: a header and a "Configuration" section
/// holding the Trigger section and the action block. The action block shows either the action type
/// picker or the parameters (back button, name, the plugin's form, the unavailable-action warning
/// and "Enabled"); the switch between them is animated. Every edit is written through the draft
/// binding at once; the card never writes the configuration. Saving and closing are its owner's:
/// the editor sheet's footer.
///
/// The behaviour (active block, picker, activation requests, text-input tracking) is the
/// controller's; this view draws it and forwards gestures. The list's keyboard actions reach it as
/// activation requests on the draft: call `refresh` after every change of the draft or the items.
///
/// `restoreMainRowHints` runs once when the card is hidden or deleted after it was shown.
class InlineActionEditorRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIndentPerLevel = InlineEditorCard::kIndentPerLevel;
    static constexpr int kSwitchMilliseconds = 120;
    static constexpr int kDemoSwitchMilliseconds = 300;

    /// The list's open action draft.
    using DraftBinding = InlineEditorCard::DraftBinding<InlineActionEditorState>;

    struct Options
    {
        int depth = 0;
        bool autoStartRecording = false;
        /// Run when the card disappears; a host that hides its own row hints publishes them again.
        std::function<void()> restoreMainRowHints;
        /// What the plugin form's controls take; none: built from the editor environment.
        std::optional<PluginFormEnvironment> formEnvironment;
        /// Whether a text input holds the keyboard; none: the key window's focus widget decides.
        std::function<bool()> isTextInputFocused;
    };

    /// `items` answers the configuration's current items (for the conflict check), `plugins` the
    /// plugin catalogue as it is now; both are read at every refresh, never cached.
    InlineActionEditorRow(DraftBinding draft, std::function<QList<ConfigItem>()> items,
        std::function<PluginRegistry()> plugins, Options options, const EditorEnvironment &environment,
        QWidget *parent = nullptr);
    ~InlineActionEditorRow() override;

    /// Follows the draft, the items and the plugins again: call after every change of any of them.
    void refresh();

    QString hintPrefix() const;
    bool canSave() const;
    void requestTriggerRecorder();
    void focusNameField();
    void toggleEnabled();
    /// The back button and Backspace: shows the type picker and keeps the draft.
    void showActionTypePicker();
    /// Milliseconds of the picker/parameters switch: longer in demo mode.
    int switchAnimationMilliseconds() const;

    InlineActionEditorController &controller() { return *m_controller; }

    QLabel *headerTitleLabel() const { return m_headerTitle; }
    QLabel *headerSubtitleLabel() const { return m_headerSubtitle; }
    QWidget *headerIndentation() const { return m_indentation; }
    EditorSectionCard *configurationSection() const { return m_configuration; }
    EditorSectionCard *triggerSection() const { return m_triggerSection; }
    ShortcutActionButton *editTriggerButton() const { return m_editTriggerButton; }
    InlineShortcutRecorder *recorder() const { return m_recorder; }
    QLabel *triggerRequiredLabel() const { return m_triggerRequired; }
    /// "Trigger must include a non-modifier key." while the trigger is one lone modifier.
    QLabel *triggerKeysLabel() const { return m_triggerKeys; }
    QLabel *conflictLabel() const { return m_conflict; }
    ActionTypePicker *actionTypePicker() const { return m_picker; }
    /// The parameters face of the action block.
    QWidget *parametersStack() const { return m_parameters; }
    QPushButton *backButton() const { return m_backButton; }
    QLabel *backspaceHintLabel() const { return m_backspaceHint; }
    EditorSectionCard *nameSection() const { return m_nameSection; }
    /// The plain name field; null while the action shapes the name field.
    QLineEdit *plainNameField() const { return m_plainNameField; }
    /// The action's own name field; null while the plain one is shown.
    PluginActionNameField *pluginNameField() const { return m_pluginNameField; }
    QLabel *nameErrorLabel() const { return m_nameError; }
    /// Null while no selected type resolves.
    EditorSectionCard *parametersSection() const { return m_parametersSection; }
    PluginActionFormView *parametersForm() const { return m_form; }
    QLabel *unavailableActionLabel() const { return m_unavailable; }
    EditorSwitch *enabledSwitch() const { return m_enabled; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<InlineActionEditorState> draft() const;
    void edit(const std::function<void(InlineActionEditorState &)> &change);
    PluginRegistry plugins() const;
    QList<ConfigItem> items() const;
    /// Shows the view state and the draft; never writes.
    void sync();
    void syncOnce();
    void syncNameField(const InlineActionEditorState &draft, const std::optional<PluginActionDescriptor> &descriptor);
    void syncParameters(const InlineActionEditorState &draft, const std::optional<PluginActionDescriptor> &descriptor,
        const QSet<QString> &missingKeys);
    void syncActionBlock();
    /// Puts the parameters face's Tab stops in the order they are drawn: the name field, the form
    /// and the fields a choice in the form brings are made after the switch below them.
    void orderParametersTabStops();
    void focusChanged(QWidget *old, QWidget *now);

    DraftBinding m_draft;
    std::function<QList<ConfigItem>()> m_items;
    std::function<PluginRegistry()> m_plugins;
    Options m_options;
    EditorEnvironment m_environment;
    /// The controller reads the draft through a pointer; this holds the last value it read.
    mutable std::optional<InlineActionEditorState> m_controllerDraft;
    std::unique_ptr<InlineActionEditorController> m_controller;
    bool m_hasAppeared = false;
    bool m_isAppearing = false;
    bool m_isSyncing = false;
    bool m_needsSync = false;
    /// The picker face shown by the last sync; none before the first.
    std::optional<bool> m_shownPicker;
    /// A type was chosen from a control of the picker, which goes with it: the name field takes
    /// the keyboard once it exists.
    bool m_focusesNameAfterPick = false;
    /// The action whose form and name field are built; none: no resolved action.
    std::optional<QString> m_formKey;
    std::optional<QString> m_nameFieldKey;
    bool m_hasBuiltNameField = false;

    QWidget *m_indentation = nullptr;
    QLabel *m_headerTitle = nullptr;
    QLabel *m_headerSubtitle = nullptr;
    EditorSectionCard *m_configuration = nullptr;
    EditorSectionCard *m_triggerSection = nullptr;
    ShortcutActionButton *m_editTriggerButton = nullptr;
    InlineShortcutRecorder *m_recorder = nullptr;
    QLabel *m_triggerRequired = nullptr;
    QLabel *m_triggerKeys = nullptr;
    QLabel *m_conflict = nullptr;
    QWidget *m_actionBlock = nullptr;
    ActionTypePicker *m_picker = nullptr;
    QWidget *m_parameters = nullptr;
    QPushButton *m_backButton = nullptr;
    QLabel *m_backspaceHint = nullptr;
    EditorSectionCard *m_nameSection = nullptr;
    QWidget *m_nameFieldHost = nullptr;
    QLineEdit *m_plainNameField = nullptr;
    PluginActionNameField *m_pluginNameField = nullptr;
    QLabel *m_nameError = nullptr;
    EditorSectionCard *m_parametersSection = nullptr;
    PluginActionFormView *m_form = nullptr;
    QLabel *m_unavailable = nullptr;
    EditorSwitch *m_enabled = nullptr;
    QPointer<QVariantAnimation> m_switchAnimation;
    QMetaObject::Connection m_focusConnection;
};

} // namespace pellix
