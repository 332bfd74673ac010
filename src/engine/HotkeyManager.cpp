#include "engine/HotkeyManager.h"

#include "commands/Command.h"
#include "commands/CommandExecutor.h"
#include "commands/CommandFactory.h"
#include "commands/CommandResultLog.h"
#include "config/ConfigManager.h"
#include "config/HintLabels.h"
#include "config/TimingSettings.h"
#include "config/UserDefaults.h"
#include "core/Clock.h"
#include "core/KeyTrace.h"
#include "core/Log.h"
#include "engine/DebugUIVisibility.h"
#include "engine/KeyboardMonitorCreating.h"
#include "engine/SuggestionOverlayPresenting.h"
#include "windows/PluginDynamicChoiceRegistry.h"

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// A pause lasts 0.1 s (0.8 s in demo mode); a key beyond this many in it ends the pause early
// rather than wait in an ever longer queue.
constexpr qsizetype kMaxKeysDuringFeedback = 32;

QString executedMessage(const QString &name)
{
    return QCoreApplication::translate("HotkeyManager", "Executed: %1").arg(name);
}

std::optional<QString> trimmedNonEmpty(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString normalizedToken(const QString &token)
{
    return token.trimmed().toLower();
}

bool isTransientMessage(const QString &message)
{
    return message.startsWith(u"Executed:"_s) || message.startsWith(u"Launched:"_s);
}

/// A character of a lowercased label that some key token types: the letter and digit keys type
/// themselves and "semicolon" types ";". Every other character (",", ".", "-") has a token name of
/// its own ("comma", "period", "minus") that never matches it.
bool isTypeableLabelCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u';';
}

/// Orders texts by Unicode code points. UTF-16 code units agree with that order except where a
/// surrogate (a character beyond U+FFFF) meets a unit from U+E000 up, so the first differing units
/// are shifted into code-point order before they are compared.
bool isLessByCodePoint(QStringView a, QStringView b)
{
    const auto fixup = [](char16_t unit) -> char32_t {
        if (unit >= 0xE000)
            return char32_t(unit) - 0x800;
        if (unit >= 0xD800)
            return char32_t(unit) + 0x2000;
        return unit;
    };
    const qsizetype length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return fixup(x) < fixup(y);
    }
    return a.size() < b.size();
}

std::optional<QString> stringParameter(const ConfigAction &action, const QString &key)
{
    const auto it = action.params.constFind(key);
    if (it == action.params.constEnd())
        return std::nullopt;
    if (const QString *text = it->stringIf())
        return *text;
    return std::nullopt;
}

} // namespace

CommandMaker makeCommandMaker(CommandExecutor &executor)
{
    return [factory = &executor.factory()](const ConfigItem &item, const QString &configPath,
               const PluginSettings &pluginSettings) { return factory->makeCommand(item, configPath, pluginSettings); };
}

QStringList InteractionState::sequence() const
{
    switch (kind()) {
    case Kind::Capture:
        return std::get<Capture>(m_value).sequence;
    case Kind::DynamicChoice:
        return std::get<DynamicChoiceState>(m_value).baseSequence;
    case Kind::SelectionFeedback:
        return std::get<SelectionFeedback>(m_value).sequence;
    case Kind::ListingChoices:
        return std::get<ListingChoices>(m_value).sequence;
    case Kind::PendingPassthrough:
    case Kind::Idle:
    case Kind::FrozenOverlay:
        break;
    }
    return {};
}

