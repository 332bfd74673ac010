/*
 * Records the keys a user types as a list of tokens and hands the result to a completion callback.
 * Tokens come from the keyboard monitor or from local monitors of the application's own windows;
 * both paths meet in `handleToken`, which extends the list, shortens it or ends the recording.
 * Ending goes through `stop`, which releases the monitors and clears the list, so the result is
 * copied beforehand. A shared pointer to the active recorder lets a starting one stop its
 * predecessor.
 */
#include "engine/KeyRecordingHandler.h"

#include "core/QtMainExecutor.h"
#include "engine/KeyboardMonitorFactory.h"
#include "engine/KeyboardTapThreshold.h"

using namespace Qt::StringLiterals;

namespace pellix {

QPointer<KeyRecordingHandler> KeyRecordingHandler::s_activeRecorder;

namespace {

// The quiet time that ends a recording in Timeout mode; every appended key starts it anew.
constexpr double kTimeoutModeSilence = 1.0;

} // namespace

// Each environment member left empty falls back to the shared or default implementation.
KeyRecordingHandler::KeyRecordingHandler(CompletionMode completionMode, std::optional<int> maximumTokenCount,
    TokensCallback onCompletion, TokensCallback onUpdate, Validator validator, KeyRecordingEnvironment environment,
    QObject *parent)
    : QObject(parent)
    , m_completionMode(completionMode)
    , m_maximumTokenCount(maximumTokenCount)
    , m_tokenStream(environment.clock ? *environment.clock : SteadyClock::shared(),
          environment.tapThreshold ? std::move(environment.tapThreshold) : defaultKeyboardTapThresholdReader())
    , m_onCompletion(std::move(onCompletion))
    , m_onUpdate(std::move(onUpdate))
    , m_validator(std::move(validator))
    , m_monitorFactory(environment.monitorFactory ? std::move(environment.monitorFactory)
                                                  : std::make_shared<KeyboardMonitorFactory>())
    , m_localMonitoring(environment.localMonitoring ? *environment.localMonitoring : LocalKeyMonitoring::shared())
    , m_executor(environment.executor ? *environment.executor : QtMainExecutor::shared())
{ }

// Releases everything directly instead of through `stop()`, so neither signals nor the update
// callback fire during destruction.
KeyRecordingHandler::~KeyRecordingHandler()
{
    // A recorder that vanished with its tap still installed would swallow every key of the session.
    if (m_keyboardMonitor)
        m_keyboardMonitor->stop();
    m_keyboardMonitor.reset();
    m_monitorRunning = false;
    if (m_eventMonitor != 0) {
        m_localMonitoring.removeLocalMonitor(m_eventMonitor);
        m_eventMonitor = 0;
    }
    if (m_missedKeysMonitor != 0) {
        m_localMonitoring.removeLocalMonitor(m_missedKeysMonitor);
        m_missedKeysMonitor = 0;
    }
    m_sequenceTimer.cancel();
    if (s_activeRecorder == this)
        s_activeRecorder = nullptr;
}

KeyRecordingHandler *KeyRecordingHandler::activeRecorder()
{
    return s_activeRecorder.data();
}

void KeyRecordingHandler::start(const QStringList &initialTokens)
{
    if (KeyRecordingHandler *other = s_activeRecorder.data(); other && other != this) {
        // The displaced recorder gets an empty update but no completion call.
        other->stop();
        if (s_activeRecorder == other)
            s_activeRecorder = nullptr;
    }
    // This also clears `s_activeRecorder` when it points here, so the assignment has to follow it.
    stop();
    s_activeRecorder = this;

    setTokens(initialTokens);
    // With initial tokens the next key extends them: {a} and then b gives {a, b}. No silence timer
    // runs until a key arrives.
    setState(initialTokens.isEmpty() ? RecordingState::WaitingForFirstKey : RecordingState::Recording);
    notifyUpdate();

    // A monitor from an earlier recording is stopped but kept, so it is restarted here rather than
    // made again. If it fails to start, the local monitor below takes over.
    if (m_keyboardMonitor) {
        if (m_keyboardMonitor->start()) {
            holdKeyboard();
            return;
        }
    } else {
        QPointer<KeyRecordingHandler> weak(this);
        auto monitor = m_monitorFactory->makeMonitor([weak](const QString &token) {
            if (weak)
                weak->handleToken(token);
            return true;
        });
        // Only a monitor that started is kept; after a failure the next `start()` makes a new one.
        if (monitor->start()) {
            m_keyboardMonitor = std::move(monitor);
            holdKeyboard();
            return;
        }
    }

    QPointer<KeyRecordingHandler> weak(this);
    m_eventMonitor = m_localMonitoring.addLocalMonitor([weak](const KeyEventInfo &event) {
        if (!weak)
            return KeyEventDecision::Pass;
        return weak->handleLocalEvent(event);
    });
}

void KeyRecordingHandler::holdKeyboard()
{
    m_monitorRunning = true;
    // Every key of a recording is withheld from the applications. A tap that sees keys only after
    // the applications did (X11) can withhold them only inside a suppression window.
    m_keyboardMonitor->suppress(std::nullopt);
    // The tap takes the keyboard a moment after it starts (X11: a grab taken by another process),
    // and the monitor counts a key that an application got before that as no step. Keys typed
    // right behind the one that started the recording land in this application's own windows
    // meanwhile: they are recorded from there, in the order typed, and the windows never get them.
    if (m_missedKeysMonitor == 0) {
        QPointer<KeyRecordingHandler> weak(this);
        m_missedKeysMonitor = m_localMonitoring.addLocalMonitor([weak](const KeyEventInfo &event) {
            if (!weak)
                return KeyEventDecision::Pass;
            return weak->handleLocalEvent(event);
        });
    }
}

// Matching ignores case and surrounding space, so " A " records "a". The bare editing keys steer
// the recording and therefore can't be recorded themselves.
bool KeyRecordingHandler::handleToken(const QString &token)
{
    const QString t = token.trimmed().toLower();
    if (t.isEmpty())
        return true;
    if (t == u"escape"_s)
        cancel();
    else if (t == u"return"_s || t == u"enter"_s)
        finish();
    else if (t == u"delete"_s || t == u"forwarddelete"_s)
        removeLast();
    else
        append(t);
    // Touches no member, since the completion callback may have destroyed this recorder by now.
    return true;
}

// Events that yield no token are dropped as well, so the windows see nothing of a recording.
KeyEventDecision KeyRecordingHandler::handleLocalEvent(const KeyEventInfo &event)
{
    if (const auto token = m_tokenStream.process(event)) {
        const QPointer<KeyRecordingHandler> alive(this);
        handleToken(*token);
        if (!alive)
            return KeyEventDecision::Drop;
    }
    return KeyEventDecision::Drop;
}

void KeyRecordingHandler::append(const QString &token)
{
    if (m_state == RecordingState::WaitingForFirstKey) {
        setState(RecordingState::Recording);
        setTokens({ token });
    } else if (m_state == RecordingState::Recording) {
        QStringList tokens = m_tokens;
        tokens.append(token);
        setTokens(tokens);
    }
    // Runs before the limit check, so the observer sees the last token before the list is cleared.
    notifyUpdate();
    // With a limit of 2, the second key finishes at once, without Return or the timer. Nothing may
    // follow `finish()` here, as its callback may destroy the recorder.
    if (m_maximumTokenCount && m_tokens.size() >= *m_maximumTokenCount) {
        finish();
        return;
    }
    restartTimer();
}

void KeyRecordingHandler::restartTimer()
{
    if (m_completionMode != CompletionMode::Timeout)
        return;
    // Only the countdown of the latest key may finish the recording.
    m_sequenceTimer.cancel();
    QPointer<KeyRecordingHandler> weak(this);
    m_sequenceTimer = m_executor.postAfter(kTimeoutModeSilence, [weak] {
        if (weak)
            weak->finish();
    });
}

void KeyRecordingHandler::removeLast()
{
    if (m_tokens.isEmpty())
        return;
    QStringList tokens = m_tokens;
    tokens.removeLast();
    setTokens(tokens);
    // From {a, b} one removal leaves {a} and keeps recording; the next leaves nothing and waits
    // for a first key again.
    setState(tokens.isEmpty() ? RecordingState::WaitingForFirstKey : RecordingState::Recording);
    notifyUpdate();
    if (tokens.isEmpty()) {
        // An emptied recording waits without limit; a running timer would complete it with no
        // tokens.
        m_sequenceTimer.cancel();
        m_sequenceTimer = {};
    } else {
        restartTimer();
    }
}

// An empty or rejected sequence is reported as an empty list, the same answer `cancel()` gives.
// Without a validator any non-empty sequence is accepted.
void KeyRecordingHandler::finish()
{
    // Copied first because `stop()` clears the tokens.
    const QStringList result = m_tokens;
    const bool accepted = !result.isEmpty() && (!m_validator || m_validator(result));
    stop();
    // Copied: the completion may destroy this recorder.
    const TokensCallback onCompletion = m_onCompletion;
    if (onCompletion)
        onCompletion(accepted ? result : QStringList());
}

void KeyRecordingHandler::cancel()
{
    stop();
    if (s_activeRecorder == this)
        s_activeRecorder = nullptr;
    const TokensCallback onCompletion = m_onCompletion;
    if (onCompletion)
        onCompletion({});
}

// Ends the recording without calling the completion; `finish()` and `cancel()` do that afterwards.
// The update callback runs even if nothing was being recorded.
void KeyRecordingHandler::stop()
{
    removeMonitors();
    m_sequenceTimer.cancel();
    m_sequenceTimer = {};
    // Keeps a modifier held at the end from carrying over into the next recording.
    m_tokenStream.clearActiveModifierStates();
    setState(RecordingState::Idle);
    setTokens({});
    notifyUpdate();
}

// The keyboard monitor object survives for reuse by `start()`. Zeroed registrations make a
// repeated call harmless.
void KeyRecordingHandler::removeMonitors()
{
    if (m_keyboardMonitor)
        m_keyboardMonitor->stop();
    m_monitorRunning = false;
    if (m_eventMonitor != 0) {
        m_localMonitoring.removeLocalMonitor(m_eventMonitor);
        m_eventMonitor = 0;
    }
    if (m_missedKeysMonitor != 0) {
        m_localMonitoring.removeLocalMonitor(m_missedKeysMonitor);
        m_missedKeysMonitor = 0;
    }
    if (s_activeRecorder == this)
        s_activeRecorder = nullptr;
}

// False while idle and while the local fallback does the recording.
bool KeyRecordingHandler::isUsingGlobalMonitor() const
{
    return m_monitorRunning;
}

void KeyRecordingHandler::setState(RecordingState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void KeyRecordingHandler::setTokens(const QStringList &tokens)
{
    if (m_tokens == tokens)
        return;
    // Stored before the signal, so slots that read the recorder find the new list.
    m_tokens = tokens;
    Q_EMIT tokensChanged(m_tokens);
}

// Unlike the signals, this reports even when the list hasn't changed.
void KeyRecordingHandler::notifyUpdate()
{
    if (m_onUpdate)
        m_onUpdate(m_tokens);
}

} // namespace pellix
