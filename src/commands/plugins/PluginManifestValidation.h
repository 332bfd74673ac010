#pragma once

#include "commands/plugins/PluginManifest.h"

#include <QStringList>

#include <optional>

namespace pellix {

/// The problems of a decoded manifest that decoding cannot catch: blank names, a missing executable
/// or one outside the package, duplicate identifiers and keys, a main element key naming no field.
/// Every problem is reported, in a fixed order; empty when the manifest is valid.
///
/// `executablePath` is the standardized program path the catalogue computed; `packageRoot` is the
/// package folder of a directory package and absent for a single-file package. The only effect is
/// one existence test of the executable.
QStringList validateManifest(
    const PluginManifest &manifest, const QString &executablePath, const std::optional<QString> &packageRoot);

} // namespace pellix