HotkeyManager::HotkeyManager(HotkeyManagerDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_localTokenStream(m_deps.clock, KeyboardTokenStream::userTapThreshold(m_deps.userDefaults))
    , m_hotkeyIndex(QString(QChar(0x1F)))
{
    m_axTrusted = m_deps.accessibilityTrustedProvider ? m_deps.accessibilityTrustedProvider() : false;
}

HotkeyManager::~HotkeyManager()
{
    m_sequenceTimeout.cancel();
    m_overlayTransitionWorkItem.cancel();
    if (m_monitor)
        m_monitor->stop();
    if (m_localMonitors && m_localMonitor)
        m_localMonitors->removeLocalMonitor(*m_localMonitor);
}

// MARK: Published state

HotkeyManager::IndexedItems HotkeyManager::IndexedItems::of(const QList<ConfigItem> &items)
{
    IndexedItems indexed { items, HotkeyLookupIndex(QString(QChar(0x1F))), {} };
    indexed.index.rebuild(indexed.items);
    QSet<QString> seen;
    for (const ConfigItem &item : items) {
        if (!item.isEnabled || item.keys.isEmpty())
            continue;
        const QString first = normalizedToken(item.keys.first());
        if (!seen.contains(first)) {
            seen.insert(first);
            indexed.firstStepTokens.append(first);
        }
    }
    return indexed;
}

void HotkeyManager::setRootItems(const QList<ConfigItem> &items)
{
    IndexedItems indexed = IndexedItems::of(items);
    swapInItems(indexed);
}

void HotkeyManager::swapInItems(IndexedItems &indexed)
{
    std::swap(m_rootItems, indexed.items);
    std::swap(m_hotkeyIndex, indexed.index);
    std::swap(m_firstStepTokens, indexed.firstStepTokens);
    updateInterceptedTokens();
    Q_EMIT rootItemsChanged();
}

void HotkeyManager::subscribeToConfiguration(ConfigManager &configManager)
{
    QPointer<HotkeyManager> weak(this);
    MainExecutor *main = &m_deps.mainExecutor;
    main->post([weak, items = configManager.rootItems()] {
        if (weak)
            weak->setRootItems(items);
    });
    const std::shared_ptr<SerialExecutor> queue = configManager.loadQueue();
    if (!queue) {
        connect(&configManager, &ConfigManager::rootItemsChanged, this, [weak, main](const QList<ConfigItem> &items) {
            main->post([weak, items] {
                if (weak)
                    weak->setRootItems(items);
            });
        });
        return;
    }
    // Indexing 10,000 items, and freeing the index they replace, held up the main thread for tens
    // of milliseconds at every reload; a key pressed meanwhile is matched against the items before.
    connect(&configManager, &ConfigManager::rootItemsChanged, this, [weak, main, queue](const QList<ConfigItem> &items) {
        queue->post([weak, main, queue, items] {
            auto indexed = std::make_shared<IndexedItems>(IndexedItems::of(items));
            main->post([weak, queue, indexed = std::move(indexed)]() mutable {
                if (weak)
                    weak->swapInItems(*indexed);
                queue->post([replaced = std::move(indexed)] { });
            });
        });
    });
}

void HotkeyManager::setAxTrusted(bool trusted)
{
    if (m_axTrusted == trusted)
        return;
    m_axTrusted = trusted;
    Q_EMIT axTrustedChanged();
}

QStringList HotkeyManager::suspensionReasons() const
{
    QStringList reasons(m_suspensionReasons.begin(), m_suspensionReasons.end());
    reasons.sort();
    return reasons;
}

void HotkeyManager::setCurrentSequence(const QStringList &sequence)
{
    if (m_currentSequence != sequence) {
        m_currentSequence = sequence;
        Q_EMIT currentSequenceChanged();
    }
    // The debug lines show the open sequence.
    updateDebugTokens();
}

void HotkeyManager::setLastPressedKey(const std::optional<QString> &key)
{
    if (m_lastPressedKey == key)
        return;
    m_lastPressedKey = key;
    Q_EMIT lastPressedKeyChanged();
}

void HotkeyManager::setLastTriggerInfo(const std::optional<QString> &message)
{
    if (m_lastTriggerInfo == message)
        return;
    m_lastTriggerInfo = message;
    Q_EMIT lastTriggerInfoChanged();
}

void HotkeyManager::setHintOptions(const QList<SuggestionOptionPresentation> &options)
{
    if (m_hintOptionsWithNames != options) {
        m_hintOptionsWithNames = options;
        Q_EMIT hintOptionsWithNamesChanged();
    }
    QStringList keys;
    keys.reserve(options.size());
    for (const SuggestionOptionPresentation &option : options)
        keys.append(option.key);
    if (m_hintOptions != keys) {
        m_hintOptions = keys;
        Q_EMIT hintOptionsChanged();
    }
}

void HotkeyManager::setInteractionState(InteractionState state)
{
    const bool kindChanged = state.kind() != m_interactionState.kind();
    m_interactionState = std::move(state);
    if (kindChanged || m_interactionState.is(InteractionState::Kind::PendingPassthrough))
        updateInterceptedTokens();
}

// MARK: Suspension

void HotkeyManager::addSuspensionReason(const QString &reason)
{
    if (m_suspensionReasons.contains(reason))
        return;
    m_suspensionReasons.insert(reason);
    if (!m_isSuspended) {
        m_isSuspended = true;
        Q_EMIT isSuspendedChanged();
    }
    reset(true);
}

void HotkeyManager::removeSuspensionReason(const QString &reason)
{
    if (!m_suspensionReasons.remove(reason))
        return;
    const bool suspended = !m_suspensionReasons.isEmpty();
    if (m_isSuspended != suspended) {
        m_isSuspended = suspended;
        Q_EMIT isSuspendedChanged();
    }
    updateDebugTokens();
}

// MARK: Monitoring

void HotkeyManager::startMonitoring()
{
    reset(true);
    if (m_monitor) {
        m_monitor->stop();
        m_monitor.reset();
    }
    QPointer<HotkeyManager> weak(this);
    std::unique_ptr<KeyboardMonitoring> monitor = m_deps.keyboardMonitorFactory.makeMonitor(
        [weak](const QString &token) { return weak ? weak->handleKeyToken(token) : false; });
    monitor->setKeysLetGoHandler([weak] {
        if (weak)
            weak->handleKeysLetGo();
    });
    monitor->setInterceptedTokens(m_interceptedTokens);
    setAxTrusted(m_deps.accessibilityTrustedProvider ? m_deps.accessibilityTrustedProvider() : false);
    m_isGlobalOn = monitor->start();
    if (m_isGlobalOn)
        m_monitor = std::move(monitor);
    else
        monitor->stop();
    updateDebugTokens();
    printLine(u"HotkeyManager: Global monitoring started: "_s + (m_isGlobalOn ? u"true"_s : u"false"_s) + u", AX: "_s
        + (m_axTrusted ? u"true"_s : u"false"_s));
}

void HotkeyManager::stopMonitoring()
{
    reset(true);
    if (m_monitor) {
        m_monitor->stop();
        m_monitor.reset();
    }
    if (m_localMonitors && m_localMonitor) {
        m_localMonitors->removeLocalMonitor(*m_localMonitor);
        m_localMonitor.reset();
    }
    m_allPressedKeys.clear();
    m_isLocalOn = false;
    m_isGlobalOn = false;
    setAxTrusted(m_deps.accessibilityTrustedProvider ? m_deps.accessibilityTrustedProvider() : false);
    updateDebugTokens();
}

void HotkeyManager::installLocalMonitor(LocalKeyMonitoring &localMonitors)
{
    if (m_localMonitor)
        return;
    QPointer<HotkeyManager> weak(this);
    m_localMonitors = &localMonitors;
    m_localMonitor = localMonitors.addLocalMonitor(
        [weak](const KeyEventInfo &event) { return weak ? weak->handleLocalKeyEvent(event) : KeyEventDecision::Pass; });
    m_isLocalOn = true;
    updateDebugTokens();
}

KeyEventDecision HotkeyManager::handleLocalKeyEvent(const KeyEventInfo &event)
{
    if (m_isSuspended || m_isGlobalOn)
        return KeyEventDecision::Pass;
    bool consumed = false;
    if (const std::optional<QString> token = m_localTokenStream.process(event))
        consumed = handleKeyToken(*token);
    if (consumed)
        return KeyEventDecision::Drop;
    switch (m_interactionState.kind()) {
    case InteractionState::Kind::Capture:
    case InteractionState::Kind::DynamicChoice:
    case InteractionState::Kind::SelectionFeedback:
    case InteractionState::Kind::ListingChoices:
        return KeyEventDecision::Drop;
    case InteractionState::Kind::PendingPassthrough:
    case InteractionState::Kind::Idle:
    case InteractionState::Kind::FrozenOverlay:
        break;
    }
    return KeyEventDecision::Pass;
}

void HotkeyManager::updateInterceptedTokens()
{
    QStringList tokens = m_firstStepTokens;
    auto add = [&tokens](const QString &token) {
        if (!tokens.contains(token))
            tokens.append(token);
    };
    switch (m_interactionState.kind()) {
    case InteractionState::Kind::PendingPassthrough: {
        const PendingPassthroughSequence &pending = *m_interactionState.pendingPassthroughIf();
        const QStringList sequence = normalizedTokens(pending.sequence);
        const qsizetype length = sequence.size();
        if (pending.allowsAnyContinuation) {
            for (const ConfigItem &item : std::as_const(m_rootItems)) {
                if (!item.isEnabled || item.keys.size() <= length)
                    continue;
                const QStringList keys = normalizedTokens(item.keys.first(length + 1));
                if (keys.first(length) == sequence)
                    add(keys.at(length));
            }
        } else {
            for (const QStringList &prefix : pending.allowedGroupPrefixes) {
                if (prefix.size() > length && prefix.first(length) == sequence)
                    add(prefix.at(length));
            }
        }
        break;
    }
    case InteractionState::Kind::Capture:
    case InteractionState::Kind::DynamicChoice:
    case InteractionState::Kind::SelectionFeedback:
    case InteractionState::Kind::ListingChoices:
    case InteractionState::Kind::FrozenOverlay:
        // Escape closes these states and must be held back even when no suppression window is open.
        add(u"escape"_s);
        break;
    case InteractionState::Kind::Idle:
        break;
    }
    if (tokens == m_interceptedTokens)
        return;
    m_interceptedTokens = tokens;
    // While a key is handled the states it passes through stay here; the tap hears the outcome.
    if (m_monitor && m_keyHandlingDepth == 0)
        m_monitor->setInterceptedTokens(tokens);
}

// MARK: Debug lines

void HotkeyManager::refreshDebugTokensIfVisible()
{
    if (m_deps.debugUIVisibility.isDebugUIVisible())
        updateDebugTokens();
}

void HotkeyManager::updateDebugTokens()
{
    QStringList lines { statusDescription() };
    if (!m_currentSequence.isEmpty())
        lines.append(
            QCoreApplication::translate("HotkeyManager", "Sequence: %1").arg(m_currentSequence.join(u" → "_s)));
    if (m_lastPressedKey && m_currentSequence.isEmpty())
        lines.append(QCoreApplication::translate("HotkeyManager", "Pressed: %1").arg(*m_lastPressedKey));
    const qsizetype recent = std::min<qsizetype>(3, m_allPressedKeys.size());
    lines.append(m_allPressedKeys.last(recent));
    if (lines == m_debugTokens)
        return;
    m_debugTokens = lines;
    Q_EMIT debugTokensChanged();
}

QString HotkeyManager::statusDescription() const
{
    QString state = u"active"_s;
    if (m_isSuspended) {
        const QString reasons = suspensionReasons().join(u',');
        state = reasons.isEmpty() ? u"SUSPENDED"_s : u"SUSPENDED:"_s + reasons;
    }
    return u"("_s + (m_isLocalOn ? u"local:on"_s : u"local:off"_s) + u", "_s
        + (m_isGlobalOn ? u"global:on"_s : u"global:off"_s) + u") ["_s
        + (m_axTrusted ? u"AX:granted"_s : u"AX:denied"_s) + u"] {"_s + state + u"}"_s;
}

void HotkeyManager::recordPressedKey(const QString &token)
{
    m_allPressedKeys.append(token);
    if (m_allPressedKeys.size() > 10)
        m_allPressedKeys.removeFirst();
}

// MARK: Settings

std::optional<double> HotkeyManager::sequenceStepTimeout() const
{
    return pellix::sequenceStepTimeout(m_deps.userDefaults);
}

double HotkeyManager::modifierSequenceTimeout() const
{
    return modifierSequenceStepTimeout(m_deps.userDefaults);
}

bool HotkeyManager::keepsHintsOpenAfterInvalidInput() const
{
    return pellix::keepsHintsOpenAfterInvalidInput(m_deps.userDefaults);
}

double HotkeyManager::selectionFeedbackDuration() const
{
    return isDemoModeEnabled(m_deps.userDefaults) ? 0.8 : 0.1;
}

// MARK: State machine

bool HotkeyManager::handleKeyToken(const QString &token)
{
    if (token.isEmpty())
        return false;
    // The tap regrabs its keys, with a round trip to the server, for every change of the intercepted
    // tokens, before it answers the key: it is told once, after the key, and not at all when the key
    // ends where it began (a one-chord action opens and closes its capture).
    ++m_keyHandlingDepth;
    const QStringList interceptedBefore = m_interceptedTokens;
    const auto tellTap = qScopeGuard([this, interceptedBefore] {
        if (--m_keyHandlingDepth == 0 && m_monitor && m_interceptedTokens != interceptedBefore)
            m_monitor->setInterceptedTokens(m_interceptedTokens);
    });
    if (m_deps.debugUIVisibility.isDebugUIVisible()) {
        setLastPressedKey(token);
        recordPressedKey(token);
    }
    if (m_isSuspended) {
        refreshDebugTokensIfVisible();
        return false;
    }

    using Kind = InteractionState::Kind;
    while (const InteractionState::SelectionFeedback *feedback = m_interactionState.selectionFeedbackIf()) {
        // While the monitor holds the keys of the pause, one that reaches the engine anyway waits in
        // order for the pause to end, Escape too. Otherwise a key swallowed now could never be given
        // back, so it ends the pause at once and is decided as typed after it; so does a key over
        // the queue's limit (the queue is empty afterwards, so this ends).
        if (m_isHoldingKeys && m_keysDuringFeedback.size() < kMaxKeysDuringFeedback) {
            m_keysDuringFeedback.append(token);
            return true;
        }
        endSelectionFeedback(feedback->id);
    }
    if (m_interactionState.is(Kind::ListingChoices)) {
        // Escape is the way out of a listing that takes long; it gives the choice up at once.
        if (token.toLower() == u"escape"_s) {
            reset(true);
            return true;
        }
        if (m_keysDuringListing.size() < kMaxKeysDuringFeedback) {
            m_keysDuringListing.append(token);
            return true;
        }
        // A listing that has not come in after this many keys is given up; this key is decided anew.
        reset(true);
    }
    const Kind kind = m_interactionState.kind();

    if (token.toLower() == u"escape"_s) {
        const bool swallow = kind == Kind::Capture || kind == Kind::DynamicChoice || kind == Kind::FrozenOverlay;
        if (kind == Kind::Idle) {
            refreshDebugTokensIfVisible();
            return false;
        }
        reset(true);
        return swallow;
    }

    if (kind == Kind::FrozenOverlay) {
        refreshDebugTokensIfVisible();
        return false;
    }
    if (kind == Kind::DynamicChoice)
        return handleDynamicChoiceInput(token);

    const QList<ConfigItem> items = m_rootItems;
    if (kind == Kind::PendingPassthrough) {
        if (const std::optional<bool> handled = handlePendingPassthrough(token, items))
            return *handled;
    }

    if (m_interactionState.is(Kind::Idle)) {
        if (!m_hotkeyIndex.hasSequence(token)) {
            refreshDebugTokensIfVisible();
            return false;
        }
        if (std::optional<PendingPassthroughSequence> pending = passthroughGroups(token, items)) {
            beginPendingPassthrough(std::move(*pending));
            updateDebugTokens();
            return false;
        }
        setCaptureSequence({ token });
        const bool isQuietStep = KeyTokenCodec::isModifierTapToken(token) && m_hotkeyIndex.hasSequence(token);
        if (const std::optional<ConfigItem> item = exactItem(); item && shouldExecuteImmediately(items)) {
            if (!beginDynamicChoice(*item))
                execute(*item);
            return true;
        }
        if (!isQuietStep)
            presentOverlay(makeOverlayState());
        restartSequenceTimer();
        suppressMonitorForCurrentStep();
        return true;
    }

    if (m_interactionState.is(Kind::Capture)) {
        const QStringList sequence = m_interactionState.sequence();
        if (m_hotkeyIndex.accepts(token, sequence)) {
            advanceCapture(token, sequence + QStringList { token }, items);
            return true;
        }
        if (freezeOverlayIfNeeded())
            return false;
        reset(true);
        return true;
    }
    return false;
}

void HotkeyManager::setCaptureSequence(const QStringList &sequence)
{
    setInteractionState(sequence.isEmpty() ? InteractionState::idle() : InteractionState::capture(sequence));
    setCurrentSequence(sequence);
}

void HotkeyManager::advanceCapture(const QString &token, const QStringList &next, const QList<ConfigItem> &items)
{
    keytrace::mark("engine.step");
    setCaptureSequence(next);
    QPointer<HotkeyManager> weak(this);
    auto continuation = [weak, items, next] {
        if (weak)
            weak->continueAfterFeedback(items, next);
    };
    if (!showSelectionFeedback(token, next, continuation)) {
        continueAfterFeedback(items, next);
        return;
    }
    prepareActionDuringPause(items);
}

void HotkeyManager::prepareActionDuringPause(const QList<ConfigItem> &items)
{
    // The pause before the last step's action is time its program can use to start (it gets its
    // request only once the pause is over). On the command queue, ahead of the action.
    const std::optional<ConfigItem> item = exactItem();
    if (!item || !item->action || !shouldExecuteImmediately(items) || !m_deps.commandMaker)
        return;
    const QString configPath = m_deps.configPathProvider ? m_deps.configPathProvider() : QString();
    const PluginSettings pluginSettings
        = m_deps.pluginSettingsProvider ? m_deps.pluginSettingsProvider() : PluginSettings {};
    const std::shared_ptr<const Command> command = m_deps.commandMaker(*item, configPath, pluginSettings);
    if (command)
        m_deps.commandQueue.post([command] { command->prepare(); });
}

void HotkeyManager::continueAfterFeedback(const QList<ConfigItem> &items, const QStringList &sequence)
{
    if (const std::optional<ConfigItem> item = exactItem(); item && shouldExecuteImmediately(items)) {
        if (!beginDynamicChoice(*item))
            execute(*item);
        return;
    }
    setCaptureSequence(sequence);
    presentOverlay(makeOverlayState());
    restartSequenceTimer();
    suppressMonitorForCurrentStep();
}

std::optional<ConfigItem> HotkeyManager::exactItem() const
{
    std::optional<ConfigItem> item = m_hotkeyIndex.exactMatch(m_interactionState.sequence());
    if (item && item->type == ItemType::Action)
        return item;
    return std::nullopt;
}

bool HotkeyManager::shouldExecuteImmediately(const QList<ConfigItem> &items) const
{
    const QStringList lowered = m_interactionState.sequence();
    for (const ConfigItem &item : items) {
        if (!item.isEnabled || item.keys.size() <= lowered.size())
            continue;
        bool extends = true;
        for (qsizetype i = 0; i < lowered.size() && extends; ++i)
            extends = item.keys.at(i).compare(lowered.at(i), Qt::CaseInsensitive) == 0;
        if (extends)
            return false;
    }
    return true;
}

std::optional<PendingPassthroughSequence> HotkeyManager::passthroughGroups(
    const QString &token, const QList<ConfigItem> &items) const
{
    const QString first = normalizedToken(token);
    PendingPassthroughSequence pending;
    for (const ConfigItem &item : items) {
        if (!item.isEnabled || item.type != ItemType::Group || !item.allowsPassthroughPrefix.value_or(false)
            || item.keys.isEmpty())
            continue;
        if (normalizedToken(item.keys.first()) != first)
            continue;
        pending.allowedGroupPrefixes.append(normalizedTokens(item.keys));
    }
    if (pending.allowedGroupPrefixes.isEmpty())
        return std::nullopt;
    pending.sequence = QStringList { token };
    pending.allowsAnyContinuation = std::any_of(pending.allowedGroupPrefixes.cbegin(),
        pending.allowedGroupPrefixes.cend(), [](const QStringList &prefix) { return prefix.size() == 1; });
    return pending;
}

void HotkeyManager::beginPendingPassthrough(PendingPassthroughSequence pending)
{
    setInteractionState(InteractionState::pendingPassthrough(std::move(pending)));
    cancelSequenceTimer();
    QPointer<HotkeyManager> weak(this);
    m_sequenceTimeout = m_deps.mainExecutor.postAfter(modifierSequenceTimeout(), [weak] {
        if (weak)
            weak->reset(true);
    });
}

std::optional<bool> HotkeyManager::handlePendingPassthrough(const QString &token, const QList<ConfigItem> &items)
{
    const PendingPassthroughSequence *pendingIf = m_interactionState.pendingPassthroughIf();
    if (!pendingIf)
        return std::nullopt;
    const PendingPassthroughSequence pending = *pendingIf;
    if (!isAllowedPassthroughContinuation(token, pending)) {
        reset(true);
        return false;
    }
    cancelSequenceTimer();
    setCaptureSequence(pending.sequence);
    advanceCapture(token, pending.sequence + QStringList { token }, items);
    return true;
}

bool HotkeyManager::isAllowedPassthroughContinuation(
    const QString &token, const PendingPassthroughSequence &pending) const
{
    if (pending.allowsAnyContinuation)
        return m_hotkeyIndex.accepts(token, pending.sequence);
    const QStringList candidate = normalizedTokens(pending.sequence + QStringList { token });
    return std::any_of(pending.allowedGroupPrefixes.cbegin(), pending.allowedGroupPrefixes.cend(),
        [&candidate](const QStringList &prefix) {
            return prefix.size() >= candidate.size() && prefix.first(candidate.size()) == candidate;
        });
}

QStringList HotkeyManager::normalizedTokens(const QStringList &tokens)
{
    QStringList normalized;
    normalized.reserve(tokens.size());
    for (const QString &token : tokens)
        normalized.append(normalizedToken(token));
    return normalized;
}

std::optional<double> HotkeyManager::currentStepTimeout() const
{
    const QStringList sequence = m_interactionState.sequence();
    if (sequence.isEmpty())
        return std::nullopt;
    if (sequence.size() == 1 && KeyTokenCodec::isModifierTapToken(sequence.first()))
        return modifierSequenceTimeout();
    return sequenceStepTimeout();
}

void HotkeyManager::restartSequenceTimer()
{
    cancelSequenceTimer();
    const std::optional<double> timeout = currentStepTimeout();
    if (!timeout)
        return;
    QPointer<HotkeyManager> weak(this);
    m_sequenceTimeout = m_deps.mainExecutor.postAfter(*timeout, [weak] {
        if (weak)
            weak->reset(true);
    });
}

void HotkeyManager::suppressMonitorForCurrentStep()
{
    if (m_monitor)
        m_monitor->suppress(currentStepTimeout());
}

void HotkeyManager::cancelSequenceTimer()
{
    m_sequenceTimeout.cancel();
    m_sequenceTimeout = TimerHandle();
}

void HotkeyManager::cancelOverlayTransition()
{
    m_overlayTransitionWorkItem.cancel();
    m_overlayTransitionWorkItem = TimerHandle();
}

void HotkeyManager::handleKeysLetGo()
{
    using Kind = InteractionState::Kind;
    switch (m_interactionState.kind()) {
    case Kind::SelectionFeedback:
        // A complete sequence runs its action now, instead of it being dropped without a word (a
        // shortcut action says so when keys typed after it reached the application first). A
        // group's keys went to the application, so what it opened is over.
        if (const std::optional<ConfigItem> item = exactItem(); item && item->type == ItemType::Action) {
            endSelectionFeedback(m_interactionState.selectionFeedbackIf()->id);
            if (!m_interactionState.is(Kind::SelectionFeedback))
                break;
        }
        reset(true);
        break;
    case Kind::Capture:
    case Kind::DynamicChoice:
    case Kind::ListingChoices:
    case Kind::PendingPassthrough:
        reset(true);
        break;
    case Kind::Idle:
    case Kind::FrozenOverlay:
        break;
    }
}

void HotkeyManager::reset(bool hideOverlay)
{
    using Kind = InteractionState::Kind;
    const Kind kind = m_interactionState.kind();
    const bool hide = hideOverlay
        && (m_currentOverlayState.has_value() || kind == Kind::Capture || kind == Kind::DynamicChoice
            || kind == Kind::SelectionFeedback);

    setInteractionState(InteractionState::idle());
    // Keys the engine took during a pause it no longer ends are gone with it; keys the monitor held
    // go on to be decided in the new state.
    m_keysDuringFeedback.clear();
    m_keysDuringListing.clear();
    m_feedbackContinuation = nullptr;
    resumeHeldKeys();
    if (!m_currentSequence.isEmpty()) {
        m_currentSequence.clear();
        Q_EMIT currentSequenceChanged();
    }
    setLastPressedKey(std::nullopt);
    m_localTokenStream.clearActiveModifierStates();
    if (m_monitor)
        m_monitor->clearSuppression();
    cancelSequenceTimer();
    cancelOverlayTransition();
    if (hide) {
        presentOverlay(std::nullopt);
    } else {
        m_currentOverlayState.reset();
        setHintOptions({});
    }
    updateDebugTokens();
}

bool HotkeyManager::freezeOverlayIfNeeded()
{
    if (!keepsHintsOpenAfterInvalidInput() || !m_currentOverlayState)
        return false;
    setInteractionState(InteractionState::frozenOverlay());
    if (m_monitor)
        m_monitor->clearSuppression();
    cancelSequenceTimer();
    cancelOverlayTransition();
    updateDebugTokens();
    return true;
}

// MARK: Overlay rows

std::optional<SuggestionOverlayState> HotkeyManager::makeOverlayState() const
{
    const QStringList sequence = m_interactionState.sequence();
    if (sequence.isEmpty())
        return std::nullopt;
    const QList<HotkeyLookupIndex::LevelRow> levelRows = m_hotkeyIndex.levelRows(sequence);
    const QList<qsizetype> groups = m_hotkeyIndex.groupsAt(sequence);
    // A level with neither rows nor a group of its own has no item under it.
    if (levelRows.isEmpty() && groups.isEmpty() && !m_hotkeyIndex.exactMatch(sequence))
        return std::nullopt;

    // Asked once per level, not per row; while nothing runs, no row's path needs resolving.
    std::optional<QList<RunningApplicationDescriptor>> running;

    QList<SuggestionOptionPresentation> rows;
    rows.reserve(levelRows.size());
    for (const HotkeyLookupIndex::LevelRow &levelRow : levelRows) {
        SuggestionOptionPresentation &option
            = rows.emplace_back(SuggestionOptionPresentation { levelRow.key, {}, {}, false, {}, false, {} });
        if (levelRow.endingItem < 0)
            continue;
        // The last item that ends at this step decides the row.
        const ConfigItem &item = m_hotkeyIndex.item(levelRow.endingItem);
        if (item.type == ItemType::Action && item.action) {
            QString name = item.name.trimmed();
            if (name.isEmpty() && m_deps.actionSummaryProvider)
                name = m_deps.actionSummaryProvider(*item.action).value_or(QString());
            option.name = trimmedNonEmpty(name);
        } else {
            option.name = trimmedNonEmpty(item.name);
        }
        if (item.action) {
            option.applicationPath = stringParameter(*item.action, u"path"_s);
            if (item.type == ItemType::Action && item.action->pluginID == u"core.application"_s
                && item.action->actionID == u"open"_s && option.applicationPath) {
                if (!running)
                    running = m_deps.applicationStatusResolver.runningApplications();
                option.isRunningApplication = !running->isEmpty()
                    && m_deps.applicationStatusResolver.runningApplication(*option.applicationPath, *running);
            }
        }
    }
    std::sort(
        rows.begin(), rows.end(), [](const SuggestionOptionPresentation &a, const SuggestionOptionPresentation &b) {
            return isLessByCodePoint(a.key, b.key);
        });

    // The heading is the first group whose path is the sequence as typed, compared lowercased.
    std::optional<QString> title;
    for (const qsizetype index : groups) {
        const ConfigItem &item = m_hotkeyIndex.item(index);
        if (item.keys.size() != sequence.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < sequence.size() && same; ++i)
            same = item.keys.at(i).toLower() == sequence.at(i).toLower();
        if (same) {
            title = trimmedNonEmpty(item.name);
            break;
        }
    }

    SuggestionOverlayState state;
    state.sequence = sequence;
    state.options = std::move(rows);
    state.title = title;
    return state;
}

void HotkeyManager::presentOverlay(const std::optional<SuggestionOverlayState> &state)
{
    cancelOverlayTransition();
    m_currentOverlayState = state;
    setHintOptions(state ? state->options : QList<SuggestionOptionPresentation> {});
    if (!state) {
        m_deps.overlayPresenter.hide();
        return;
    }
    if (m_interactionState.is(InteractionState::Kind::DynamicChoice))
        m_deps.overlayPresenter.presentInteractive(*state);
    else
        m_deps.overlayPresenter.present(*state);
}

SuggestionOverlayState HotkeyManager::overlayStateMarkingPressed(
    const QString &token, const SuggestionOverlayState &state)
{
    const QString pressed = normalizedToken(token);
    SuggestionOverlayState marked = state;
    for (SuggestionOptionPresentation &option : marked.options)
        option.isPressed = option.key.toLower() == pressed;
    return marked;
}

// MARK: Action hand-off

void HotkeyManager::execute(const ConfigItem &item)
{
    keytrace::mark("engine.execute");
    const QString configPath = m_deps.configPathProvider ? m_deps.configPathProvider() : QString();
    const PluginSettings pluginSettings
        = m_deps.pluginSettingsProvider ? m_deps.pluginSettingsProvider() : PluginSettings {};
    std::shared_ptr<const Command> command
        = m_deps.commandMaker ? m_deps.commandMaker(item, configPath, pluginSettings) : nullptr;
    // The keys typed after the last step reach the application after the keys the command types:
    // the monitor keeps them until it has run. Asked before the sequence ends, so the keyboard is
    // never free in between.
    const bool keepsKeys = command && command->typesKeys() && m_monitor && m_monitor->keepKeys();
    if (keepsKeys)
        ++m_commandsKeepingKeys;

    // Hops: after the current key event has been answered, onto the command queue (behind every
    // command enqueued before), and back to the main thread with the message.
    QPointer<HotkeyManager> weak(this);
    MainExecutor *main = &m_deps.mainExecutor;
    SerialExecutor *queue = &m_deps.commandQueue;
    const QString name = item.name;
    const auto enqueue = [weak, main, queue, command, name, keepsKeys] {
        queue->post([weak, main, command, name, keepsKeys] {
            keytrace::mark("queue.command");
            const std::optional<QString> message = command->execute();
            // A command that reports nothing logged nothing either.
            if (!message)
                logCommandResult(false, executedMessage(name));
            main->post([weak, message, name, keepsKeys] {
                if (!weak)
                    return;
                if (keepsKeys)
                    weak->releaseKeptKeys();
                weak->publishTriggerInfo(message.value_or(executedMessage(name)));
            });
        });
    };
    // Run by the pause's timer, no key event is waiting for its answer: a command that types no
    // keys goes onto the queue at once, ahead of the engine's reset (the overlay hidden, the
    // keyboard let go), which keeps a busy machine's main thread for most of a millisecond.
    const bool enqueuesAtOnce = command && m_keyHandlingDepth == 0 && !command->typesKeys();
    if (enqueuesAtOnce)
        enqueue();
    reset(true);
    if (!command) {
        // Not transient: it stays until another message replaces it.
        const QString message
            = QCoreApplication::translate("HotkeyManager", "No handler found for action: %1").arg(item.name);
        logCommandResult(true, message, item.action ? item.action->pluginID + u'/' + item.action->actionID : QString());
        setLastTriggerInfo(message);
        return;
    }
    m_deps.overlayPresenter.hide();
    if (!enqueuesAtOnce) {
        main->post([enqueue] {
            keytrace::mark("main.posted");
            enqueue();
        });
    }
}

void HotkeyManager::releaseKeptKeys()
{
    if (--m_commandsKeepingKeys == 0 && m_monitor)
        m_monitor->releaseKeptKeys();
}

void HotkeyManager::publishTriggerInfo(const QString &message)
{
    setLastTriggerInfo(message);
    // Never cancelled: the clearing acts on whatever message is current when it fires.
    QPointer<HotkeyManager> weak(this);
    m_deps.mainExecutor.postAfter(kTriggerInfoClearDelay, [weak] {
        if (weak)
            weak->clearTransientTriggerInfo();
    });
}

void HotkeyManager::clearTransientTriggerInfo()
{
    if (m_lastTriggerInfo && isTransientMessage(*m_lastTriggerInfo))
        setLastTriggerInfo(std::nullopt);
}

// MARK: Dynamic choices

namespace {

bool usesFullAlphabet(const ConfigItem &item)
{
    if (!item.action)
        return false;
    const auto it = item.action->params.constFind(u"useFullAlphabet"_s);
    if (it == item.action->params.constEnd())
        return false;
    const bool *flag = it->boolIf();
    return flag && *flag;
}

/// The trimmed label every choice proposes, or nothing when some choice proposes none.
std::optional<QStringList> proposedChoiceLabels(const QList<PluginDynamicChoice> &choices)
{
    QStringList proposed;
    for (const PluginDynamicChoice &choice : choices) {
        if (!choice.shortcutLabel)
            return std::nullopt;
        const QString label = choice.shortcutLabel->trimmed();
        if (label.isEmpty())
            return std::nullopt;
        proposed.append(label);
    }
    return proposed;
}

/// Proposed labels for a refreshed list, except that a choice already on screen keeps the label it
/// was shown with, as long as the whole list stays valid: a resolver that labels by position would
/// otherwise move a label the user already read to another row.
QStringList proposedKeepingShown(const QList<DynamicChoiceState::LabeledChoice> &shown,
    const QList<PluginDynamicChoice> &choices, const QStringList &proposed)
{
    QHash<QString, QString> shownLabelByID;
    QSet<QString> ambiguousIDs;
    for (const DynamicChoiceState::LabeledChoice &labeled : shown) {
        if (shownLabelByID.contains(labeled.choice.id))
            ambiguousIDs.insert(labeled.choice.id);
        shownLabelByID.insert(labeled.choice.id, labeled.label);
    }
    QStringList labels = proposed;
    for (qsizetype i = 0; i < choices.size() && i < labels.size(); ++i) {
        const QString &id = choices.at(i).id;
        if (const auto found = shownLabelByID.constFind(id);
            found != shownLabelByID.constEnd() && !ambiguousIDs.contains(id))
            labels[i] = *found;
    }
    return labels != proposed && HotkeyManager::areValidChoiceLabels(labels) ? labels : proposed;
}

/// Whether every choice still listed keeps the label it was shown with.
bool keepsShownLabels(const QList<DynamicChoiceState::LabeledChoice> &shown, const QList<PluginDynamicChoice> &choices,
    const QStringList &labels)
{
    for (const DynamicChoiceState::LabeledChoice &labeled : shown)
        for (qsizetype i = 0; i < choices.size() && i < labels.size(); ++i)
            if (choices.at(i).id == labeled.choice.id && labels.at(i) != labeled.label)
                return false;
    return true;
}

/// Whether a choice with this id is listed.
bool listsChoice(const QList<PluginDynamicChoice> &choices, const QString &id)
{
    return std::any_of(choices.cbegin(), choices.cend(), [&id](const PluginDynamicChoice &c) { return c.id == id; });
}

/// Whether no label of the list equals, begins with or is the start of a label shown for a row
/// that is no longer listed: typing what was read next to a gone row must not pick another one.
bool avoidsGoneLabels(const QList<DynamicChoiceState::LabeledChoice> &shown, const QList<PluginDynamicChoice> &choices,
    const QStringList &labels)
{
    for (const DynamicChoiceState::LabeledChoice &labeled : shown) {
        if (listsChoice(choices, labeled.choice.id))
            continue;
        const QString gone = labeled.label.toLower();
        for (const QString &label : labels) {
            const QString lower = label.toLower();
            if (lower.startsWith(gone) || gone.startsWith(lower))
                return false;
        }
    }
    return true;
}

/// Labels for a refreshed list in which every choice already on screen keeps the label it was
/// shown with, so a key read next to a row still picks that row; new choices take generated
/// labels that fit beside the kept ones and beside the labels of rows that have gone. While the
/// typed input is still the start of a kept label, no new label starts with it, so finishing that
/// label cannot pick a newcomer. Nothing when nothing was shown or the shown labels leave no room.
std::optional<QStringList> labelsKeepingShown(const QList<DynamicChoiceState::LabeledChoice> &shown,
    const QList<PluginDynamicChoice> &choices, const QString &input, bool useFullAlphabet)
{
    QHash<QString, QString> shownLabelByID;
    QSet<QString> ambiguousIDs;
    for (const DynamicChoiceState::LabeledChoice &labeled : shown) {
        if (shownLabelByID.contains(labeled.choice.id))
            ambiguousIDs.insert(labeled.choice.id);
        shownLabelByID.insert(labeled.choice.id, labeled.label);
    }

    QStringList labels(choices.size());
    QStringList keptLowered;
    QSet<QString> keptIDs;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString &id = choices.at(i).id;
        const auto found = shownLabelByID.constFind(id);
        if (found == shownLabelByID.constEnd() || ambiguousIDs.contains(id) || keptIDs.contains(id))
            continue;
        keptIDs.insert(id);
        labels[i] = *found;
        keptLowered.append(found->toLower());
    }
    QStringList goneLowered;
    for (const DynamicChoiceState::LabeledChoice &labeled : shown) {
        if (!listsChoice(choices, labeled.choice.id))
            goneLowered.append(labeled.label.toLower());
    }
    if (keptLowered.isEmpty() && goneLowered.isEmpty())
        return std::nullopt;

    const QString loweredInput = input.toLower();
    const bool inputContinues = !loweredInput.isEmpty()
        && std::any_of(keptLowered.cbegin(), keptLowered.cend(),
            [&loweredInput](const QString &kept) { return kept.startsWith(loweredInput); });
    const auto related = [](const QString &a, const QString &b) { return a.startsWith(b) || b.startsWith(a); };
    // When the gone labels leave no room, a new label may go on from one: typing the gone label
    // then waits for another key instead of picking the newcomer.
    const auto fits = [&](const QString &candidate, bool mayExtendGone) {
        const QString lower = candidate.toLower();
        if (inputContinues && lower.startsWith(loweredInput))
            return false;
        return std::none_of(keptLowered.cbegin(), keptLowered.cend(),
                   [&](const QString &kept) { return related(kept, lower); })
            && std::none_of(goneLowered.cbegin(), goneLowered.cend(), [&](const QString &gone) {
                   return mayExtendGone ? gone.startsWith(lower) : related(gone, lower);
               });
    };

    const qsizetype needed = choices.size() - keptLowered.size();
    QStringList fresh;
    // Shown labels block some generated ones, so ask for more until enough are left; when they
    // take every letter no count is enough, hence the bound.
    for (const bool mayExtendGone : { false, true }) {
        qsizetype count = choices.size();
        for (int round = 0; needed > 0 && round < 32; ++round) {
            fresh.clear();
            for (const QString &candidate : hintLabels(count, useFullAlphabet)) {
                if (fits(candidate, mayExtendGone))
                    fresh.append(candidate);
            }
            if (fresh.size() >= needed)
                break;
            count += needed - fresh.size();
        }
        if (fresh.size() >= needed)
            break;
    }
    if (fresh.size() < needed)
        return std::nullopt;

    qsizetype next = 0;
    for (QString &label : labels) {
        if (label.isNull())
            label = fresh.at(next++);
    }
    if (!HotkeyManager::areValidChoiceLabels(labels))
        return std::nullopt;
    return labels;
}

} // namespace

