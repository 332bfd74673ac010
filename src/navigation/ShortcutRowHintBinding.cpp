/*
 * Gives list rows their hint sequences and spaces out sequences for badges. Repeated ids are
 * dropped before labels are requested, so a duplicate row uses up no label and the labels follow
 * row order.
 */
#include "navigation/ShortcutRowHintBinding.h"

#include "config/HintLabels.h"

#include <QSet>
#include <QStringList>

namespace pellix {

using namespace Qt::StringLiterals;

QList<ShortcutRowHintBinding> ShortcutRowHintBinding::makeBindings(const QList<ShortcutRowHintTarget> &targets)
{
    QList<ShortcutRowHintTarget> unique;
    QSet<QString> seen;
    for (const ShortcutRowHintTarget &target : targets) {
        if (seen.contains(target.id))
            continue;
        seen.insert(target.id);
        unique.append(target);
    }
    const QStringList labels = hintLabels(unique.size(), true);
    QList<ShortcutRowHintBinding> bindings;
    bindings.reserve(unique.size());
    // Bounded by both lists, so a row beyond the supplied labels gets no binding. A label "jk"
    // becomes the sequence "fjk".
    for (qsizetype index = 0; index < unique.size() && index < labels.size(); ++index)
        bindings.append({ unique[index].id, unique[index].title, u"f"_s + labels[index] });
    return bindings;
}

QString spacedHintSequence(const QString &sequence)
{
    QStringList characters;
    // Whole code points, so a character outside the BMP is not split in two.
    for (char32_t codePoint : sequence.toUcs4())
        characters.append(QString::fromUcs4(&codePoint, 1));
    return characters.join(u' ');
}

} // namespace pellix
