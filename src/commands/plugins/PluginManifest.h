#pragma once

#include "commands/plugins/PluginActionDescriptor.h"

namespace pellix {

/// The decoded "plugin.json" (or "<name>.plugin.json"). Decoding is all or nothing: unknown keys
/// are ignored at every level, but one missing mandatory member, wrong type or unknown
/// enumeration text anywhere fails the whole manifest.
struct PluginManifest
{
    QString id;
    QString name;
    QString version;
    /// Relative to the folder that holds the manifest.
    QString executable;
    QList<PluginCapability> capabilities;
    QList<PluginActionDescriptor> actions;
    std::optional<QList<PluginFieldSchema>> settingsSchema;
    std::optional<QList<PluginHook>> hooks;
    /// "requiredPrograms": programs the plugin's executable runs, looked up on PATH. While one is
    /// missing the package cannot do anything, and the catalogue counts it invalid.
    std::optional<QStringList> requiredPrograms;

    static DecodeResult<PluginManifest> fromJson(const QJsonValue &value, const JSONCodingPath &path = {});
    /// Parses and decodes the bytes of a manifest file.
    static DecodeResult<PluginManifest> fromJsonText(const QByteArray &data);

    friend bool operator==(const PluginManifest &, const PluginManifest &) = default;
};

} // namespace pellix