bool HotkeyManager::beginDynamicChoice(const ConfigItem &item)
{
    if (!m_deps.dynamicChoiceRegistry.handles(item))
        return false;
    // Listing windows asks the X server and reads processes: on a busy machine that takes longer
    // than a grabbed key may wait for its answer. The key is answered now (its answer does not
    // depend on the list), the keys typed behind it wait, and the list is made on the queue.
    const QUuid listingID = QUuid::createUuid();
    setInteractionState(InteractionState::listingChoices(listingID, m_interactionState.sequence()));
    restartSequenceTimer();
    suppressMonitorForCurrentStep();
    if (m_monitor && !m_isHoldingKeys)
        m_isHoldingKeys = m_monitor->holdKeys();

    QPointer<HotkeyManager> weak(this);
    MainExecutor *main = &m_deps.mainExecutor;
    PluginDynamicChoiceRegistry *registry = &m_deps.dynamicChoiceRegistry;
    m_deps.commandQueue.post([weak, main, registry, item, listingID] {
        keytrace::mark("engine.choices-asked");
        std::optional<PluginDynamicChoiceResolution> resolution = registry->resolve(item);
        keytrace::mark("engine.choices-listed");
        main->post([weak, item, listingID, resolution = std::move(resolution)] {
            if (weak)
                weak->showListedChoices(item, listingID, resolution);
        });
    });
    return true;
}

