#pragma once

#include <QString>
#include <QStringList>

namespace pellix {

/// The home-row letters "jfkdlsahg", in that order.
const QStringList &homeRowHintAlphabet();
/// All 26 letters, the home-row ones first: "jfkdlsahgurmviecowxpqzytnb".
const QStringList &fullHintAlphabet();

/// The label of one index, numbered bijectively over the alphabet with the last letter least
/// significant, as spreadsheet columns are: over the home row 0 "j", 8 "g", 9 "jj", 10 "jf", 90 "jjj".
/// A negative index gives the empty label.
QString hintLabel(qsizetype index, bool useFullAlphabet);

/// Exactly `count` labels of which none is a prefix of another (empty below 1). Labels are made in
/// index order; a label whose extension is made gives way to it, and the survivors keep their
/// order, so the list is not in index order once longer labels appear.
QStringList hintLabels(qsizetype count, bool useFullAlphabet);

} // namespace pellix
