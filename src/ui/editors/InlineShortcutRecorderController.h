#pragma once

#include "engine/EngineSuspending.h"
#include "engine/KeyRecordingHandler.h"
#include "navigation/KeyHolds.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// The behaviour of the trigger field of the inline editors: shows a bound trigger and records a
/// new one from the keyboard in manual completion mode, writing every intermediate state back to
/// the binding, and on completion keeps the recorded tokens or restores the keys from before.
/// While it records it suspends the trigger engine with its own reason.
///
/// State machine:
/// - Idle -> Recording: `startRecording` (click, hint action, or the automatic start on the first
///   `handleShown`); the keys of that moment become `previousKeys` and the reason is added.
/// - Recording -> Recording: `startRecording` again; the recording starts over from the initial
///   tokens, `previousKeys` and the reason stay.
/// - Recording -> Idle: a completion (confirm, Return, Escape, discard), with the recorded tokens
///   or, when none, `previousKeys`; the reason is removed. Another recorder taking over the
///   keyboard completes the recording with `previousKeys`. Destruction restores `previousKeys`
///   without a completion.
/// Updates reported by the handler write the keys only while this recording is under way, so a
/// handler stopped later by another recorder cannot empty a trigger recorded before.
class InlineShortcutRecorderController : public QObject
{
    Q_OBJECT

public:
    /// A two-way binding to the trigger being edited.
    struct KeysBinding
    {
        std::function<QStringList()> get;
        std::function<void(const QStringList &)> set;
    };

    struct Dependencies
    {
        EngineSuspending *engine = nullptr;
        MainExecutor *executor = nullptr;
        /// Null: a live handler. The handler is made once and kept for the controller's life.
        std::function<std::unique_ptr<KeyRecordingHandler>()> makeHandler;
        /// Keeps the keys typed right behind the recording's last one back until the recorded
        /// trigger is in; null: none kept.
        std::function<KeyHold()> holdKeys;
    };

    struct Options
    {
        QStringList initialTokensOnRecord;
        bool autoStart = false;
        std::optional<QString> hintID;
        /// Identifies this recorder; the embedding view passes a fresh UUID text.
        QString inputID;
        std::function<void(bool recording)> onRecordingChange;
    };

    InlineShortcutRecorderController(KeysBinding keys, Options options, Dependencies dependencies,
        QObject *parent = nullptr);
    /// Removal: a recording under way ends, its reason is released and the keys from before it
    /// come back.
    ~InlineShortcutRecorderController() override;

    bool isRecording() const { return m_isRecording; }
    const QStringList &previousKeys() const { return m_previousKeys; }
    bool hasAutoStarted() const { return m_hasAutoStarted; }
    const QString &inputID() const { return m_options.inputID; }
    QString suspensionReason() const;
    QString effectiveHintID() const;
    /// "Recording Shortcut" while recording, else "Click to edit".
    QString hintTitle() const;
    /// The handler's tokens while recording, else the bound keys.
    QStringList displayedTokens() const;
    /// Shown instead of chips when there are no tokens: "Listening..." or "Click to edit".
    QString placeholderText() const;
    /// The confirm button needs a token to confirm.
    bool canConfirm() const { return m_isRecording && !displayedTokens().isEmpty(); }
    KeyRecordingHandler *handler() const { return m_handler.get(); }

    void startRecording();
    /// The confirm button: ends the recording with what it holds.
    void confirmRecording();
    /// The discard button: ends the recording and restores the keys from before.
    void discardRecording();
    /// The view is shown: the automatic start happens here, once per controller.
    void handleShown();

Q_SIGNALS:
    /// After any change of what the chip shows or of `isRecording`.
    void changed();

private:
    void completeRecording(const QStringList &tokens);
    void handleHandlerIdle();

    KeysBinding m_keys;
    Options m_options;
    Dependencies m_deps;
    std::unique_ptr<KeyRecordingHandler> m_handler;
    bool m_isRecording = false;
    QStringList m_previousKeys;
    bool m_hasAutoStarted = false;
    /// Counts recordings (restarts included); queued callbacks of an older one do nothing.
    quint64 m_generation = 0;
    /// A completion of the current recording has been reported and is on its way to the main queue.
    bool m_completionReported = false;
};

} // namespace pellix