void HotkeyManager::showListedChoices(
    const ConfigItem &item, const QUuid &listingID, const std::optional<PluginDynamicChoiceResolution> &resolution)
{
    const InteractionState::ListingChoices *listing = m_interactionState.listingChoicesIf();
    if (!listing || listing->id != listingID)
        return;
    const QStringList typedDuringListing = std::exchange(m_keysDuringListing, {});
    QPointer<HotkeyManager> weak(this);
    if (!resolution || resolution->choices.isEmpty()) {
        execute(item);
    } else {
        const QStringList labels = choiceLabels(resolution->choices, item);
        DynamicChoiceState state;
        state.id = QUuid::createUuid();
        state.item = item;
        state.baseSequence = listing->sequence;
        state.title = resolution->title;
        const qsizetype count = std::min(labels.size(), resolution->choices.size());
        for (qsizetype i = 0; i < count; ++i)
            state.labeledChoices.append({ labels.at(i), resolution->choices.at(i) });

        const QUuid stateID = state.id;
        const QStringList baseSequence = state.baseSequence;
        setInteractionState(InteractionState::dynamicChoice(state));
        setCurrentSequence(baseSequence);
        presentOverlay(dynamicChoiceOptions(state));
        restartSequenceTimer();
        suppressMonitorForCurrentStep();
        refreshDynamicChoiceMetadata(item, stateID);
    }
    // The keys of the wait in typing order: those that reached the engine first, then those the
    // monitor held, which it hands over on a later turn.
    for (const QString &key : typedDuringListing) {
        if (!weak)
            return;
        weak->handleKeyToken(key);
    }
    // A pause or another listing that one of them began keeps holding until it ends.
    if (weak && !m_interactionState.is(InteractionState::Kind::SelectionFeedback)
        && !m_interactionState.is(InteractionState::Kind::ListingChoices))
        resumeHeldKeys();
}

