#include "config/ConfigClipboard.h"

#include "config/JSONText.h"

#include <QJsonDocument>
#include <QUtf8StringView>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

std::optional<ConfigItem> decodeItem(const QByteArray &data)
{
    auto parsed = parseJSONText(data);
    if (!parsed)
        return std::nullopt;
    auto item = ConfigItem::fromJson(parsed.value());
    if (!item)
        return std::nullopt;
    ConfigItem pasted = std::move(item).value();
    // A pasted item is a new item, whatever identifier the text carried.
    pasted.id = QUuid::createUuid();
    return pasted;
}

} // namespace

QString configItemPasteboardType()
{
    static const QString type = u"com.quorlenhaven.pellix.config-item"_s;
    return type;
}

QStringList legacyConfigItemPasteboardTypes()
{
    return { u"com.zazbel.config-item"_s };
}

QString plainTextPasteboardType()
{
    return u"text/plain"_s;
}

std::optional<QByteArray> encodeConfigItemForClipboard(const ConfigItem &item)
{
    // Qt's writer would turn a NaN or infinite parameter into something else; refuse instead.
    if (item.checkEncodable())
        return std::nullopt;
    return prettyJSONText(QJsonDocument(item.toJson()));
}

bool copyConfigItemToClipboard(ConfigClipboardWriting &clipboard, const ConfigItem &item)
{
    const std::optional<QByteArray> data = encodeConfigItemForClipboard(item);
    if (!data || !QUtf8StringView(*data).isValidUtf8())
        return false;
    // A pasteboard that could not be cleared holds nothing of ours; saying so beats a half write.
    if (clipboard.clearContents() < 1)
        return false;
    const bool wroteData = clipboard.setData(*data, configItemPasteboardType());
    const bool wroteText = clipboard.setString(QString::fromUtf8(*data), plainTextPasteboardType());
    return wroteData && wroteText;
}

std::optional<ConfigItem> readConfigItemFromClipboard(const ConfigClipboardWriting &clipboard)
{
    // A representation that holds no valid item never stops the search.
    if (const auto data = clipboard.data(configItemPasteboardType()))
        if (auto item = decodeItem(*data))
            return item;
    for (const QString &type : legacyConfigItemPasteboardTypes())
        if (const auto data = clipboard.data(type))
            if (auto item = decodeItem(*data))
                return item;
    if (const auto text = clipboard.string(plainTextPasteboardType()))
        return decodeItem(text->toUtf8());
    return std::nullopt;
}

} // namespace pellix
