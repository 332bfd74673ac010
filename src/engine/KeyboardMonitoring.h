#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pellix {

/// Decides about one key token of the session; true means consumed (the key event is dropped).
using KeyTokenHandler = std::function<bool(const QString &token)>;

/// A global keyboard monitor: watches every key-down and modifier change of the session, turns
/// them into key tokens, asks its handler about each and drops the event when the handler
/// consumed a token or while a suppression window is open. Main thread only.
class KeyboardMonitoring
{
public:
    virtual ~KeyboardMonitoring() = default;

    /// Installs a fresh tap (tearing down any earlier one); false when none could be made.
    virtual bool start() = 0;

    /// Removes the tap, forgets held modifiers and closes the suppression window. Safe when stopped.
    virtual void stop() = 0;

    /// Opens a suppression window of `seconds`, or an open-ended one for no value; replaces any
    /// earlier window.
    virtual void suppress(std::optional<double> seconds) = 0;

    virtual void clearSuppression() = 0;

    /// Holds every key event that reaches the tap from now on, undecided and in order, until
    /// `resumeKeys`: the handler then decides each as if it had been typed at that moment, and no
    /// application sees one before. False when the tap cannot hold keys; the handler then gets them
    /// as they come. `stop` ends holding.
    virtual bool holdKeys() = 0;

    /// Ends holding; the held events reach the handler on a later turn of the event loop. Safe when
    /// nothing is held.
    virtual void resumeKeys() = 0;

    /// Keeps the keys typed from now on (after the key being handled) from the handler and the
    /// applications until `releaseKeptKeys`; they then reach them, in order, after the keys this
    /// process typed meanwhile (a shortcut the sequence's action sends). False when the tap cannot
    /// keep keys.
    virtual bool keepKeys() { return false; }
    virtual void releaseKeptKeys() { }

    /// The tokens the handler may consume while no window is open: the engine passes the first
    /// steps of its index (and, while it waits for a passthrough continuation, the allowed
    /// continuations) whenever they change. Kept across start/stop.
    virtual void setInterceptedTokens(const QStringList &tokens) = 0;

    /// Called when keys went to the applications without the handler's answer, or before the
    /// window could hold them back (the tap fell behind, or a key reached an application before a
    /// grab took effect): a sequence the handler has open no longer matches what the user sees.
    virtual void setKeysLetGoHandler(std::function<void()> handler) { (void)handler; }
};

} // namespace pellix