QStringList HotkeyManager::choiceLabels(const QList<PluginDynamicChoice> &choices, const ConfigItem &item)
{
    if (const std::optional<QStringList> proposed = proposedChoiceLabels(choices);
        proposed && areValidChoiceLabels(*proposed))
        return *proposed;
    return hintLabels(choices.size(), usesFullAlphabet(item));
}

bool HotkeyManager::areValidChoiceLabels(const QStringList &labels)
{
    QStringList lowered;
    lowered.reserve(labels.size());
    for (const QString &label : labels) {
        // Typed input is matched against the lowercased label, so that is the form keys must type;
        // a label no key can type would make its row unreachable.
        const QString lower = label.toLower();
        if (lower.isEmpty() || !std::all_of(lower.cbegin(), lower.cend(), isTypeableLabelCharacter))
            return false;
        lowered.append(lower);
    }
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        for (qsizetype j = 0; j < lowered.size(); ++j) {
            if (i != j && lowered.at(i).startsWith(lowered.at(j)))
                return false;
        }
    }
    return true;
}

SuggestionOverlayState HotkeyManager::dynamicChoiceOptions(const DynamicChoiceState &state) const
{
    SuggestionOverlayState overlay;
    overlay.sequence = m_currentSequence;
    overlay.title = state.title;
    overlay.options.reserve(state.labeledChoices.size());
    for (const DynamicChoiceState::LabeledChoice &labeled : state.labeledChoices) {
        overlay.options.append(SuggestionOptionPresentation { labeled.label, trimmedNonEmpty(labeled.choice.title),
            labeled.choice.detail, labeled.choice.isRunningApplication, labeled.choice.applicationPath, false, {} });
    }
    return overlay;
}

