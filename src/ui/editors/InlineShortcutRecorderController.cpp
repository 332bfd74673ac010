#include "ui/editors/InlineShortcutRecorderController.h"

#include "core/QtMainExecutor.h"

#include <QCoreApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace pellix {

InlineShortcutRecorderController::InlineShortcutRecorderController(
    KeysBinding keys, Options options, Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_keys(std::move(keys))
    , m_options(std::move(options))
    , m_deps(std::move(dependencies))
{
    if (!m_deps.executor)
        m_deps.executor = &QtMainExecutor::shared();
    if (m_deps.makeHandler) {
        m_handler = m_deps.makeHandler();
    } else {
        KeyRecordingEnvironment environment;
        environment.executor = m_deps.executor;
        m_handler = std::make_unique<KeyRecordingHandler>(KeyRecordingHandler::CompletionMode::Manual, std::nullopt,
            KeyRecordingHandler::TokensCallback {}, KeyRecordingHandler::TokensCallback {},
            KeyRecordingHandler::Validator {}, std::move(environment));
    }
    connect(m_handler.get(), &KeyRecordingHandler::stateChanged, this,
        [this](KeyRecordingHandler::RecordingState state) {
            if (state == KeyRecordingHandler::RecordingState::Idle && m_isRecording)
                handleHandlerIdle();
        });
    connect(m_handler.get(), &KeyRecordingHandler::tokensChanged, this, &InlineShortcutRecorderController::changed);
}

InlineShortcutRecorderController::~InlineShortcutRecorderController()
{
    // The view that listens may be half torn down already.
    QObject::disconnect(m_handler.get(), nullptr, this, nullptr);
    blockSignals(true);
    if (!m_isRecording)
        return;
    m_isRecording = false;
    // The handler's stop reports an empty list and no completion; without the restore a recorder
    // that leaves while its card stays open would leave the trigger empty.
    m_handler->stop();
    if (m_keys.set)
        m_keys.set(m_previousKeys);
    if (m_options.onRecordingChange)
        m_options.onRecordingChange(false);
    if (m_deps.engine)
        m_deps.engine->removeSuspensionReason(suspensionReason());
}

QString InlineShortcutRecorderController::suspensionReason() const
{
    return u"InlineShortcutRecorder-"_s + m_options.inputID;
}

QString InlineShortcutRecorderController::effectiveHintID() const
{
    return m_options.hintID.value_or(u"shortcutinput."_s + m_options.inputID);
}

QString InlineShortcutRecorderController::hintTitle() const
{
    return m_isRecording ? QCoreApplication::translate("InlineShortcutRecorder", "Recording Shortcut")
                         : QCoreApplication::translate("InlineShortcutRecorder", "Click to edit");
}

QStringList InlineShortcutRecorderController::displayedTokens() const
{
    if (m_isRecording)
        return m_handler->tokens();
    return m_keys.get ? m_keys.get() : QStringList();
}

QString InlineShortcutRecorderController::placeholderText() const
{
    return m_isRecording ? QCoreApplication::translate("InlineShortcutRecorder", "Listening...")
                         : QCoreApplication::translate("InlineShortcutRecorder", "Click to edit");
}

void InlineShortcutRecorderController::startRecording()
{
    if (!m_isRecording) {
        m_previousKeys = m_keys.get ? m_keys.get() : QStringList();
        if (m_deps.engine)
            m_deps.engine->addSuspensionReason(suspensionReason());
    }
    m_isRecording = true;
    if (m_options.onRecordingChange)
        m_options.onRecordingChange(true);

    const quint64 generation = ++m_generation;
    m_completionReported = false;
    const QPointer<InlineShortcutRecorderController> weak(this);
    MainExecutor *executor = m_deps.executor;
    m_handler->setOnUpdate([weak, generation, executor](const QStringList &tokens) {
        executor->post([weak, generation, tokens] {
            if (!weak || !weak->m_isRecording || weak->m_generation != generation)
                return;
            if (weak->m_keys.set)
                weak->m_keys.set(tokens);
            Q_EMIT weak->changed();
        });
    });
    m_handler->setOnCompletion([weak, generation, executor](const QStringList &tokens) {
        // Marked at once, before the hop, so the idle check queued by the same stop knows that a
        // completion follows.
        if (weak && weak->m_generation == generation)
            weak->m_completionReported = true;
        // Until the hop has run the card still shows a recording, and keys typed right behind the
        // last one would go to it rather than where the card sends them afterwards.
        const KeyHold hold = weak && weak->m_deps.holdKeys ? weak->m_deps.holdKeys() : KeyHold();
        executor->post([weak, generation, tokens, hold] {
            KeyHold ending = hold;
            if (weak && weak->m_isRecording && weak->m_generation == generation)
                weak->completeRecording(tokens);
            ending.release();
        });
    });
    m_handler->start(m_options.initialTokensOnRecord);
    Q_EMIT changed();
}

void InlineShortcutRecorderController::confirmRecording()
{
    m_handler->finish();
}

void InlineShortcutRecorderController::discardRecording()
{
    // Stop, release the active recorder and complete with nothing, so the previous keys return.
    m_handler->cancel();
}

void InlineShortcutRecorderController::handleShown()
{
    if (!m_options.autoStart || m_hasAutoStarted)
        return;
    m_hasAutoStarted = true;
    startRecording();
}

void InlineShortcutRecorderController::handleHandlerIdle()
{
    // The handler went idle. When no completion follows, another recorder took the keyboard; the
    // check runs after every callback of the same stop has been queued.
    const quint64 generation = m_generation;
    const QPointer<InlineShortcutRecorderController> weak(this);
    m_deps.executor->post([weak, generation] {
        if (!weak || !weak->m_isRecording || weak->m_generation != generation || weak->m_completionReported)
            return;
        if (weak->m_handler->state() != KeyRecordingHandler::RecordingState::Idle)
            return;
        weak->completeRecording({});
    });
}

void InlineShortcutRecorderController::completeRecording(const QStringList &tokens)
{
    m_isRecording = false;
    if (KeyRecordingHandler::activeRecorder() == m_handler.get())
        m_handler->stop();
    m_completionReported = false;
    if (m_keys.set)
        m_keys.set(tokens.isEmpty() ? m_previousKeys : tokens);
    if (m_options.onRecordingChange)
        m_options.onRecordingChange(false);
    if (m_deps.engine)
        m_deps.engine->removeSuspensionReason(suspensionReason());
    Q_EMIT changed();
}

} // namespace pellix
