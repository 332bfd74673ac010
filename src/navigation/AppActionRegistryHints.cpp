// Hint mode (labels over hint targets) and row hints (sequences over list rows).

#include "navigation/AppActionRegistry.h"

#include "config/HintLabels.h"

#include <QRegularExpression>

#include <algorithm>

namespace pellix {

using namespace Qt::StringLiterals;

// In `mainList` the trigger always means row hints; in `inlineEditor` only when they are
// available. Everywhere else it toggles the labelled targets.
bool AppActionRegistry::performToggleHintMode()
{
    const bool rowHintsAvailable = !m_rowHintBindings.isEmpty() || m_capturesHintTriggerWhenRowHintsEmpty;
    const bool rowHintPath = m_currentScope == AppKeyboardScope::mainList
        || (m_currentScope == AppKeyboardScope::inlineEditor && rowHintsAvailable);
    if (rowHintPath) {
        if (m_isRowHintModeActive) {
            endRowHintMode();
            return true;
        }
        // The two hint modes exclude each other, so the other one is closed before this one opens.
        closeHintMode();
        // Without rows nothing opens, but the key is still taken.
        if (!rowHintsAvailable)
            return true;
        // The trigger key counts as the first character of a sequence, so typing "a" next gives
        // "fa". A binding whose sequence does not begin with "f" could not be reached.
        publish(m_rowHintInput, u"f"_s, &AppActionRegistry::rowHintInputChanged);
        publish(m_isRowHintModeActive, true, &AppActionRegistry::isRowHintModeActiveChanged);
        return true;
    }

    return toggleTargetHintMode();
}

bool AppActionRegistry::toggleTargetHintMode()
{
    endRowHintMode();
    if (!m_isHintModePresented) {
        // Resolved before the mode is presented, so labels match the current actions and
        // geometries.
        refreshHintTargets();
        publish(m_hintInput, QString(), &AppActionRegistry::hintInputChanged);
        if (hasHintTargets()) {
            publish(m_isHintModePresented, true, &AppActionRegistry::isHintModePresentedChanged);
            return true;
        }
    } else {
        closeHintMode();
    }
    // Answers whether the mode is open after the toggle, not whether a key was used.
    return m_isHintModePresented;
}

void AppActionRegistry::registerHintAction(const QString &id, std::function<void()> perform)
{
    // A second registration under the same id replaces the first.
    m_hintActions.insert(id, HintActionRegistration { id, std::move(perform) });
    refreshHintTargets();
}

void AppActionRegistry::unregisterHintAction(const QString &id)
{
    if (m_hintActions.remove(id) > 0)
        refreshHintTargets();
}

void AppActionRegistry::updateHintTargetGeometries(QList<HintTargetGeometry> geometries)
{
    // Sorted before the comparison, so the same geometries reported in another order do not count
    // as a change, provided the ordering tells them apart.
    std::stable_sort(geometries.begin(), geometries.end(), hintOrderLessThan);
    if (geometries == m_hintTargetGeometries)
        return;
    m_hintTargetGeometries = std::move(geometries);
    refreshHintTargets();
}

void AppActionRegistry::refreshHintTargets()
{
    QList<HintTargetGeometry> visible;
    for (const HintTargetGeometry &geometry : std::as_const(m_hintTargetGeometries)) {
        // A target needs both halves: a geometry whose id has no registered action gets no label.
        if (m_hintActions.contains(geometry.id))
            visible.append(geometry);
    }
    std::stable_sort(visible.begin(), visible.end(), hintOrderLessThan);
    // Labels are handed out by position, so the sort order decides which target gets which label.
    const QList<HintResolvedTarget> targets = makeHintTargets(visible, hintLabels(visible.size(), false));
    if (targets == m_hintTargets)
        return;
    publish(m_hintTargets, targets, &AppActionRegistry::hintTargetsChanged);
    // If the last target goes away while the mode is open, there is no label left to type, so the
    // mode ends.
    if (m_isHintModePresented && m_hintTargets.isEmpty())
        closeHintMode();
}

bool AppActionRegistry::hasHintTargets() const
{
    return !m_hintTargets.isEmpty() || !m_hintActions.isEmpty() || !m_hintTargetGeometries.isEmpty();
}

QList<HintResolvedTarget> AppActionRegistry::makeHintTargets(
    const QList<HintTargetGeometry> &geometries, const QStringList &labels)
{
    QList<HintResolvedTarget> targets;
    // Pairs are made by index up to the shorter list: five geometries with three labels give three
    // targets, and the last two geometries are dropped.
    const qsizetype count = std::min(geometries.size(), labels.size());
    targets.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        const HintTargetGeometry &geometry = geometries[index];
        targets.append({ geometry.id, geometry.title, geometry.frame, geometry.priority, labels[index] });
    }
    return targets;
}

