/*
 * Pins down hint label generation with fixed tables and a broad sweep. The alphabet test fixes the
 * letter order on which the literal labels in the later tables rest. One table checks the label of
 * a single index, another checks whole label sets for a given count, and the last test checks size
 * and prefix-freedom over many counts for both alphabets.
 */
#include "config/HintLabels.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

QStringList split(const QString &labels)
{
    return labels.split(u' ', Qt::SkipEmptyParts);
}

TEST(HintLabelsTest, Alphabets)
{
    EXPECT_EQ(homeRowHintAlphabet().join(QString()), u"jfkdlsahg"_s);
    EXPECT_EQ(fullHintAlphabet().join(QString()), u"jfkdlsahgurmviecowxpqzytnb"_s);
}

struct LabelRow
{
    qsizetype index;
    bool full;
    const char *label;
};

TEST(HintLabelsTest, HintLabelNumbersBijectivelyWithTheLastLetterLeastSignificant)
{
    // Nine home-row letters give indices 0 to 8 one letter and the next 81 two, so 89 is "gg" and
    // 90 starts "jjj". With 26 letters the two-letter range ends at 26 + 676 - 1 = 701. A negative
    // index yields an empty label.
    const std::vector<LabelRow> rows {
        { 0, false, "j" },
        { 1, false, "f" },
        { 8, false, "g" },
        { 9, false, "jj" },
        { 10, false, "jf" },
        { 17, false, "jg" },
        { 18, false, "fj" },
        { 89, false, "gg" },
        { 90, false, "jjj" },
        { 91, false, "jjf" },
        { 25, true, "b" },
        { 26, true, "jj" },
        { 27, true, "jf" },
        { 52, true, "fj" },
        { 701, true, "bb" },
        { 702, true, "jjj" },
        { -1, false, "" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << (row.full ? " full" : " home row"));
        EXPECT_EQ(hintLabel(row.index, row.full), QString::fromLatin1(row.label));
    }
}

struct LabelsRow
{
    const char *name;
    qsizetype count;
    bool full;
    QStringList labels;
};

TEST(HintLabelsTest, HintLabelsDropTheShorterLabelAndKeepGenerationOrder)
{
    // The second letter varies fastest, matching generation order from "jj" to "gg".
    QStringList twoLetters;
    for (const QString &first : homeRowHintAlphabet())
        for (const QString &second : homeRowHintAlphabet())
            twoLetters.append(first + second);

    // A label is dropped once longer ones extend it: ten labels lose "j" and gain "jj" and "jf", 8
    // + 2 = 10. Eighteen also lose "f": 7 + 9 + 2.
    const std::vector<LabelsRow> rows {
        { "zero", 0, false, {} },
        { "negative", -3, false, {} },
        { "one", 1, false, { u"j"_s } },
        { "nine home-row", 9, false, split(u"j f k d l s a h g"_s) },
        { "ten home-row", 10, false, split(u"f k d l s a h g jj jf"_s) },
        { "eighteen home-row", 18, false, split(u"k d l s a h g jj jf jk jd jl js ja jh jg fj ff"_s) },
        { "eighty-one home-row", 81, false, twoLetters },
        { "eighty-two home-row", 82, false, twoLetters.mid(1) + split(u"jjj jjf"_s) },
        { "twenty-six full", 26, true, fullHintAlphabet() },
        { "twenty-seven full", 27, true, fullHintAlphabet().mid(1) + split(u"jj jf"_s) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hintLabels(row.count, row.full), row.labels);
    }
}

TEST(HintLabelsTest, EveryCountUpToFiveHundredIsExactAndPrefixFree)
{
    for (const bool full : { false, true }) {
        // Reaching 500 takes the home-row alphabet past 81 into three-letter labels.
        for (qsizetype count = 1; count <= 500; ++count) {
            const QStringList labels = hintLabels(count, full);
            ASSERT_EQ(labels.size(), count) << count;
            // Sorting a copy makes neighbour checks enough, and duplicates fail too, since a
            // string starts with itself.
            QStringList sorted = labels;
            sorted.sort();
            // In sorted order a label that is a prefix of others sits right before one of them.
            for (qsizetype i = 0; i + 1 < sorted.size(); ++i)
                ASSERT_FALSE(sorted.at(i + 1).startsWith(sorted.at(i)))
                    << (full ? "full " : "home row ") << count << ": " << sorted.at(i).toStdString() << " / "
                    << sorted.at(i + 1).toStdString();
        }
    }
}

} // namespace
} // namespace pellix
