/*
 * Tests the short labels by which a choice can be picked from the keyboard. Each title is folded
 * to a match key of lower-case letters and digits, and a short beginning that no other key shares
 * becomes the label. Titles without a usable beginning get labels made from home-row letters,
 * which must not clash with those already taken from titles. The tables go through labelsOf, which
 * also checks that the choices themselves come back unchanged.
 */
#include "windows/ChoiceShortcutLabels.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Compares ids and titles by position while collecting the labels, so a reordered or altered
// choice fails in every table. Equal titles give equal ids here, which leaves the position as the
// only thing that tells such choices apart.
QList<std::optional<QString>> labelsOf(const QStringList &titles)
{
    QList<PluginDynamicChoice> choices;
    for (const QString &title : titles) {
        PluginDynamicChoice choice;
        choice.id = title + u"-id"_s;
        choice.title = title;
        choices.append(choice);
    }
    const QList<PluginDynamicChoice> labelled = assignChoiceShortcutLabels(choices);
    QList<std::optional<QString>> labels;
    for (qsizetype i = 0; i < labelled.size(); ++i) {
        EXPECT_EQ(labelled[i].id, choices[i].id);
        EXPECT_EQ(labelled[i].title, choices[i].title);
        labels.append(labelled[i].shortcutLabel);
    }
    return labels;
}

TEST(ChoiceShortcutLabelsTest, LabelsOfTitleLists)
{
    struct Row
    {
        const char *name;
        QStringList titles;
        QList<std::optional<QString>> labels;
    };
    // Mail and Maps share "ma", so each needs three characters, while Terminal needs one. The keys
    // abcdef and abcdxy first differ at the fifth character, too late for a label. Home-row
    // letters are handed out in the order j, f, k, d, skipping those in use: with Finder on f and
    // Journal on j, the two Mail entries get k and d.
    const std::vector<Row> rows {
        { "empty list", {}, {} },
        { "unique beginnings", { u"Mail"_s, u"Maps"_s, u"Terminal"_s }, { u"mai"_s, u"map"_s, u"t"_s } },
        { "equal titles get home-row labels", { u"Inbox"_s, u"Inbox"_s }, { u"j"_s, u"f"_s } },
        { "home-row labels avoid the title labels", { u"Finder"_s, u"Journal"_s, u"Mail"_s, u"Mail"_s },
            { u"f"_s, u"j"_s, u"k"_s, u"d"_s } },
        { "a unique beginning of four characters is no label", { u"abcdef"_s, u"abcdxy"_s }, { u"j"_s, u"f"_s } },
        { "a key that begins another has no label", { u"Notes"_s, u"Notes App"_s }, { u"j"_s, u"f"_s } },
        { "punctuation and emoji give an empty key", { u"!!!"_s, u"\U0001F600"_s, u"Xylophone"_s },
            { u"j"_s, u"f"_s, u"x"_s } },
        { "case, accents and width fold together", { u"Cafe"_s, u"CAFÉ"_s, u"ｃａｆｅ"_s },
            { u"j"_s, u"f"_s, u"k"_s } },
        { "a single choice", { u"Xylophone"_s }, { u"x"_s } },
        { "digits are keys", { u"2048"_s, u"Terminal"_s }, { u"2"_s, u"t"_s } },
        { "an untypeable beginning gets a home-row label", { u"Почта"_s, u"Terminal"_s }, { u"j"_s, u"t"_s } },
        { "untypeable titles that differ later", { u"Почта"_s, u"Поиск"_s }, { u"j"_s, u"f"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(labelsOf(row.titles), row.labels);
    }
}

TEST(ChoiceShortcutLabelsTest, MatchKeys)
{
    EXPECT_EQ(choiceMatchKey(u"Café Noir"_s), u"cafenoir"_s);
    EXPECT_EQ(choiceMatchKey(u"  Mail — Inbox (3) "_s), u"mailinbox3"_s);
    EXPECT_EQ(choiceMatchKey(u"ＭＡＩＬ"_s), u"mail"_s);
    // Letters of other scripts are lower-cased and kept in the key, although the label table shows
    // that they do not become labels.
    EXPECT_EQ(choiceMatchKey(u"Почта"_s), u"почта"_s);
}

TEST(ChoiceShortcutLabelsTest, SearchEndsWhenTitlesTakeEveryHomeRowLetter)
{
    // The nine titles take "j" ... "g"; every home-row label begins with one of them, so the two
    // equal titles can get none and the search must still end.
    const QStringList titles { u"Jot"_s, u"Fax"_s, u"Kit"_s, u"Dig"_s, u"Log"_s, u"Sun"_s, u"Arc"_s, u"Hub"_s,
        u"Gem"_s, u"Inbox"_s, u"Inbox"_s };
    const auto labels = labelsOf(titles);
    const QList<std::optional<QString>> expected { u"j"_s, u"f"_s, u"k"_s, u"d"_s, u"l"_s, u"s"_s, u"a"_s, u"h"_s,
        u"g"_s, std::nullopt, std::nullopt };
    EXPECT_EQ(labels, expected);

    // Eight letters taken: the ninth carries the generated labels.
    const auto eight = labelsOf({ u"Jot"_s, u"Fax"_s, u"Kit"_s, u"Dig"_s, u"Log"_s, u"Sun"_s, u"Arc"_s, u"Hub"_s,
        u"Inbox"_s, u"Inbox"_s });
    // The one free letter, g, cannot serve two titles by itself, so it is lengthened with the
    // first home-row letters, j and then f.
    EXPECT_EQ(eight.value(8), u"gj"_s);
    EXPECT_EQ(eight.value(9), u"gf"_s);
}

} // namespace
} // namespace pellix
