/*
 * Matches key events seen by the tap against a short list of events announced beforehand, and
 * forwards questions about kept keys to the registered keeper. An entry is added before its event
 * is posted, then consumed once by claim() or taken back by withdraw(). The list and the keeper
 * have separate locks, so a keeper call that waits does not hold up announcing or claiming.
 */
#include "platform/x11/X11OwnKeyEvents.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

namespace pellix::X11OwnKeyEvents {

namespace {

struct Announced
{
    quint8 keycode;
    bool isPress;
    std::chrono::steady_clock::time_point at;
};

// An announced event the server never delivered (a lost connection) must not pass a user's key
// much later.
constexpr auto kLifetime = std::chrono::seconds(1);
constexpr std::size_t kMaxAnnounced = 64;

std::mutex mutex;
std::deque<Announced> announced;

// Held during a keeper's calls, so one being replaced is never called afterwards.
std::mutex keeperMutex;
// Not owned, and null when nothing keeps keys. A keeper must not call back into the functions that
// lock keeperMutex, since that mutex is not recursive.
KeyKeeper *currentKeeper = nullptr;

// Call with `mutex` held. New entries go to the back, so dropping starts at the front, with the
// oldest.
void dropExpired(std::chrono::steady_clock::time_point now)
{
    while (!announced.empty() && (now - announced.front().at > kLifetime || announced.size() > kMaxAnnounced))
        announced.pop_front();
}

} // namespace

void announce(quint8 keycode, bool isPress)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    announced.push_back({ keycode, isPress, now });
    dropExpired(now);
}

void withdraw(quint8 keycode, bool isPress)
{
    std::lock_guard lock(mutex);
    // Searches from the newest entry, so an equal event announced earlier stays for claim(), which
    // takes the oldest.
    const auto it = std::find_if(announced.rbegin(), announced.rend(),
        [&](const Announced &a) { return a.keycode == keycode && a.isPress == isPress; });
    // A reverse iterator's base() is one element further on, so std::next(it).base() is the
    // forward iterator to the element found.
    if (it != announced.rend())
        announced.erase(std::next(it).base());
}

bool claim(quint8 keycode, bool isPress)
{
    std::lock_guard lock(mutex);
    dropExpired(std::chrono::steady_clock::now());
    const auto it = std::find_if(announced.begin(), announced.end(),
        [&](const Announced &a) { return a.keycode == keycode && a.isPress == isPress; });
    if (it == announced.end())
        return false;
    announced.erase(it);
    return true;
}

void setKeyKeeper(KeyKeeper *keeper)
{
    std::lock_guard lock(keeperMutex);
    currentKeeper = keeper;
}

void removeKeyKeeper(KeyKeeper *keeper)
{
    std::lock_guard lock(keeperMutex);
    if (currentKeeper == keeper)
        currentKeeper = nullptr;
}

Keeping keepsKeys()
{
    std::lock_guard lock(keeperMutex);
    return currentKeeper ? currentKeeper->keeping() : Keeping::No;
}

bool tapHoldsKeys()
{
    std::lock_guard lock(keeperMutex);
    return currentKeeper && currentKeeper->holdsKeys();
}

TypedAhead typeAheadOfKeptKeys(const std::vector<TypedKey> &keys)
{
    std::lock_guard lock(keeperMutex);
    return currentKeeper ? currentKeeper->typeAhead(keys) : TypedAhead::NotTyped;
}

} // namespace pellix::X11OwnKeyEvents
