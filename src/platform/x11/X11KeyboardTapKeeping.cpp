// Keeping the keys typed after a sequence's last step until the keys typed for its action went ahead.

#include "platform/x11/X11KeyboardTapSessionPrivate.h"

using namespace Qt::StringLiterals;

namespace pellix {

using namespace keyboardtap;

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
    keepingState.endedByGrabber(lapsed);
}

TapKeepingState::Seen X11KeyboardTapSession::Private::waitUntilKeeping()
{
    // The main thread begins it as soon as it has decided the key in hand.
    return keepingState.waitUntilBegun(std::chrono::seconds(1));
}

X11OwnKeyEvents::TypedAhead X11KeyboardTapSession::Private::typeAheadOfKeptKeys(
    const std::vector<X11OwnKeyEvents::TypedKey> &keys)
{
    const TapKeepingState::Seen seen = waitUntilKeeping();
    if (seen.state == Keeping::WentAhead) {
        keepingState.end(seen.number);
        return X11OwnKeyEvents::TypedAhead::WentAhead;
    }
    if (keys.size() > std::size_t(grabber::kMaxTypedKeys) || seen.state != Keeping::Yes)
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
    // By the time the reply is here the main thread may have begun the next sequence's keeping:
    // that one stays.
    keepingState.end(seen.number);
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
    const TapKeepingState::Seen seen = m_d->waitUntilKeeping();
    if (seen.state == State::Yes)
        return X11OwnKeyEvents::Keeping::Yes;
    if (seen.state == State::WentAhead) {
        m_d->keepingState.end(seen.number);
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
