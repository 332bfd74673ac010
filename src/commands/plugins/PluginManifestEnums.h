#pragma once

#include <QString>
#include <QStringList>

#include <concepts>
#include <optional>

namespace pellix {

/// The kind of value and control of a field. `EnumChoice` is written "enum" in manifests.
enum class PluginFieldKind { String, Shortcut, Boolean, EnumChoice, Path, Integer, Number };
/// What a `Path` field selects.
enum class PluginPathKind { Application, File, Directory };
/// What a plugin declares that it offers.
enum class PluginCapability { Actions, Settings, Hooks };
/// Lifecycle events a plugin may receive; its raw value is also its identity.
enum class PluginHook { AppDidLaunch, ConfigDidReload };

/// The enumerations a manifest spells as text. Each has one table of its texts, in case order.
template <typename T>
concept PluginManifestEnum = std::same_as<T, PluginFieldKind> || std::same_as<T, PluginPathKind>
    || std::same_as<T, PluginCapability> || std::same_as<T, PluginHook>;

template <PluginManifestEnum Enum> QString rawValue(Enum value);
/// Nothing for a text that names no case (texts are matched exactly, case included).
template <PluginManifestEnum Enum> std::optional<Enum> enumFromRaw(const QString &raw);
/// Every case's text, in case order.
template <PluginManifestEnum Enum> QStringList enumRawValues();

} // namespace pellix