bool HotkeyManager::handleDynamicChoiceInput(const QString &token)
{
    const DynamicChoiceState *current = m_interactionState.dynamicChoiceIf();
    if (!current)
        return false;
    DynamicChoiceState state = *current;

    QString key = normalizedToken(token);
    if (key == u"semicolon"_s)
        key = u";"_s;
    const QString input = state.input + key;
    const QString loweredInput = input.toLower();

    QStringList typed = state.baseSequence;
    for (const QChar c : input)
        typed.append(QString(c));

    for (const DynamicChoiceState::LabeledChoice &labeled : std::as_const(state.labeledChoices)) {
        if (labeled.label.toLower() != loweredInput)
            continue;
        const PluginDynamicChoice choice = labeled.choice;
        const ConfigItem item = state.item;
        QPointer<HotkeyManager> weak(this);
        auto activate = [weak, choice, item] {
            if (!weak)
                return;
            // Choosing moves the focus: the keys typed behind the choice belong to the chosen window,
            // so they are kept until the activation has answered, as for a command that types keys.
            const bool keepsKeys = weak->m_monitor && weak->m_monitor->keepKeys();
            if (keepsKeys)
                ++weak->m_commandsKeepingKeys;
            weak->m_deps.overlayPresenter.hide();
            weak->reset(false);
            weak->executeDynamicChoice(choice, item, keepsKeys);
        };
        if (!showSelectionFeedback(input, typed, activate))
            activate();
        return true;
    }

    const bool isPrefix = std::any_of(state.labeledChoices.cbegin(), state.labeledChoices.cend(),
        [&loweredInput](const DynamicChoiceState::LabeledChoice &labeled) {
            return labeled.label.toLower().startsWith(loweredInput);
        });
    if (isPrefix) {
        state.input = input;
        const DynamicChoiceState shown = state;
        setInteractionState(InteractionState::dynamicChoice(std::move(state)));
        setCurrentSequence(typed);
        presentOverlay(dynamicChoiceOptions(shown));
        restartSequenceTimer();
        suppressMonitorForCurrentStep();
        updateDebugTokens();
        return true;
    }

    if (freezeOverlayIfNeeded())
        return false;
    reset(true);
    return true;
}

