#pragma once

#include <QList>

namespace orvel::EditDistance {

// The Levenshtein distance with unit costs between two sequences of symbol ids, in time about
// n·m/64 and memory linear in the shorter one: the common ends are dropped, then the columns
// are computed 64 rows at a time (Myers' bit-vector algorithm in Hyyrö's blocked form).
qint64 between(const QList<int>& a, const QList<int>& b);

}  // namespace orvel::EditDistance
