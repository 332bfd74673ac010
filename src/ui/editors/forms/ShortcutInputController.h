#pragma once

#include "engine/KeyRecordingHandler.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

class EngineSuspending;

struct ShortcutInputOptions
{
    /// The recording ends as soon as this many tokens are in; without it, 1.0 s after the last key.
    std::optional<int> maximumTokenCount;
    /// Shown while there are no keys and nothing is recorded; also the idle hint title.
    QString emptyLabel;
    /// A recording it rejects ends without changing the keys.
    KeyRecordingHandler::Validator validator;
    std::optional<QString> hintID;
    /// A fixed hint title; none: "Recording Shortcut" while editing, the empty label when idle.
    std::optional<QString> hintTitle;
};

/// The behaviour of a click-to-record shortcut field: a timeout-mode recorder of its own that
/// writes the keys once, when a recording completes with tokens the validator accepts; the trigger
/// engine stays suspended while it listens.
///
/// State machine:
///   Idle    -> Editing  `click` or `startEditing` (suspension reason added, recorder started)
///   Editing -> Editing  `startEditing` (the hint action) starts over from no tokens; `click` does nothing
///   Editing -> Idle     the recorder goes idle for any reason: count reached, 1.0 s of silence,
///                       Return/Enter, Escape, a rejected recording, another recorder starting,
///                       or this controller being destroyed (reason removed)
class ShortcutInputController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY isEditingChanged)

public:
    using KeysReader = std::function<QStringList()>;
    using KeysWriter = std::function<void(const QStringList &keys)>;

    /// `engine` is not owned and must outlive the controller.
    ShortcutInputController(ShortcutInputOptions options, KeysReader readKeys, KeysWriter writeKeys,
        EngineSuspending *engine, KeyRecordingEnvironment environment = {}, QObject *parent = nullptr);
    ~ShortcutInputController() override;

    bool isEditing() const { return m_isEditing; }
    const QString &inputID() const { return m_inputID; }
    /// "ShortcutInput-" followed by the input id.
    QString suspensionReason() const;
    /// The given hint id, else "shortcutinput." followed by the input id.
    QString effectiveHintID() const;
    QString effectiveHintTitle() const;
    const QString &emptyLabel() const { return m_options.emptyLabel; }
    QStringList keys() const { return m_readKeys(); }
    /// The tokens recorded so far while editing.
    QStringList recordingTokens() const { return m_handler->tokens(); }
    KeyRecordingHandler &handler() { return *m_handler; }

    /// A click on the field: starts listening unless it already does.
    void click();
    /// The hint action: starts listening, or starts over from no tokens while listening.
    void startEditing();

Q_SIGNALS:
    void isEditingChanged(bool editing);
    /// The recorded tokens changed while listening, or the keys were written.
    void displayChanged();

private:
    void stopEditing();
    void setEditing(bool editing);

    ShortcutInputOptions m_options;
    KeysReader m_readKeys;
    KeysWriter m_writeKeys;
    EngineSuspending *m_engine;
    std::unique_ptr<KeyRecordingHandler> m_handler;
    QString m_inputID;
    bool m_isEditing = false;
    /// Set while the recorder restarts: its passing idle state is no end of the editing.
    bool m_isRestarting = false;
};

} // namespace pellix