std::optional<QString> AppActionRegistry::hintCharacter(const QString &token)
{
    static const QRegularExpression letter(u"^[a-z;]$"_s);
    // The size test also rules out a letter followed by a newline, which "$" alone would accept.
    // Tokens such as "ctrl+a" or "1" yield no character and end the calling mode.
    if (token.size() == 1 && letter.match(token).hasMatch())
        return token;
    if (token == u"semicolon")
        return u";"_s;
    return std::nullopt;
}

// Every key is consumed here, including those that merely end the mode.
bool AppActionRegistry::handleHintInput(const QString &token)
{
    const std::optional<QString> character = token == u"escape" ? std::nullopt : hintCharacter(token);
    if (!character) {
        closeHintMode();
        return true;
    }
    const QString candidate = m_hintInput + *character;
    // With labels "as" and "ad", "a" is still a prefix and waits for more, "as" selects, and "ax"
    // reaches nothing and closes the mode.
    const bool reachable = std::any_of(m_hintTargets.begin(), m_hintTargets.end(),
        [&candidate](const HintResolvedTarget &target) { return target.label.startsWith(candidate); });
    if (!reachable) {
        closeHintMode();
        return true;
    }
    publish(m_hintInput, candidate, &AppActionRegistry::hintInputChanged);
    const auto chosen = std::find_if(m_hintTargets.begin(), m_hintTargets.end(),
        [&candidate](const HintResolvedTarget &target) { return target.label == candidate; });
    if (chosen == m_hintTargets.end())
        return true;
    // The target's action runs while hint mode is still open; the mode closes afterwards.
    const auto action = m_hintActions.constFind(chosen->id);
    if (action != m_hintActions.constEnd()) {
        // A copy keeps the callable alive if the action unregisters its own id while running.
        const std::function<void()> perform = action->perform;
        if (perform)
            perform();
    }
    closeHintMode();
    return true;
}

void AppActionRegistry::configureRowHints(const QList<ShortcutRowHintTarget> &targets,
    bool capturesHintTriggerWhenEmpty, std::function<void(const QString &rowID)> onSelect)
{
    QList<ShortcutRowHintBinding> bindings = ShortcutRowHintBinding::makeBindings(targets);
    // Compared before the members are overwritten. Callbacks cannot be compared, so a new one is
    // stored below without ending an active mode or signalling anything.
    const bool changed
        = bindings != m_rowHintBindings || capturesHintTriggerWhenEmpty != m_capturesHintTriggerWhenRowHintsEmpty;
    m_rowHintSelectionAction = std::move(onSelect);
    m_capturesHintTriggerWhenRowHintsEmpty = capturesHintTriggerWhenEmpty;
    if (!changed)
        return;
    // A half-typed sequence belongs to the old bindings and must not carry over to the new ones.
    endRowHintMode();
    publish(m_rowHintBindings, std::move(bindings), &AppActionRegistry::rowHintBindingsChanged);
}

void AppActionRegistry::clearRowHints()
{
    endRowHintMode();
    publish(m_rowHintBindings, QList<ShortcutRowHintBinding>(), &AppActionRegistry::rowHintBindingsChanged);
    m_rowHintSelectionAction = nullptr;
    m_capturesHintTriggerWhenRowHintsEmpty = false;
}

bool AppActionRegistry::handleRowHintInput(const QString &token)
{
    const std::optional<QString> character = token == u"escape" ? std::nullopt : hintCharacter(token);
    if (!character) {
        endRowHintMode();
        return true;
    }
    const QString candidate = m_rowHintInput + *character;
    // Same prefix walk as in handleHintInput(), but the input already holds "f" when the first key
    // arrives.
    const bool reachable = std::any_of(m_rowHintBindings.begin(), m_rowHintBindings.end(),
        [&candidate](const ShortcutRowHintBinding &binding) { return binding.sequence.startsWith(candidate); });
    if (!reachable) {
        endRowHintMode();
        return true;
    }
    publish(m_rowHintInput, candidate, &AppActionRegistry::rowHintInputChanged);
    const auto chosen = std::find_if(m_rowHintBindings.begin(), m_rowHintBindings.end(),
        [&candidate](const ShortcutRowHintBinding &binding) { return binding.sequence == candidate; });
    if (chosen == m_rowHintBindings.end())
        return true;
    // The row's callback runs after row-hint mode has ended.
    const QString rowID = chosen->id;
    // Both the id and the callback are copied before anything else runs, because the callback may
    // call configureRowHints() and replace the bindings that `chosen` points into.
    const std::function<void(const QString &)> onSelect = m_rowHintSelectionAction;
    endRowHintMode();
    if (onSelect)
        onSelect(rowID);
    return true;
}

} // namespace pellix
