#pragma once

#include "config/ConfigItem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellix {

/// A pasteboard as the configuration list copies to and pastes from: the system clipboard, or
/// another stand-in. Types are MIME types.
class ConfigClipboardWriting
{
public:
    virtual ~ConfigClipboardWriting() = default;

    /// Empties the pasteboard; returns its new change count.
    virtual int clearContents() = 0;
    /// Adds one representation to what the pasteboard holds.
    virtual bool setData(const QByteArray &data, const QString &type) = 0;
    virtual bool setString(const QString &string, const QString &type) = 0;

    /// Nothing when the pasteboard holds no such representation.
    virtual std::optional<QString> string(const QString &type) const = 0;
    virtual std::optional<QByteArray> data(const QString &type) const = 0;
};

/// "com.quorlenhaven.pellix.config-item": written on copy and read first on paste.
QString configItemPasteboardType();
/// Older private types, read on paste after the current one.
QStringList legacyConfigItemPasteboardTypes();
/// Plain text, written on copy and read last on paste.
QString plainTextPasteboardType();

/// One item as pretty-printed JSON with sorted keys, in the configuration file's item form;
/// nothing when it cannot be encoded.
std::optional<QByteArray> encodeConfigItemForClipboard(const ConfigItem &item);

/// Replaces the pasteboard's contents with the item under the private type and as plain text.
/// When the item cannot be encoded nothing is written and the result is false; a pasteboard whose
/// clearing answers a change count below 1 is left empty and the result is false too.
bool copyConfigItemToClipboard(ConfigClipboardWriting &clipboard, const ConfigItem &item);

/// The first representation that holds one valid item (current type, legacy types, plain text),
/// with a new identifier; nothing when none does.
std::optional<ConfigItem> readConfigItemFromClipboard(const ConfigClipboardWriting &clipboard);

} // namespace pellix
