/*
 * Makes keyboard hint labels from one of two fixed alphabets, whose letter order decides which
 * labels come first. hintLabel turns an index into a label without keeping any state. hintLabels
 * calls it with rising indexes and sets aside each label that a longer one begins with, until
 * enough usable ones are left.
 */
#include "config/HintLabels.h"

#include <QHash>

#include <vector>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QStringList lettersOf(const QString &text)
{
    QStringList letters;
    for (const QChar c : text)
        letters.append(QString(c));
    return letters;
}

} // namespace

const QStringList &homeRowHintAlphabet()
{
    static const QStringList alphabet = lettersOf(u"jfkdlsahg"_s);
    return alphabet;
}

const QStringList &fullHintAlphabet()
{
    static const QStringList alphabet = lettersOf(u"jfkdlsahgurmviecowxpqzytnb"_s);
    return alphabet;
}

QString hintLabel(qsizetype index, bool useFullAlphabet)
{
    const QStringList &alphabet = useFullAlphabet ? fullHintAlphabet() : homeRowHintAlphabet();
    const qsizetype n = alphabet.size();
    QString label;
    // Subtracting 1 from the quotient gives numbering without a zero digit. Home row, index 10: 10
    // / 9 = 1, remainder 1 gives "f"; the value becomes 0, which gives "j" in front; then -1 ends
    // the loop with "jf".
    for (qsizetype value = index; value >= 0;) {
        const qsizetype q = value / n;
        label.prepend(alphabet.at(value - q * n));
        value = q - 1;
    }
    return label;
}

QStringList hintLabels(qsizetype count, bool useFullAlphabet)
{
    if (count < 1)
        return {};

    // Labels come in index order, so the only label a new one can extend is the one a letter
    // shorter, made earlier; it is dropped (marked, then compacted) to keep the list prefix-free.
    std::vector<QString> made;
    std::vector<bool> dropped;
    QHash<QString, std::size_t> position;
    qsizetype alive = 0;
    // Ten home-row labels take indexes 0 to 10: "jj" drops "j", leaving nine alive, and "jf" makes
    // ten.
    for (qsizetype index = 0; alive < count; ++index) {
        QString label = hintLabel(index, useFullAlphabet);
        if (label.size() >= 2) {
            const auto shorter = position.constFind(label.chopped(1));
            if (shorter != position.constEnd() && !dropped[*shorter]) {
                dropped[*shorter] = true;
                --alive;
            }
        }
        // Runs before the push and the move: the size is still this label's index, and the text is
        // still there.
        position.insert(label, made.size());
        made.push_back(std::move(label));
        dropped.push_back(false);
        ++alive;
    }

    QStringList labels;
    labels.reserve(count);
    for (std::size_t i = 0; i < made.size(); ++i)
        if (!dropped[i])
            labels.append(made[i]);
    return labels;
}

} // namespace pellix