void HotkeyManager::refreshDynamicChoiceMetadata(const ConfigItem &item, const QUuid &stateID)
{
    QPointer<HotkeyManager> weak(this);
    MainExecutor *main = &m_deps.mainExecutor;
    PluginDynamicChoiceRegistry *registry = &m_deps.dynamicChoiceRegistry;
    m_isRefreshingChoices = true;
    m_deps.commandQueue.post([weak, main, registry, item, stateID] {
        const PluginDynamicChoiceRefresh answer = registry->refresh(item);
        main->post([weak, answer, stateID] {
            if (!weak)
                return;
            weak->m_isRefreshingChoices = false;
            weak->refreshDynamicChoices(answer, stateID);
            if (weak && std::exchange(weak->m_refreshesChoicesAgain, false))
                weak->refreshShownDynamicChoices();
        });
    });
}

void HotkeyManager::refreshShownDynamicChoices()
{
    const DynamicChoiceState *current = m_interactionState.dynamicChoiceIf();
    if (!current)
        return;
    if (m_isRefreshingChoices) {
        m_refreshesChoicesAgain = true;
        return;
    }
    refreshDynamicChoiceMetadata(current->item, current->id);
}

void HotkeyManager::refreshDynamicChoices(const PluginDynamicChoiceRefresh &answer, const QUuid &stateID)
{
    const DynamicChoiceState *current = m_interactionState.dynamicChoiceIf();
    if (!current || current->id != stateID)
        return;
    if (answer.isNoRefresh())
        return;
    if (!answer.resolution() || answer.resolution()->choices.isEmpty()) {
        const ConfigItem item = current->item; // execute resets the state that holds it
        execute(item);
        return;
    }

    const PluginDynamicChoiceResolution &resolution = *answer.resolution();
    DynamicChoiceState state = *current;
    // The refresh may list the same choices in another order (stacking order against the order
    // first seen), so relabelling from scratch would move a label the user already read to
    // another row. Shown labels are kept, over proposed ones too while the list stays valid. Rows
    // that went earlier in this offer count as shown: their labels go to no other row, and a row
    // that comes back gets its own again.
    QList<DynamicChoiceState::LabeledChoice> shownBefore = state.labeledChoices;
    for (const DynamicChoiceState::LabeledChoice &gone : std::as_const(state.goneChoices)) {
        if (std::none_of(shownBefore.cbegin(), shownBefore.cend(),
                [&gone](const DynamicChoiceState::LabeledChoice &shown) { return shown.choice.id == gone.choice.id; }))
            shownBefore.append(gone);
    }
    QStringList labels;
    bool labelsStay = false;
    if (const std::optional<QStringList> proposed = proposedChoiceLabels(resolution.choices);
        proposed && areValidChoiceLabels(*proposed)) {
        labels = proposedKeepingShown(shownBefore, resolution.choices, *proposed);
        labelsStay = true;
        // Proposals that would move a label already read, or hand one to another row, give way
        // to generated labels that fit beside every shown one: a row that stays keeps its label.
        if (!keepsShownLabels(shownBefore, resolution.choices, labels)
            || !avoidsGoneLabels(shownBefore, resolution.choices, labels))
            if (const std::optional<QStringList> kept = labelsKeepingShown(
                    shownBefore, resolution.choices, state.input, usesFullAlphabet(state.item)))
                labels = *kept;
    } else if (const std::optional<QStringList> kept
        = labelsKeepingShown(shownBefore, resolution.choices, state.input, usesFullAlphabet(state.item))) {
        labels = *kept;
        labelsStay = true;
    } else {
        labels = hintLabels(resolution.choices.size(), usesFullAlphabet(state.item));
    }
    state.title = resolution.title;
    const QList<DynamicChoiceState::LabeledChoice> shownNow = std::exchange(state.labeledChoices, {});
    const qsizetype count = std::min(labels.size(), resolution.choices.size());
    for (qsizetype i = 0; i < count; ++i)
        state.labeledChoices.append({ labels.at(i), resolution.choices.at(i) });
    state.goneChoices.clear();
    for (const DynamicChoiceState::LabeledChoice &before : std::as_const(shownBefore)) {
        if (!listsChoice(resolution.choices, before.choice.id))
            state.goneChoices.append(before);
    }

    // A half-typed label survives while a row it was typed towards still continues it with the
    // same label; a label equal to it would leave nothing to type, so that clears it too.
    const QString loweredInput = state.input.toLower();
    const bool inputContinues = labelsStay && !loweredInput.isEmpty()
        && std::any_of(state.labeledChoices.cbegin(), state.labeledChoices.cend(),
            [&loweredInput, &shownNow](const DynamicChoiceState::LabeledChoice &labeled) {
                const QString label = labeled.label.toLower();
                return label.size() > loweredInput.size() && label.startsWith(loweredInput)
                    && std::any_of(shownNow.cbegin(), shownNow.cend(),
                        [&labeled](const DynamicChoiceState::LabeledChoice &shown) {
                            return shown.choice.id == labeled.choice.id && shown.label == labeled.label;
                        });
            });
    if (!inputContinues)
        state.input.clear();
    QStringList typed = state.baseSequence;
    for (const QChar c : std::as_const(state.input))
        typed.append(QString(c));

    const DynamicChoiceState shown = state;
    setInteractionState(InteractionState::dynamicChoice(std::move(state)));
    setCurrentSequence(typed);
    presentOverlay(dynamicChoiceOptions(shown));
    restartSequenceTimer();
    suppressMonitorForCurrentStep();
}

