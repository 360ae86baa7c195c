/*
 * Keeps only the differences between neighbouring cells of the distance table, which are -1, 0 or
 * 1, as bits in a plus word and a minus word. After the ends are trimmed, a match mask is built
 * for each pattern symbol; each text symbol then advances the table by one column, block by block,
 * while a running score follows the bottom cell.
 */
#include "EditDistance.h"

#include <QHash>

#include <cstdint>
#include <vector>

namespace orvel::EditDistance {

namespace {

using Word = std::uint64_t;

}  // namespace

qint64 between(const QList<int>& a, const QList<int>& b) {
    // Equal ends change nothing of the distance.
    qsizetype begin = 0;
    qsizetype endA = a.size();
    qsizetype endB = b.size();
    while (begin < endA && begin < endB && a[begin] == b[begin]) ++begin;
    while (endA > begin && endB > begin && a[endA - 1] == b[endB - 1]) {
        --endA;
        --endB;
    }
    // The pattern (rows) is the shorter side: fewer blocks per column.
    const bool aShorter = endA - begin <= endB - begin;
    const QList<int>& pattern = aShorter ? a : b;
    const QList<int>& text = aShorter ? b : a;
    const qsizetype m = (aShorter ? endA : endB) - begin;
    const qsizetype n = (aShorter ? endB : endA) - begin;
    // The shorter side is used up, so the rest of the longer one is pure insertion: {1,2} against
    // {1,2,3} gives 1, equal input 0. Past this point m is at least 1, which blocks - 1 needs.
    if (m == 0) return n;

    const qsizetype blocks = (m + 63) / 64;
    // One bit per row where the pattern holds the symbol.
    QHash<int, std::vector<Word>> peq;
    for (qsizetype i = 0; i < m; ++i) {
        std::vector<Word>& bits = peq[pattern[begin + i]];
        if (bits.empty()) bits.assign(std::size_t(blocks), 0);
        bits[std::size_t(i / 64)] |= Word(1) << (i % 64);
    }
    const std::vector<Word> none(std::size_t(blocks), 0);
    // Column 0 counts 0, 1, 2 up to m, so its vertical steps are all +1 and the score starts at m.
    std::vector<Word> pv(std::size_t(blocks), ~Word(0));
    std::vector<Word> mv(std::size_t(blocks), 0);
    const int lastBit = int((m - 1) % 64);
    qint64 score = m;
    Word* pvs = pv.data();
    Word* mvs = mv.data();
    const std::size_t last = std::size_t(blocks - 1);
    for (qsizetype j = 0; j < n; ++j) {
        const auto found = peq.constFind(text[begin + j]);
        // Both arms are lvalues, so no vector is copied and the pointer stays valid while peq is
        // unchanged.
        const Word* eqs = (found == peq.constEnd() ? none : *found).data();
        Word hinPlus = 1;  // the top row grows by one per column
        Word hinMinus = 0;
        for (std::size_t k = 0; k <= last; ++k) {
            const Word pvk = pvs[k];
            const Word mvk = mvs[k];
            const Word eq = eqs[k] | hinMinus;
            const Word xv = eqs[k] | mvk;
            const Word xh = (((eq & pvk) + pvk) ^ pvk) | eq;
            Word ph = mvk | ~(xh | pvk);
            Word mh = pvk & xh;
            if (k == last) {
                // Row m sits at lastBit of the last block (m = 65 gives two blocks and bit 0); it
                // must be read before the shift below moves it.
                score += qint64((ph >> lastBit) & 1) - qint64((mh >> lastBit) & 1);
            }
            // Bit 63 is the horizontal step at the block's bottom row, which the next block takes
            // in at its top.
            const Word outPlus = ph >> 63;
            const Word outMinus = mh >> 63;
            ph = (ph << 1) | hinPlus;
            mh = (mh << 1) | hinMinus;
            pvs[k] = mh | ~(xv | ph);
            mvs[k] = ph & xv;
            hinPlus = outPlus;
            hinMinus = outMinus;
        }
    }
    return score;
}

}  // namespace orvel::EditDistance
