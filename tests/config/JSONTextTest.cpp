/*
 * Pins the text prettyJSONText writes: the same bytes as Qt's indented form when no container is
 * empty, and a short one-line form for empty lists and objects.
 */
#include "config/JSONText.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Invalid text is reported with EXPECT only, so the caller goes on with a null document.
QJsonDocument documentOf(const char *json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document;
}

TEST(JSONTextTest, MatchesQtsIndentedLayoutWhereNoContainerIsEmpty)
{
    const std::vector<const char *> rows {
        R"({"b": 1, "a": [true, null, -2.5, "x"], "c": {"d": {"e": [[1, 2], ["y"]]}}})",
        R"([{"k": "v"}, 3, "text"])",
        // Structural characters and escapes inside strings are copied, not interpreted.
        R"({"odd,key:{}": "a,b:c{d}[e]\"f\\", "tab\tkey": "\\\"", "unicode": "\u00e9\u2028"})",
    };
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        const QJsonDocument document = documentOf(row);
        const QByteArray pretty = prettyJSONText(document);
        EXPECT_EQ(pretty, document.toJson(QJsonDocument::Indented));
        // Matching Qt's layout is not enough; the text must also parse back to the same document.
        EXPECT_EQ(QJsonDocument::fromJson(pretty), document);
    }
}

TEST(JSONTextTest, EmptyContainersStayOnOneLine)
{
    // "list" is written last here but expected second, because QJsonObject keeps its keys sorted.
    const QJsonDocument document = documentOf(R"({"items": [], "pluginSettings": {"p": {}}, "list": [[], {}]})");
    EXPECT_EQ(prettyJSONText(document), QByteArray(R"({
    "items": [],
    "list": [
        [],
        {}
    ],
    "pluginSettings": {
        "p": {}
    }
}
)"));
    EXPECT_EQ(prettyJSONText(QJsonDocument(QJsonObject())), QByteArray("{}\n"));
}

} // namespace
} // namespace pellix