void HotkeyManager::executeDynamicChoice(const PluginDynamicChoice &choice, const ConfigItem &item, bool keepsKeys)
{
    QPointer<HotkeyManager> weak(this);
    MainExecutor *main = &m_deps.mainExecutor;
    PluginDynamicChoiceRegistry *registry = &m_deps.dynamicChoiceRegistry;
    m_deps.commandQueue.post([weak, main, registry, choice, item, keepsKeys] {
        keytrace::mark("engine.choice-activating");
        const QString message = registry->activate(choice, item).value_or(executedMessage(choice.title));
        keytrace::mark("engine.choice-activated");
        main->post([weak, message, keepsKeys] {
            // Like every other action's result, a choice's result is one line on standard error.
            logCommandResult(message.startsWith(u"Failed"_s), message);
            if (!weak)
                return;
            if (keepsKeys)
                weak->releaseKeptKeys();
            weak->publishTriggerInfo(message);
        });
    });
}

bool HotkeyManager::showSelectionFeedback(
    const QString &token, const QStringList &sequence, std::function<void()> continuation)
{
    if (!m_currentOverlayState)
        return false;
    const QString pressed = token.toLower();
    const SuggestionOverlayState overlay = *m_currentOverlayState;
    const bool hasRow = std::any_of(overlay.options.cbegin(), overlay.options.cend(),
        [&pressed](const SuggestionOptionPresentation &option) { return option.key.toLower() == pressed; });
    if (!hasRow)
        return false;

    // The pause runs from the key: holding the keys and showing the pressed row happen within it.
    const double pauseStartedAt = m_deps.clock.now();
    cancelSequenceTimer();
    // The X11 tap can hold back only keys it grabbed, so the suppression window stays open (open-ended)
    // until the continuation or a reset decides; the keys of the pause are held there, undecided.
    if (m_monitor) {
        m_monitor->suppress(std::nullopt);
        m_isHoldingKeys = m_monitor->holdKeys();
    }

    const QUuid feedbackID = QUuid::createUuid();
    presentOverlay(overlayStateMarkingPressed(token, overlay));
    setInteractionState(InteractionState::selectionFeedback(feedbackID, sequence));
    setCurrentSequence(sequence);
    m_feedbackContinuation = std::move(continuation);

    const double delay = std::max(0.0, selectionFeedbackDuration());
    if (delay == 0.0) {
        endSelectionFeedback(feedbackID);
    } else {
        QPointer<HotkeyManager> weak(this);
        const double left = std::max(0.0, delay - (m_deps.clock.now() - pauseStartedAt));
        m_overlayTransitionWorkItem = m_deps.mainExecutor.postAfter(left, [weak, feedbackID] {
            if (weak)
                weak->endSelectionFeedback(feedbackID);
        });
    }
    return true;
}

void HotkeyManager::endSelectionFeedback(QUuid feedbackID)
{
    const InteractionState::SelectionFeedback *feedback = m_interactionState.selectionFeedbackIf();
    if (!feedback || feedback->id != feedbackID)
        return;
    keytrace::mark("engine.pause-end");
    cancelOverlayTransition();
    const QStringList typedDuringPause = std::exchange(m_keysDuringFeedback, {});
    // Moved out first: the continuation may reset the engine, which drops the stored one.
    const std::function<void()> continuation = std::exchange(m_feedbackContinuation, nullptr);
    QPointer<HotkeyManager> weak(this);
    if (continuation)
        continuation();
    if (!weak)
        return;
    // After the continuation: the held keys are decided in the state it left. A continuation that
    // lists choices keeps them held until the listing is in.
    if (!m_interactionState.is(InteractionState::Kind::ListingChoices))
        resumeHeldKeys();
    for (const QString &key : typedDuringPause) {
        if (!weak)
            return;
        weak->handleKeyToken(key);
    }
}

void HotkeyManager::resumeHeldKeys()
{
    if (!std::exchange(m_isHoldingKeys, false))
        return;
    if (m_monitor)
        m_monitor->resumeKeys();
}

} // namespace pellix
