#pragma once

#include "config/ConfigFileDocument.h"

#include <QByteArray>

#include <optional>

namespace pellix {

/// Reads a configuration text straight into items, without building Qt's JSON tree first (which,
/// with its conversion and its destruction, was two thirds of loading a large file).
///
/// Only the regular case is handled here: well-formed JSON in the current item form. For anything
/// else (a syntax error, a value of the wrong type, a missing key, a duplicate key, the legacy
/// action form, an unusual text such as a lone surrogate or a number out of range) it returns
/// nullopt and the caller reads the text with Qt's parser, which gives the precise error or the
/// legacy conversion. Where it returns a document, that document equals what the Qt path reads.
///
/// `acceptBareList` also takes a plain array of items at the top, the oldest file form.
std::optional<ConfigFileDocument> decodeWellFormedConfig(const QByteArray &data, bool acceptBareList);

} // namespace pellix
