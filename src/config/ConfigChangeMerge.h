#pragma once

#include "config/ConfigFileDocument.h"
#include "config/Result.h"

#include <QString>

namespace pellix {

/// An item that had the id of an item before it in its document, and where it is.
struct RenewedID
{
    qsizetype index = 0;
    QUuid repeatedID;
};

/// Gives every item of `read` whose id an earlier item of `read` has a new id, so that each id
/// names one item and the first item with an id keeps it (a block copied in a text editor keeps
/// its "id"; taken as one, a delete or an edit of either would reach both). A new id is one the
/// file does not state: it joins `read.unstatedIDs`, so adoptIDsOfUnchangedItems, run after this,
/// gives the item the id it had at an earlier read while nobody changed it.
QList<RenewedID> renewRepeatedIDs(ConfigFileDocument &read);

/// Items the file holds without an id get a fresh id on every read. Gives each of them (the items
/// of `read.unstatedIDs`) the id of an item of `before` that equals it in everything else and whose
/// id `read` does not hold, so an item nobody changed keeps its identity across reads. An id the
/// file states is the item's, whatever it was before.
void adoptIDsOfUnchangedItems(ConfigFileDocument &read, const QList<ConfigItem> &before);

/// Applies an in-app change to a configuration file that was edited outside the application since
/// the application read it.
///
/// `base` is what the application last read or wrote, `ours` the document it wants to save, and
/// `theirs` the file as it is now, an id it repeats being its first item's (renewRepeatedIDs). The
/// change from `base` to `ours`, item by item (by id) and plugin by plugin, is carried over to
/// `theirs`: an item the change adds, edits or removes must be as in `base` on disk (or already as
/// in `ours`); a plugin's settings likewise. Items the file has without an id get fresh ids on
/// every read, so such an item that equals one of `base` in everything else counts as that one.
/// Items added by the change go after the item they follow in `ours`. Fails, with the reason for
/// the user, where the change no longer applies: the item was edited or deleted on disk, or its
/// trigger is now used by an item of the file.
Result<ConfigFileDocument, QString> mergeConfigChange(
    const ConfigFileDocument &base, const ConfigFileDocument &ours, ConfigFileDocument theirs);

} // namespace pellix
