#pragma once

#include "config/ConfigFileDocument.h"
#include "config/Result.h"

#include <QString>

namespace pellix {

/// Items the file holds without an id get a fresh id on every read. Gives each of them (the items
/// of `read.unstatedIDs`) the id of an item of `before` that equals it in everything else and whose
/// id `read` does not hold, so an item nobody changed keeps its identity across reads. An id the
/// file states is the item's, whatever it was before.
void adoptIDsOfUnchangedItems(ConfigFileDocument &read, const QList<ConfigItem> &before);

/// Applies an in-app change to a configuration file that was edited outside the application since
/// the application read it.
///
/// `base` is what the application last read or wrote, `ours` the document it wants to save, and
/// `theirs` the file as it is now. The change from `base` to `ours`, item by item (by id) and
/// plugin by plugin, is carried over to `theirs`: an item the change adds, edits or removes must
/// be as in `base` on disk (or already as in `ours`); a plugin's settings likewise. Items the file
/// has without an id get fresh ids on every read, so such an item that equals one of `base` in
/// everything else counts as that one. Items added by the change go after the item they follow in
/// `ours`. Fails, with the reason for the user, where the change no longer applies: the item was
/// edited or deleted on disk, or its trigger is now used by an item of the file.
Result<ConfigFileDocument, QString> mergeConfigChange(
    const ConfigFileDocument &base, const ConfigFileDocument &ours, ConfigFileDocument theirs);

} // namespace pellix
