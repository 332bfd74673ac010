/*
 * Runs one shortcut recording at a time and keeps the editing flag, the engine's suspension and
 * the recorder in step. A click or the hint action enters `startEditing`, which suspends the
 * engine, installs the completion callback and starts the recorder. The recorder's change to idle
 * leads back through `stopEditing`, which lifts the suspension. The keys themselves live outside,
 * behind the reader and writer functions.
 */
#include "ui/editors/forms/ShortcutInputController.h"

#include "engine/EngineSuspending.h"

#include <QCoreApplication>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace pellix {

ShortcutInputController::ShortcutInputController(ShortcutInputOptions options, KeysReader readKeys,
    KeysWriter writeKeys, EngineSuspending *engine, KeyRecordingEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_readKeys(std::move(readKeys))
    , m_writeKeys(std::move(writeKeys))
    , m_engine(engine)
    , m_inputID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    m_handler = std::make_unique<KeyRecordingHandler>(KeyRecordingHandler::CompletionMode::Timeout,
        m_options.maximumTokenCount, KeyRecordingHandler::TokensCallback {}, KeyRecordingHandler::TokensCallback {},
        m_options.validator, std::move(environment));
    // This is the regular way out of editing. The restart flag keeps `startEditing` from being
    // undone by an idle state that the recorder reports inside `start`.
    connect(m_handler.get(), &KeyRecordingHandler::stateChanged, this,
        [this](KeyRecordingHandler::RecordingState state) {
            if (state == KeyRecordingHandler::RecordingState::Idle && m_isEditing && !m_isRestarting)
                stopEditing();
        });
    connect(m_handler.get(), &KeyRecordingHandler::tokensChanged, this, &ShortcutInputController::displayChanged);
}

ShortcutInputController::~ShortcutInputController()
{
    if (m_isEditing) {
        // The direct `stopEditing` below ends the suspension without relying on the recorder to
        // report idle; if it did, `setEditing` ignores the repeat.
        m_handler->stop();
        stopEditing();
    }
}

QString ShortcutInputController::suspensionReason() const
{
    // Built from an id that stays fixed for the controller's lifetime, so the reason removed is
    // the one that was added.
    return u"ShortcutInput-"_s + m_inputID;
}

QString ShortcutInputController::effectiveHintID() const
{
    return m_options.hintID.value_or(u"shortcutinput."_s + m_inputID);
}

QString ShortcutInputController::effectiveHintTitle() const
{
    if (m_options.hintTitle)
        return *m_options.hintTitle;
    return m_isEditing ? QCoreApplication::translate("ShortcutInput", "Recording Shortcut") : m_options.emptyLabel;
}

void ShortcutInputController::click()
{
    if (!m_isEditing)
        startEditing();
}

void ShortcutInputController::startEditing()
{
    setEditing(true);
    if (m_engine)
        m_engine->addSuspensionReason(suspensionReason());
    m_handler->setOnCompletion([this](const QStringList &tokens) {
        // An empty result leaves the stored keys as they are.
        if (tokens.isEmpty())
            return;
        m_writeKeys(tokens);
        Q_EMIT displayChanged();
    });
    // Idle reports are ignored during `start`, which is why the recorder's state is checked again
    // afterwards.
    m_isRestarting = true;
    m_handler->start({});
    m_isRestarting = false;
    // A recorder that could not start at all is idle again already.
    if (m_handler->state() == KeyRecordingHandler::RecordingState::Idle)
        stopEditing();
}

void ShortcutInputController::stopEditing()
{
    setEditing(false);
    if (m_engine)
        m_engine->removeSuspensionReason(suspensionReason());
}

void ShortcutInputController::setEditing(bool editing)
{
    if (m_isEditing == editing)
        return;
    // The flag changes before the signals go out, so a slot that asks for the hint title already
    // gets the new one.
    m_isEditing = editing;
    Q_EMIT isEditingChanged(editing);
    Q_EMIT displayChanged();
}

} // namespace pellix
