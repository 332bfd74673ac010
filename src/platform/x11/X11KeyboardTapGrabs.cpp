// The grabs: the chord grabs of the intercepted tokens, and the keyboard grab of an open window.

#include "platform/x11/X11KeyboardTapSessionPrivate.h"

#include "core/Log.h"

using namespace Qt::StringLiterals;

namespace pellix {

using namespace keyboardtap;

void X11KeyboardTapSession::Private::askKeyboard(std::optional<quint64> frozenSerial)
{
    // A freeze the grab ended counts as answered in the grabber.
    isAskingKeyboard = true;
    const quint64 changes = keyboardChanges;
    const quint64 releases = keyboardReleases.load();
    ask(requestMessage(grabber::RequestKind::GrabKeyboard, 0, 0, 0, grabber::Answer::Continue),
        [this, frozenSerial, changes, releases](bool granted) { keyboardAnswered(granted, frozenSerial, changes, releases); });
}

void X11KeyboardTapSession::Private::keyboardAnswered(
    bool granted, std::optional<quint64> frozenSerial, quint64 changesAtAsk, quint64 releasesAtAsk)
{
    isAskingKeyboard = false;
    if (granted) {
        if (keyboardChanges == changesAtAsk && keyboardReleases.load() == releasesAtAsk) {
            holdsKeyboard.store(true);
            // A release the reader counted in between wins (it clears the flag after counting).
            if (keyboardReleases.load() != releasesAtAsk)
                holdsKeyboard.store(false);
        }
        keyboardRetryStartedAt.reset();
        reportedKeyboardFailure = false;
        // The window may have closed meanwhile, or the grab been let go: reconciled below.
        reconcileKeyboardGrab();
        return;
    }
    if (frozenSerial) {
        // Ending the grab drops the event and lets the rest (a passive grab's own release included)
        // reach the applications.
        answer(*frozenSerial, grabber::Answer::Ungrab);
        holdsKeyboard.store(false);
    }
    if (isInvalidated || !isEnabled || !wantsKeyboard)
        return;
    // Another client holds the keyboard (an open menu, a screen locker): try again for a moment.
    if (!keyboardRetryStartedAt)
        keyboardRetryStartedAt = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - *keyboardRetryStartedAt
        < std::chrono::duration<double>(options.grabRetrySeconds)) {
        retryLater();
        return;
    }
    keyboardRetryStartedAt.reset();
    if (!reportedKeyboardFailure) {
        reportedKeyboardFailure = true;
        logMessage(LogLevel::Error, kLogCategory, u"The keyboard cannot be grabbed; the open sequence is closed"_s);
    }
    // Its keys would reach the applications and act as steps as well.
    deliverKeysLetGo(false);
}

bool X11KeyboardTapSession::Private::activatesPassiveGrab(quint8 keycode, quint16 xState) const
{
    const quint16 modifiers = xState & ~lockModifiers.mask();
    return std::any_of(grabs.begin(), grabs.end(),
        [&](const Grab &grab) { return grab.isGranted && grab.keycode == keycode && grab.modifiers == modifiers; });
}

