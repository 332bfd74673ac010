/*
 * Keeps clipboard data in a map by type, where text and bytes share one entry, so a string set for
 * a type can be read back as its UTF-8 bytes.
 */
#pragma once

#include "config/ConfigClipboard.h"

#include <QMap>

namespace pellix::test {

/// A pasteboard in memory: one byte representation per type; strings are kept as UTF-8.
class FakeConfigClipboard final : public ConfigClipboardWriting
{
public:
    int clearContents() override
    {
        contents.clear();
        // Setting data does not advance the count: the first clear returns 1, and writes after it
        // leave 1.
        return ++changeCount;
    }

    bool setData(const QByteArray &data, const QString &type) override
    {
        contents.insert(type, data);
        return true;
    }

    bool setString(const QString &string, const QString &type) override { return setData(string.toUtf8(), type); }

    std::optional<QString> string(const QString &type) const override
    {
        // Tells a missing type from one stored with empty data.
        if (!contents.contains(type))
            return std::nullopt;
        return QString::fromUtf8(contents.value(type));
    }

    std::optional<QByteArray> data(const QString &type) const override
    {
        if (!contents.contains(type))
            return std::nullopt;
        return contents.value(type);
    }

    QMap<QString, QByteArray> contents;
    int changeCount = 0;
};

} // namespace pellix::test
