// Key-cap texts of binding tokens and of shown binding titles.

#include "navigation/KeyLabels.h"

#include <gtest/gtest.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;

// The names of the escape and return keys match in any letter case. A single character is raised
// to upper case, é included, and longer text passes through unchanged.
TEST(KeyLabelsTest, NormalizeKeyLabel)
{
    const std::pair<QString, QString> rows[] = {
        { u"Esc"_s, u"ESC"_s },
        { u"ESCAPE"_s, u"ESC"_s },
        { u"RETURN"_s, u"Enter"_s },
        { u"enter"_s, u"Enter"_s },
        { u"e"_s, u"E"_s },
        { u"q"_s, u"Q"_s },
        { u"é"_s, u"É"_s },
        { u"d > d"_s, u"d > d"_s },
        { u"tab"_s, u"tab"_s },
        { u"f1"_s, u"f1"_s },
        { u""_s, u""_s },
    };
    for (const auto &[name, label] : rows)
        EXPECT_EQ(normalizeKeyLabel(name).toStdString(), label.toStdString()) << name.toStdString();
}

TEST(KeyLabelsTest, DisplayKeyLabel)
{
    // Columns are token, fallback title and label. A token that is set and not empty wins:
    // cmd+shift+p gives P and ignores the title. Modifiers are cut off, but a lone + stays and a
    // lone cmd shows as super. Return with a capital is left as it is in a token, while return
    // becomes Enter.
    const std::tuple<std::optional<QString>, QString, QString> rows[] = {
        { u"cmd+shift+p"_s, u"whatever"_s, u"P"_s },
        { u"ctrl+n"_s, u""_s, u"N"_s },
        { u"e"_s, u""_s, u"E"_s },
        { u"cmd+comma"_s, u""_s, u"comma"_s },
        { u"ctrl+shift+tab"_s, u""_s, u"tab"_s },
        { u"escape"_s, u""_s, u"ESC"_s },
        { u"return"_s, u""_s, u"Enter"_s },
        { u"Return"_s, u""_s, u"Return"_s },
        { std::nullopt, u"esc"_s, u"ESC"_s },
        { u""_s, u"d > d"_s, u"d > d"_s },
        { u"+"_s, u""_s, u"+"_s },
        { u"shift+a"_s, u""_s, u"A"_s },
        { u"cmd"_s, u""_s, u"super"_s },
    };
    for (const auto &[token, fallback, label] : rows)
        EXPECT_EQ(displayKeyLabel(token, fallback).toStdString(), label.toStdString())
            << token.value_or(u"(none)"_s).toStdString();
}

} // namespace
} // namespace pellix
