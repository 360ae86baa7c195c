// The correction analysis: the distance over user-perceived characters, the heard-to-meant
// pairs over tokens, the terms around the changed characters, and the bound above which only
// the distance is computed.

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <vector>

#include "learn/CorrectionAnalyzer.h"
#include "learn/EditDistance.h"

using namespace orvel;

using Pairs = QList<CorrectionAliasPair>;
// Lets the list travel through QtTest's data columns, which store values by metatype. The macro
// has to stand in the global namespace, so it comes before the anonymous one.
Q_DECLARE_METATYPE(Pairs)

namespace {

// The textbook distance in rolling rows: the reference for the bounded path.
qint64 referenceDistance(const QList<int>& a, const QList<int>& b) {
    // Holds one row of the matrix: row[j] is the distance from the symbols of `a` read so far to
    // the first j of `b`. It starts as 0, 1, 2 and so on, since j symbols must be inserted. For a
    // = {1} and b = {2, 1} it goes from 0 1 2 to 1 1 1, and the result is 1.
    std::vector<qint64> row(std::size_t(b.size() + 1));
    for (qsizetype j = 0; j <= b.size(); ++j) row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qint64 diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // The old value must be saved before it is overwritten: it is the cell above now and
            // the diagonal for the next j.
            const qint64 up = row[std::size_t(j)];
            row[std::size_t(j)] = std::min(
                {up + 1, row[std::size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[std::size_t(b.size())];
}

// Symbols run from 0 to alphabet - 1. The generator is passed by reference, so successive lists
// continue one sequence and differ.
QList<int> randomSymbols(QRandomGenerator& random, qsizetype length, int alphabet) {
    QList<int> list;
    for (qsizetype i = 0; i < length; ++i) list.append(int(random.bounded(alphabet)));
    return list;
}

// A text of `length` characters mixing Han characters, Latin words and punctuation.
QString mixedText(qsizetype length, quint32 seed) {
    // The same seed gives the same text on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    // The number of pieces must match the bound of 10 in the loop below. The pieces hold only
    // characters of one UTF-16 unit, so a length in units is also a length in characters.
    static const QString pieces[] = {QStringLiteral("明天"),     QStringLiteral("去"),
                                     QStringLiteral("北京"),     QStringLiteral("开会"),
                                     QStringLiteral(" README "), QStringLiteral("，"),
                                     QStringLiteral("ppt"),      QStringLiteral("文件夹"),
                                     QStringLiteral("。"),       QStringLiteral(" please ")};
    QString text;
    while (text.size() < length) text += pieces[random.bounded(10)];
    return text.left(length);
}

}  // namespace

class TestCorrectionAnalyzer : public QObject {
    Q_OBJECT

  private slots:
    void analysesCorrections_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<qint64>("distance");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<Pairs>("pairs");

        QTest::newRow("equal texts") << "明天去北京开会"
                                     << "明天去北京开会" << qint64(0) << QStringList() << Pairs();
        QTest::newRow("empty before") << ""
                                      << "北京" << qint64(2) << QStringList{"北京"} << Pairs();
        // One replaced character gives distance 1. The term starts at the changed character and
        // takes in the two shared ones after it, which tells a bare 京 apart by its context.
        QTest::newRow("one Han character, shared context")
            << "明天去北经开会"
            << "明天去北京开会" << qint64(1) << QStringList{"京开会"}
            << Pairs{{"经开会", "京开会"}};
        QTest::newRow("two Han characters, candidate gives way")
            << "明天去背景开会"
            << "明天去北京开会" << qint64(2) << QStringList{"北京开会"}
            << Pairs{{"背景开会", "北京开会"}};
        // Only one character, 夹, follows the change, which is too little shared context for a term
        // or a pair.
        QTest::newRow("one shared character only")
            << "打开文建夹"
            << "打开文件夹" << qint64(1) << QStringList() << Pairs();
        // The letters differ in case, so none match: six replacements and one deletion make 7. The
        // pair joins the two heard words with a space.
        QTest::newRow("Latin words joined")
            << "please open the read me file"
            << "please open the README file" << qint64(7) << QStringList{"README"}
            << Pairs{{"read me", "README"}};
        // The whole sentence becomes the term, with three Han characters around the word. In the
        // next case there are five, and no term is suggested.
        QTest::newRow("Latin change spreads over Han")
            << "把ppt发我"
            << "把PPT发我" << qint64(3) << QStringList{"把PPT发我"} << Pairs();
        QTest::newRow("span over the Han limit")
            << "请把ppt发给我"
            << "请把PPT发给我" << qint64(3) << QStringList() << Pairs();
        // The removed word and one space make 2. Nothing new was written, so there is no term to
        // learn.
        QTest::newRow("words only deleted") << "a b c"
                                            << "a c" << qint64(2) << QStringList() << Pairs();
        // The heard 经 also opens the sentence, where 过北 follows it and not 开会, so the context read
        // there does not match and nothing is suggested.
        QTest::newRow("context read after the first occurrence")
            << "经过北经开会"
            << "经过北京开会" << qint64(1) << QStringList() << Pairs();

        // Characters as the user sees them.
        QTest::newRow("composed against decomposed")
            << QStringLiteral("café") << QStringLiteral("cafe\u0301") << qint64(0) << QStringList()
            << Pairs();
        QTest::newRow("decomposed letter is one character")
            << QStringLiteral("cafe") << QStringLiteral("cafe\u0301") << qint64(1)
            << QStringList{QStringLiteral("cafe\u0301")}
            << Pairs{{QStringLiteral("cafe"), QStringLiteral("cafe\u0301")}};
        // The family is five code points joined into one character, so replacing the thumb with it
        // costs 1.
        QTest::newRow("ZWJ emoji is one character")
            << QStringLiteral("ok 👍 ok") << QStringLiteral("ok 👨\u200D👩\u200D👧 ok") << qint64(1)
            << QStringList() << Pairs();
        // U+20BB7 is Han by script (a token of its own) but outside the three ranges.
        QTest::newRow("Han outside the BMP")
            << QStringLiteral("去吉野家吃饭") << QStringLiteral("去\U00020BB7野家吃饭") << qint64(1)
            << QStringList{QStringLiteral("去\U00020BB7野家吃饭")} << Pairs();
        QTest::newRow("empty after") << "北京"
                                     << "" << qint64(2) << QStringList() << Pairs();
        QTest::newRow("both empty") << ""
                                    << "" << qint64(0) << QStringList() << Pairs();
    }

    void analysesCorrections() {
        QFETCH(QString, original);
        QFETCH(QString, corrected);
        QFETCH(qint64, distance);
        QFETCH(QStringList, terms);
        QFETCH(Pairs, pairs);
        const CorrectionAnalysis analysis = CorrectionAnalyzer::analyze(original, corrected);
        QCOMPARE(analysis.editDistance, distance);
        QCOMPARE(analysis.suggestedTerms, terms);
        QCOMPARE(analysis.aliasPairs, pairs);
        QVERIFY(analysis.exact);
    }

    void tokensAndJoiners() {
        // Each Han character is a token of its own, while a run of Latin letters stays together.
        QCOMPARE(CorrectionAnalyzer::tokenize(QStringLiteral("把ppt发我")),
                 (QStringList{"把", "ppt", "发", "我"}));
        // Comma, space and line break separate tokens and are dropped; an emoji does not separate,
        // so it stays attached to the letter before it.
        QCOMPARE(CorrectionAnalyzer::tokenize(QStringLiteral("a, b\nc👍")),
                 (QStringList{"a", "b", "c👍"}));
        QCOMPARE(CorrectionAnalyzer::joiner({"read", "me"}), QStringLiteral(" "));
        QCOMPARE(CorrectionAnalyzer::joiner({"北", "京"}), QString());
        QCOMPARE(CorrectionAnalyzer::joiner({"README"}), QString());
    }

    // Within the bound the result is the exact one; above it only the distance, the same as
    // the textbook's, and no stall.
    void boundedAboveTheExactLength_data() {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("exact");
        QTest::newRow("at the bound") << CorrectionAnalyzer::kExactLength << true;
        QTest::newRow("one above") << CorrectionAnalyzer::kExactLength + 1 << false;
        QTest::newRow("six thousand") << qsizetype(6000) << false;
    }

    void boundedAboveTheExactLength() {
        QFETCH(qsizetype, length);
        QFETCH(bool, exact);
        const QString original = mixedText(length, 7);
        QString corrected = original;
        // Both words have two characters, so the two texts keep the same length and stay on the
        // same side of the bound.
        corrected.replace(QStringLiteral("北京"), QStringLiteral("背景"));
        const CorrectionAnalysis analysis = CorrectionAnalyzer::analyze(original, corrected);
        QCOMPARE(analysis.exact, exact);
        // The reference compares integers, so each character is reduced to its first UTF-16 unit.
        // That is enough here, because the characters of mixedText() have only one.
        const QList<int> a = [&] {
            QList<int> ids;
            for (const QString& c : CorrectionAnalyzer::characters(original))
                ids.append(c.at(0).unicode());
            return ids;
        }();
        const QList<int> b = [&] {
            QList<int> ids;
            for (const QString& c : CorrectionAnalyzer::characters(corrected))
                ids.append(c.at(0).unicode());
            return ids;
        }();
        QCOMPARE(analysis.editDistance, referenceDistance(a, b));
        if (!exact) {
            QVERIFY(analysis.suggestedTerms.isEmpty());
            QVERIFY(analysis.aliasPairs.isEmpty());
        }
    }

    // Two unrelated 10,000-character texts: 10^8 cells for the full matrix; the bounded path
    // answers in well under a second even under the sanitizers.
    void noStallOnTwoLongTexts() {
        const QString a = mixedText(10000, 1);
        const QString b = mixedText(10000, 2);
        QElapsedTimer timer;
        timer.start();
        const CorrectionAnalysis analysis = CorrectionAnalyzer::analyze(a, b);
        // The limit of 3000 ms leaves room for slow machines; the message prints the time actually
        // taken.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!analysis.exact);
        QVERIFY(analysis.editDistance > 0);
    }

    // The bit-vector distance against the textbook one, across block edges.
    void blockedDistanceMatchesTheTextbook_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("alphabet");
        // The lengths lie around multiples of 64, the width of a block: 63 and 64 fit in one, 65
        // needs a second, and 130 a third. Zero covers an empty list.
        for (const int n : {0, 1, 63, 64, 65, 130, 300}) {
            for (const int m : {1, 64, 65, 200}) {
                // Four symbols give many chance matches, forty give few, so both dense and sparse
                // match patterns are covered.
                QTest::addRow("%d x %d, 4 symbols", n, m) << n << m << 4;
                QTest::addRow("%d x %d, 40 symbols", n, m) << n << m << 40;
            }
        }
    }

    void blockedDistanceMatchesTheTextbook() {
        QFETCH(int, n);
        QFETCH(int, m);
        QFETCH(int, alphabet);
        QRandomGenerator random(quint32(n * 1000 + m + alphabet));
        for (int round = 0; round < 5; ++round) {
            const QList<int> a = randomSymbols(random, n, alphabet);
            QList<int> b = randomSymbols(random, m, alphabet);
            // If b is shorter, it is the start of a and the distance is the difference in length:
            // 130 against 65 gives 65. Otherwise b becomes a copy of a and the distance is 0.
            if (round == 0) b = a.mid(0, std::min(n, m));  // a shared start and a cut end
            QCOMPARE(EditDistance::between(a, b), referenceDistance(a, b));
            // The distance is symmetric, so swapping the arguments must give the same number; it
            // also lets the longer list come in either position.
            QCOMPARE(EditDistance::between(b, a), referenceDistance(a, b));
        }
    }
};

QTEST_GUILESS_MAIN(TestCorrectionAnalyzer)
#include "TestCorrectionAnalyzer.moc"
