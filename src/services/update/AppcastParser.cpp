/*
 * Turns the bytes of an RSS update feed into release items and picks the one to offer. parse()
 * walks the XML once, hands each item element to readItem() and converts the collected texts into
 * an AppcastItem. bestUpdate() then filters by channel and ranks with compareVersions(). The
 * functions keep no state between calls, and a feed is accepted whole or rejected with a message.
 */
#include "services/update/AppcastParser.h"

#include <QCoreApplication>
#include <QVersionNumber>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

std::optional<QUrl> webPage(const QString &text)
{
    // A feed could name any URL; only web pages are handed to the desktop's opener, never a
    // local file or a program's own scheme.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // Requiring a host also turns away relative links and empty text, so a missing link element
    // ends up as no page.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != u"https" && url.scheme() != u"http")
        return std::nullopt;
    return url;
}

// Raw texts of one item, gathered from its child elements and its enclosure's attributes; an empty
// string means not given.
struct ItemFields
{
    QString title;
    QString version;
    QString shortVersion;
    std::optional<QString> channel;
    QString link;
    QString releaseNotesLink;
};

void readEnclosureAttributes(const QXmlStreamAttributes &attributes, ItemFields &fields)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QString value = attribute.value().toString().trimmed();
        // Attributes only fill gaps, while a child element assigns outright, so a non-empty
        // element wins whichever comes first.
        if (attribute.name() == u"version" && fields.version.isEmpty())
            fields.version = value;
        else if (attribute.name() == u"shortVersionString" && fields.shortVersion.isEmpty())
            fields.shortVersion = value;
    }
}

/// Reads one <item> up to its end element.
ItemFields readItem(QXmlStreamReader &reader)
{
    ItemFields fields;
    // Counts the open elements around the reader inside the item. It rises only for an enclosure
    // and whatever is nested in it, so an end element at depth 0 is the item's own.
    int depth = 0;
    // Malformed XML also ends this loop with the fields read so far; parse() then sees the
    // reader's error and discards them.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (depth == 0)
                break;
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (depth > 0) {
            ++depth;
            continue;
        }
        const QStringView name = reader.name();
        if (name == u"enclosure") {
            readEnclosureAttributes(reader.attributes(), fields);
            ++depth;
            continue;
        }
        // Each of these reads up to its own end element, so the depth stays.
        const auto text
            = [&reader] { return reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed(); };
        if (name == u"title")
            fields.title = text();
        else if (name == u"version")
            fields.version = text();
        else if (name == u"shortVersionString")
            fields.shortVersion = text();
        else if (name == u"channel") {
            // An empty channel is the default one.
            const QString channel = text();
            if (!channel.isEmpty())
                fields.channel = channel;
        } else if (name == u"link")
            fields.link = text();
        else if (name == u"releaseNotesLink")
            fields.releaseNotesLink = text();
        else
            reader.skipCurrentElement();
    }
    return fields;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("AppcastParser", text);
}

} // namespace

AppcastParseResult AppcastParser::parse(const QByteArray &document)
{
    AppcastParseResult result;
    if (document.trimmed().isEmpty()) {
        result.error = translated("The update feed is empty.");
        return result;
    }
    QXmlStreamReader reader(document);
    bool sawRoot = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!sawRoot) {
            sawRoot = true;
            if (reader.name() != u"rss") {
                result.error = translated("The update feed is not an RSS document.");
                return result;
            }
            continue;
        }
        // Other elements are stepped into rather than skipped, which is how the items inside the
        // RSS channel element are reached.
        if (reader.name() != u"item")
            continue;
        const ItemFields fields = readItem(reader);
        if (fields.version.isEmpty())
            continue;
        AppcastItem item;
        item.title = fields.title;
        item.version = fields.version;
        item.displayVersionString = fields.shortVersion.isEmpty() ? fields.version : fields.shortVersion;
        item.channel = fields.channel;
        item.releasePage = webPage(fields.link);
        // The release notes link stands in when the main link is missing or not a web page.
        if (!item.releasePage)
            item.releasePage = webPage(fields.releaseNotesLink);
        result.items.append(item);
    }
    if (reader.hasError()) {
        // Items read before the error are dropped too, so a feed cut off halfway offers nothing.
        result.items.clear();
        result.error = translated("The update feed is not valid XML (line %1: %2).")
                           .arg(reader.lineNumber())
                           .arg(reader.errorString());
    }
    return result;
}

int AppcastParser::compareVersions(const QString &left, const QString &right)
{
    qsizetype leftSuffix = 0;
    qsizetype rightSuffix = 0;
    const QVersionNumber leftNumber = QVersionNumber::fromString(left.trimmed(), &leftSuffix).normalized();
    const QVersionNumber rightNumber = QVersionNumber::fromString(right.trimmed(), &rightSuffix).normalized();
    // Validity comes from how many characters were parsed, not from the number itself: normalizing
    // strips trailing zeros, so "0" ends up as empty as "abc" does. Thus "0" ranks above "abc",
    // and two texts without a number compare equal. Text after the number is ignored, so "1.10-rc"
    // equals "1.10".
    const bool leftValid = leftSuffix > 0;
    const bool rightValid = rightSuffix > 0;
    if (leftValid != rightValid)
        return leftValid ? 1 : -1;
    return QVersionNumber::compare(leftNumber, rightNumber);
}

std::optional<AppcastItem> AppcastParser::bestUpdate(
    const QList<AppcastItem> &items, const QString &currentVersion, const QSet<QString> &allowedChannels)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : items) {
        if (item.channel && !allowedChannels.contains(*item.channel))
            continue;
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        // Only a strictly higher version replaces the candidate, so the earlier of two equals
        // stays. With current "1.9" and items "1.9", "2.0", "2", the first is not newer, "2.0" is
        // taken and "2" does not displace it.
        if (!best || compareVersions(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

} // namespace pellix
