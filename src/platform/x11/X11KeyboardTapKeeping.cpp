// Keeping the keys typed after a sequence's last step until the keys typed for its action went ahead.

#include "platform/x11/X11KeyboardTapSessionPrivate.h"

using namespace Qt::StringLiterals;

namespace pellix {

using namespace keyboardtap;

X11KeyboardTapSession::Private::Keeping X11KeyboardTapSession::Private::currentKeeping()
{
    std::lock_guard lock(keepingMutex);
    // The grabber ends keeping by itself after a while (and tells so, see grabberEndedKeeping):
    // keys it sends from then on are decided.
    if (keeping == Keeping::Yes
        && std::chrono::steady_clock::now() - keepingSince > std::chrono::milliseconds(grabber::kMaxKeepMilliseconds))
        keeping = Keeping::WentAhead;
    return keeping;
}

void X11KeyboardTapSession::Private::setKeeping(Keeping value)
{
    {
        std::lock_guard lock(keepingMutex);
        keeping = value;
        keepingSince = std::chrono::steady_clock::now();
    }
    keepingChanged.notify_all();
}

void X11KeyboardTapSession::Private::beginKeeping()
{
    {
        // The grabber keeps the frozen keys we have not answered too, as the first kept ones: they
        // are not decided here.
        std::lock_guard lock(mutex);
        for (Frozen &f : frozen) {
            if (!f.answered) {
                f.answered = true;
                f.answeredByWatchdog = true;
            }
        }
    }
    // Nothing waits for its reply: the keys typed ahead of the kept ones are sent after it. A key
    // pressed after the newest one taken here that the grabber let go already comes before them.
    ++keyboardChanges;
    tell(grabber::RequestKind::Keep, 0, 0, lastTakenSerial);
    holdsKeyboard.store(false);
    setKeeping(Keeping::Yes);
}

void X11KeyboardTapSession::Private::endKeeping()
{
    const Keeping state = currentKeeping();
    if (state == Keeping::No)
        return;
    setKeeping(Keeping::No);
    if (state == Keeping::WentAhead)
        return; // ended by the grabber already
    if (state == Keeping::Yes) {
        ++keyboardChanges;
        tell(grabber::RequestKind::EndKeeping);
    }
}

void X11KeyboardTapSession::Private::grabberEndedKeeping(const std::optional<KeySet> &serverKeys, bool lapsed)
{
    // The grabber told us of every key event meanwhile, kept ones included: our keys down must be
    // the server's. Where they are not, a key event went missing, and the modifiers of the keys
    // matched from now on would be wrong until the next keeping.
    if (serverKeys)
        takeServerKeys(*serverKeys, true);
    // Keeping asked for since is the next sequence's.
    {
        std::lock_guard lock(keepingMutex);
        if (keeping != Keeping::Yes)
            return;
        keeping = lapsed ? Keeping::WentAhead : Keeping::No;
    }
    keepingChanged.notify_all();
}

X11KeyboardTapSession::Private::Keeping X11KeyboardTapSession::Private::waitUntilKeeping()
{
    {
        std::unique_lock lock(keepingMutex);
        // The main thread begins it as soon as it has decided the key in hand.
        keepingChanged.wait_for(lock, std::chrono::seconds(1), [this] { return keeping != Keeping::Asked; });
    }
    return currentKeeping();
}

X11OwnKeyEvents::TypedAhead X11KeyboardTapSession::Private::typeAheadOfKeptKeys(
    const std::vector<X11OwnKeyEvents::TypedKey> &keys)
{
    const Keeping state = waitUntilKeeping();
    if (state == Keeping::WentAhead) {
        setKeeping(Keeping::No);
        return X11OwnKeyEvents::TypedAhead::WentAhead;
    }
    if (keys.size() > std::size_t(grabber::kMaxTypedKeys) || state != Keeping::Yes)
        return X11OwnKeyEvents::TypedAhead::NotTyped;
    grabber::GrabberRequest message;
    message.kind = grabber::RequestKind::TypeKeys;
    message.keyCount = static_cast<std::uint8_t>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        message.keycodes[i] = keys[i].keycode;
        if (keys[i].isPress)
            message.pressMask = static_cast<std::uint16_t>(message.pressMask | (1u << i));
    }
    grabber::GrabberReply reply;
    const bool typed = request(message, &reply);
    setKeeping(Keeping::No);
    if (reply.wentAhead)
        return X11OwnKeyEvents::TypedAhead::WentAhead;
    return typed ? X11OwnKeyEvents::TypedAhead::Typed : X11OwnKeyEvents::TypedAhead::NotTyped;
}

namespace {

class TapKeyKeeper final : public X11OwnKeyEvents::KeyKeeper
{
public:
    explicit TapKeyKeeper(X11KeyboardTapSession::Private *d)
        : m_d(d)
    { }
    X11OwnKeyEvents::Keeping keeping() override;
    X11OwnKeyEvents::TypedAhead typeAhead(const std::vector<X11OwnKeyEvents::TypedKey> &keys) override;
    bool holdsKeys() override { return m_d->holdsKeyboard.load() || m_d->hasUnansweredFrozen(); }

private:
    X11KeyboardTapSession::Private *m_d;
};

X11OwnKeyEvents::Keeping TapKeyKeeper::keeping()
{
    using State = X11KeyboardTapSession::Private::Keeping;
    const State state = m_d->waitUntilKeeping();
    if (state == State::Yes)
        return X11OwnKeyEvents::Keeping::Yes;
    if (state == State::WentAhead) {
        m_d->setKeeping(State::No);
        return X11OwnKeyEvents::Keeping::WentAhead;
    }
    // The caller types on a connection of its own next. Its keys must not meet a grab the grabber
    // was told to end but has not ended yet: the reply to a ping comes after everything told before.
    m_d->request(grabber::RequestKind::Ping);
    return X11OwnKeyEvents::Keeping::No;
}

X11OwnKeyEvents::TypedAhead TapKeyKeeper::typeAhead(const std::vector<X11OwnKeyEvents::TypedKey> &keys)
{
    return m_d->typeAheadOfKeptKeys(keys);
}

} // namespace

std::unique_ptr<X11OwnKeyEvents::KeyKeeper> makeTapKeyKeeper(X11KeyboardTapSession::Private *d)
{
    return std::make_unique<TapKeyKeeper>(d);
}

} // namespace pellix
