#pragma once

#include "commands/plugins/PluginManifest.h"

#include <QJsonObject>

namespace pellix {

/// Part of every request: where the configuration lives, what is frontmost, and when.
struct PluginExecutionContext
{
    QString configPath;
    std::optional<QString> frontmostAppBundleID;
    /// ISO 8601 in UTC with whole seconds: "2026-12-12T11:07:17Z".
    QString timestamp;

    QJsonObject toJson() const;
    friend bool operator==(const PluginExecutionContext &, const PluginExecutionContext &) = default;
};

/// Standard input of an "execute" run.
struct PluginExecutionRequest
{
    QString pluginID;
    QString actionID;
    JSONObject params;
    JSONObject settings;
    PluginExecutionContext context;

    /// Compact JSON; fails on a number JSON cannot hold (NaN, infinity).
    Result<QByteArray, JSONEncodingError> encoded() const;
    friend bool operator==(const PluginExecutionRequest &, const PluginExecutionRequest &) = default;
};

/// Standard input of a "hook" run.
struct PluginHookRequest
{
    QString pluginID;
    PluginHook hook = PluginHook::AppDidLaunch;
    JSONObject settings;
    PluginExecutionContext context;

    Result<QByteArray, JSONEncodingError> encoded() const;
    friend bool operator==(const PluginHookRequest &, const PluginHookRequest &) = default;
};

/// Standard output of a successful "execute" run, and the answer of every action run.
struct PluginExecutionResponse
{
    bool success = false;
    std::optional<QString> message;
    std::optional<QStringList> searchKeywords;
    std::optional<JSONObject> updatedDefaults;
    std::optional<QStringList> warnings;

    static PluginExecutionResponse failure(const QString &message) { return { false, message, {}, {}, {} }; }

    /// Reads one response object; keys it does not define are ignored.
    static DecodeResult<PluginExecutionResponse> fromJsonText(const QByteArray &data);
    friend bool operator==(const PluginExecutionResponse &, const PluginExecutionResponse &) = default;
};

/// The timestamp format of the context.
QString pluginTimestamp(const QDateTime &time);

} // namespace pellix
