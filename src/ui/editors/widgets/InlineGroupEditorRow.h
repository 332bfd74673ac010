#pragma once

#include "ui/editors/EditorDrafts.h"
#include "ui/editors/widgets/EditorEnvironment.h"
#include "ui/editors/widgets/InlineEditorCard.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace pellix {

class EditorFooterActions;
class EditorSectionCard;
class EditorSwitch;
class HintTargetModifier;
class InlineShortcutRecorder;
class ShortcutActionButton;

/// The card in which a group is created or edited in place of its list row. It edits the name,
/// the trigger (through the inline recorder), "Pass first key through" and "Enabled" of the
/// list's group draft, says why the trigger cannot be saved, and hands control back through
/// `onConfirm` and `onCancel`; it never writes the configuration.
///
/// The list's keyboard actions reach it as activation requests on the draft: a new request starts
/// the trigger recorder one main-queue turn later (retried once after 0.05 s while the recorder's
/// hint target is missing) and is cleared once served. Each deferred step first checks that the
/// draft still carries the same request.
///
/// `onConfirm` and `onCancel` run inside the footer's click: an owner that closes the card then
/// deletes it later (`deleteLater`), not at once.
class InlineGroupEditorRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIndentPerLevel = InlineEditorCard::kIndentPerLevel;
    static constexpr double kActivationRetrySeconds = 0.05;

    /// The list's open group draft.
    using DraftBinding = InlineEditorCard::DraftBinding<InlineGroupEditorState>;

    using Options = InlineEditorCard::Options;

    /// `items` answers the configuration's current items (for the conflict check).
    InlineGroupEditorRow(DraftBinding draft, std::function<QList<ConfigItem>()> items, Options options,
        const EditorEnvironment &environment, QWidget *parent = nullptr);
    ~InlineGroupEditorRow() override;

    /// Follows the draft and the items again: call after every change of either.
    void refresh();

    QString hintPrefix() const { return m_hintPrefix; }
    bool canSave() const;
    void requestTriggerRecorder();
    void focusNameField();

    QLabel *headerTitleLabel() const { return m_headerTitle; }
    QLineEdit *nameField() const { return m_nameField; }
    InlineShortcutRecorder *recorder() const { return m_recorder; }
    ShortcutActionButton *editTriggerButton() const { return m_editTriggerButton; }
    EditorSectionCard *triggerSection() const { return m_triggerSection; }
    QLabel *triggerRequiredLabel() const { return m_triggerRequired; }
    QLabel *modifierKeyLabel() const { return m_modifierKey; }
    QLabel *conflictLabel() const { return m_conflict; }
    EditorSwitch *passthroughSwitch() const { return m_passthrough; }
    EditorSwitch *enabledSwitch() const { return m_enabled; }
    /// Null without footer.
    EditorFooterActions *footer() const { return m_footer; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<InlineGroupEditorState> draft() const;
    void edit(const std::function<void(InlineGroupEditorState &)> &change);
    void handleActivationRequest(const QUuid &requestID);
    bool isRequestPending(const QUuid &requestID) const;
    void clearRequest(const QUuid &requestID);
    bool runRecorderHintAction();

    DraftBinding m_draft;
    std::function<QList<ConfigItem>()> m_items;
    Options m_options;
    EditorEnvironment m_environment;
    QString m_hintPrefix;
    std::optional<QUuid> m_seenRequestID;
    bool m_hasAppeared = false;

    QLabel *m_headerTitle = nullptr;
    QLineEdit *m_nameField = nullptr;
    EditorSectionCard *m_triggerSection = nullptr;
    ShortcutActionButton *m_editTriggerButton = nullptr;
    InlineShortcutRecorder *m_recorder = nullptr;
    QLabel *m_triggerRequired = nullptr;
    QLabel *m_modifierKey = nullptr;
    QLabel *m_conflict = nullptr;
    EditorSwitch *m_passthrough = nullptr;
    EditorSwitch *m_enabled = nullptr;
    EditorFooterActions *m_footer = nullptr;
};

} // namespace pellix