void X11KeyboardTapSession::Private::applyGrabs()
{
    // A replacement still starting gets the grabs wanted then.
    if (isInvalidated || isAwaitingStart.load())
        return;
    // What the grabs on their way are granted is known once they are answered; the rest waits.
    if (grabRepliesAwaited > 0) {
        reapplyGrabs = true;
        return;
    }
    reapplyGrabs = false;
    std::vector<Grab> wanted;
    if (isEnabled) {
        for (const QString &token : std::as_const(interceptedTokens)) {
            const auto parsed = KeyTokenCodec::parseToken(token);
            if (!parsed)
                continue; // a modifier tap cannot be grabbed; it is only observed
            const auto keycode = XKeycodeTable::xKeycode(parsed->keyCode);
            if (!keycode)
                continue;
            wanted.push_back({ parsed->normalizedToken, *keycode, XKeycodeTable::xModifierState(parsed->flags),
                lockModifiers, false });
        }
    }
    const auto sameKey
        = [](const Grab &a, const Grab &b) { return a.keycode == b.keycode && a.modifiers == b.modifiers; };
    // Only what changed is ungrabbed and grabbed: a key pressed in between would slip through.
    // Refused grabs are given up here and asked for again below.
    std::vector<Grab> kept;
    for (const Grab &grab : grabs) {
        const bool stillWanted
            = std::any_of(wanted.begin(), wanted.end(), [&](const Grab &w) { return sameKey(w, grab); });
        // Num Lock moved to another modifier: taken again with the new variants.
        if (stillWanted && grab.isGranted && grab.locks == lockModifiers) {
            kept.push_back(grab);
            continue;
        }
        for (const quint16 variant : grab.locks.variants())
            tell(grabber::RequestKind::UngrabKey, grab.keycode, grab.modifiers | variant);
    }
    grabs = std::move(kept);
    isApplyingGrabs = true;
    for (Grab &grab : wanted) {
        if (std::any_of(grabs.begin(), grabs.end(), [&](const Grab &g) { return sameKey(g, grab); }))
            continue;
        // Granted until a variant is refused; kept even then, so the granted variants are released later.
        grab.isGranted = true;
        grabs.push_back(grab);
        for (const quint16 variant : lockModifiers.variants()) {
            ++grabRepliesAwaited;
            ask(requestMessage(grabber::RequestKind::GrabKey, grab.keycode, grab.modifiers | variant, 0,
                    grabber::Answer::Continue),
                [this, keycode = grab.keycode, modifiers = grab.modifiers](
                    bool granted) { grabAnswered(keycode, modifiers, granted); });
        }
    }
    isApplyingGrabs = false;
    if (grabRepliesAwaited == 0)
        finishGrabs();
}

void X11KeyboardTapSession::Private::grabAnswered(quint8 keycode, quint16 modifiers, bool granted)
{
    if (!granted) {
        for (Grab &grab : grabs)
            if (grab.keycode == keycode && grab.modifiers == modifiers)
                grab.isGranted = false;
    }
    if (--grabRepliesAwaited == 0 && !isApplyingGrabs)
        finishGrabs();
}

void X11KeyboardTapSession::Private::finishGrabs()
{
    if (reapplyGrabs) {
        applyGrabs();
        return;
    }
    QStringList failed;
    for (const Grab &grab : grabs)
        if (!grab.isGranted)
            failed.append(grab.token);
    if (failed.isEmpty()) {
        refused.clear();
        chordRetryStartedAt.reset();
        chordRetrySeconds.reset();
        return;
    }
    if (!chordRetryStartedAt)
        chordRetryStartedAt = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - *chordRetryStartedAt
        < std::chrono::duration<double>(chordRetrySeconds.value_or(options.grabRetrySeconds))) {
        retryLater();
        return;
    }
    chordRetrySeconds.reset();
    if (failed != refused) {
        logMessage(LogLevel::Error, kLogCategory,
            u"Another application holds these keys, they cannot be intercepted: "_s + failed.join(u", "_s));
    }
    refused = failed;
    chordRetryStartedAt.reset();
}

void X11KeyboardTapSession::Private::retryLater()
{
    if (!retryTimer) {
        retryTimer = new QTimer;
        retryTimer->setSingleShot(true);
        retryTimer->setInterval(25);
        std::weak_ptr<Private> weak = shared_from_this();
        QObject::connect(retryTimer, &QTimer::timeout, retryTimer, [weak] {
            if (auto self = weak.lock()) {
                if (self->chordRetryStartedAt)
                    self->applyGrabs();
                self->reconcileKeyboardGrab();
            }
        });
    }
    retryTimer->start();
}

void X11KeyboardTapSession::Private::reconcileKeyboardGrab()
{
    // A grab on its way is reconciled once it is answered.
    if (isInvalidated || isAwaitingStart.load() || isAskingKeyboard)
        return;
    const bool wanted = isEnabled && wantsKeyboard;
    if (wanted == holdsKeyboard.load()) {
        reportedKeyboardFailure = false;
        keyboardRetryStartedAt.reset();
        return;
    }
    // A frozen key is answered first: its answer applies the window's grab, while a change now
    // would swallow it undecided (a new grab) or lose it (an ungrab).
    if (hasUnansweredFrozen())
        return;
    if (!wanted) {
        ++keyboardChanges;
        tell(grabber::RequestKind::UngrabKeyboard);
        holdsKeyboard.store(false);
        return;
    }
    askKeyboard(std::nullopt);
}

} // namespace pellix
