#pragma once

#include "commands/plugins/PluginDescriptor.h"
#include "ui/editors/widgets/EditorEnvironment.h"
#include "ui/editors/widgets/EditorFooterActions.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>

#include <functional>

class QScrollArea;

namespace pellix {

class AppActionRegistry;
class ConfigListModel;
class ConfigManager;
class InlineActionEditorRow;
class InlineGroupEditorRow;
class InlineShortcutRecorder;

/// An editor card as the sheet hosts it: the widget and how it follows the screen's state.
struct EditorSheetCard
{
    QWidget *widget = nullptr;
    /// Called after every change of the screen's state while the card is shown.
    std::function<void()> refresh;
};

/// The sheet over the list in which one group or action is edited: the card in a scroll area, and
/// the footer (Close, submit, and for actions the Enabled button) floating over its lower edge. A
/// window-modal dialog opened with `open()`, between 560 × 420 and 760 × 760. Its keys are routed
/// like the main window's, and a dismissal by the window discards the drafts like Close.
class ConfigListEditorSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 560;
    static constexpr int kIdealWidth = 680;
    static constexpr int kMaximumWidth = 760;
    static constexpr int kMinimumHeight = 420;
    static constexpr int kIdealHeight = 620;
    static constexpr int kMaximumHeight = 760;
    static constexpr int kFooterClearance = 68;

    /// `plugins` answers the plugin catalogue as it is now (the action card's types and forms).
    ConfigListEditorSheet(ConfigListModel &model, ConfigManager &configManager, EditorEnvironment environment,
        std::function<PluginRegistry()> plugins, QWidget *parent);
    ~ConfigListEditorSheet() override;

    /// Follows the screen: builds the card for the open draft, or closes when none is open.
    void refresh();

    QWidget *card() const { return m_card.widget; }
    InlineGroupEditorRow *groupCard() const;
    InlineActionEditorRow *actionCard() const;
    EditorFooterActions *footer() const { return m_footer; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void done(int result) override;

private:
    /// The global triggers keep quiet while the keys go to the sheet.
    void syncEngineSuspension();
    /// Shown, with the keyboard at the sheet, at a window it opened, or at the window it opened from.
    bool hasTheKeyboard() const;
    enum class Kind { none, group, action };
    void rebuildCard(Kind kind);
    void rebuildFooter();
    InlineShortcutRecorder *triggerRecorder() const;
    /// A key cap is drawn only while its key does what the button does: the status button's [T]
    /// not while the card's field or recorder takes the letters, Close's and submit's not while
    /// the recorder listens.
    void syncKeyCaps();
    void placeFooter();

    ConfigListModel &m_model;
    ConfigManager &m_configManager;
    EditorEnvironment m_environment;
    bool m_isSuspendingEngine = false;
    std::function<PluginRegistry()> m_plugins;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_footerBar = nullptr;
    QPointer<EditorFooterActions> m_footer;
    EditorSheetCard m_card;
    Kind m_kind = Kind::none;
    QUuid m_draftID;
    /// What the footer was built with; a change rebuilds it.
    QStringList m_footerKey;
    bool m_isClosingFromModel = false;
    /// Keeps the focused control clear of the footer; cut first thing when the sheet goes.
    QMetaObject::Connection m_focusWatch;
};

} // namespace pellix
