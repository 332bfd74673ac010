#pragma once

#include "config/KeyboardTokenStream.h"
#include "core/Clock.h"
#include "core/Executor.h"
#include "engine/KeyboardMonitorCreating.h"
#include "engine/LocalKeyMonitoring.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// What a recorder talks to; the defaults are the live ones.
struct KeyRecordingEnvironment
{
    /// Null: a `KeyboardMonitorFactory` with the live tap factory.
    std::shared_ptr<KeyboardMonitorCreating> monitorFactory;
    /// Null: `LocalKeyMonitoring::shared()`.
    LocalKeyMonitoring *localMonitoring = nullptr;
    /// Null: `QtMainExecutor::shared()`.
    MainExecutor *executor = nullptr;
    /// Null: `SteadyClock::shared()`; the clock of the local path's token stream.
    const Clock *clock = nullptr;
    /// Empty: the user's tap threshold.
    KeyboardTokenStream::TapThresholdReader tapThreshold;
};

/// Records a key sequence from the keyboard as key tokens, through a global monitor of its own
/// (so the keys reach no application) or, when no tap can be made, through a local monitor of
/// the application's windows. Beside a global monitor it records, and swallows, the keys that
/// reach the application's windows all the same (typed before the tap took the keyboard). At most
/// one recorder records at a time.
///
/// State machine (`RecordingState`):
/// - Idle -> WaitingForFirstKey: `start` without tokens.
/// - Idle -> Recording: `start` with initial tokens.
/// - WaitingForFirstKey -> Recording: a token is appended.
/// - Recording -> WaitingForFirstKey: `removeLast` removes the last token.
/// - any -> Idle: `stop`, `cancel` (Escape), `finish` (Return/Enter, the maximum count, 1.0 s of
///   silence in timeout mode), or another recorder starting.
class KeyRecordingHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(RecordingState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QStringList tokens READ tokens NOTIFY tokensChanged)

public:
    enum class RecordingState { Idle, WaitingForFirstKey, Recording };
    Q_ENUM(RecordingState)

    enum class CompletionMode {
        /// The recording ends 1.0 s after the last key.
        Timeout,
        /// It ends only on Return or Enter, the maximum count, or when cancelled.
        Manual,
    };

    using TokensCallback = std::function<void(const QStringList &tokens)>;
    using Validator = std::function<bool(const QStringList &tokens)>;

    explicit KeyRecordingHandler(CompletionMode completionMode, std::optional<int> maximumTokenCount = std::nullopt,
        TokensCallback onCompletion = {}, TokensCallback onUpdate = {}, Validator validator = {},
        KeyRecordingEnvironment environment = {}, QObject *parent = nullptr);
    /// Stops and drops the monitors and the timer without calling `onUpdate` or `onCompletion`.
    ~KeyRecordingHandler() override;

    RecordingState state() const { return m_state; }
    QStringList tokens() const { return m_tokens; }
    CompletionMode completionMode() const { return m_completionMode; }
    std::optional<int> maximumTokenCount() const { return m_maximumTokenCount; }

    void setOnCompletion(TokensCallback callback) { m_onCompletion = std::move(callback); }
    void setOnUpdate(TokensCallback callback) { m_onUpdate = std::move(callback); }
    void setValidator(Validator validator) { m_validator = std::move(validator); }

    /// The recorder that records right now, or null.
    static KeyRecordingHandler *activeRecorder();

    /// Begins a recording, optionally continuing from existing tokens; stops another active recorder.
    virtual void start(const QStringList &initialTokens = {});
    virtual void removeLast();
    /// Ends the recording without a result: `onUpdate` gets an empty list, `onCompletion` nothing.
    virtual void stop();
    /// `stop`, then `onCompletion` with an empty list (Escape).
    void cancel();
    /// Ends the recording with its result (an empty list when empty or rejected by the validator).
    virtual void finish();

    /// The handler of the global monitor; always true, so every token the monitor sees is dropped.
    virtual bool handleToken(const QString &token);
    /// The handler of the local fallback monitor: swallows every key-down and modifier change.
    KeyEventDecision handleLocalEvent(const KeyEventInfo &event);

    /// True while the global monitor records (false: the local fallback, or idle).
    bool isUsingGlobalMonitor() const;
    bool isUsingLocalMonitor() const { return m_eventMonitor != 0; }

Q_SIGNALS:
    void stateChanged(pellix::KeyRecordingHandler::RecordingState state);
    void tokensChanged(const QStringList &tokens);

protected:
    virtual void removeMonitors();
    virtual void append(const QString &token);
    virtual void restartTimer();

private:
    void setState(RecordingState state);
    void setTokens(const QStringList &tokens);
    void notifyUpdate();
    void holdKeyboard();

    RecordingState m_state = RecordingState::Idle;
    QStringList m_tokens;
    CompletionMode m_completionMode;
    std::optional<int> m_maximumTokenCount;
    LocalKeyMonitoring::Registration m_eventMonitor = 0;
    /// Beside the global monitor: the keys that reach the application's own windows all the same.
    LocalKeyMonitoring::Registration m_missedKeysMonitor = 0;
    std::unique_ptr<KeyboardMonitoring> m_keyboardMonitor;
    TimerHandle m_sequenceTimer;
    KeyboardTokenStream m_tokenStream;
    TokensCallback m_onCompletion;
    TokensCallback m_onUpdate;
    Validator m_validator;

    std::shared_ptr<KeyboardMonitorCreating> m_monitorFactory;
    LocalKeyMonitoring &m_localMonitoring;
    MainExecutor &m_executor;
    bool m_monitorRunning = false;

    static QPointer<KeyRecordingHandler> s_activeRecorder;
};

} // namespace pellix
