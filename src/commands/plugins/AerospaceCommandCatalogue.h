#pragma once

#include "commands/plugins/PluginFieldSchema.h"

#include <QList>
#include <QString>

#include <span>
#include <utility>

namespace pellix {

/// The plugin identifier of the bundled window-manager package.
inline constexpr QStringView kAerospacePluginID = u"core.aerospace";

/// One operation of the window manager: its identifier (the value of the parameter "operation"),
/// the label of its choice in the operation picker, a one-sentence description (English source of
/// the translation) and a sample command line for display. Running an operation builds its command
/// from the parameters, never from this sample.
struct AerospaceOperation
{
    const char16_t *identifier;
    const char16_t *label;
    const char *description;
    const char16_t *commandLine;
};

/// The 68 operations in catalogue order. The bundled package's manifest takes its operation
/// choices from this table.
std::span<const AerospaceOperation> aerospaceOperations();

/// The catalogue entry of an operation, compared exactly. An unknown operation gets a generic
/// description and "aerospace " followed by the operation with every "-" made a space.
/// The pair is (description, command line).
std::pair<QString, QString> aerospaceCommandCatalogue(const QString &operation);

/// The choices of the field "boundariesAction" for an operation; nothing when the operation keeps
/// the manifest's own choices.
std::optional<QList<PluginFieldOption>> aerospaceBoundariesOptions(const QString &operation);

} // namespace pellix
