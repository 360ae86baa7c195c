/*
 * Checks how LocalLearning turns stored insert outcomes, dictation ids and aliases into the values
 * and Chinese sentences shown about learning. Each slot ending in _data fills a table, and Qt Test
 * then runs the slot of the same name once per row, fetching the columns by name. The outcome
 * tests build on each other: recognising one stored string, merging two of them, then choosing a
 * sentence. The snapshot tests combine such outcomes with ids and aliases. Every case builds its
 * own input, so the order of the tests does not matter.
 */
#include <QTest>

#include "support/LocalLearning.h"

using namespace orvel;
using OptText = std::optional<QString>;
using Methods = QList<std::optional<QString>>;
using Ids = QList<qint64>;
using Terms = QList<LocalLearning::Term>;

namespace {

// ids count down from n, so the list is newest first as the store gives it.
Ids newestFirst(int n) {
    // newestFirst(3) gives 3, 2, 1; zero or a negative n gives an empty list.
    Ids ids;
    for (int i = n; i >= 1; --i) ids << i;
    return ids;
}

LocalLearning::Alias alias(const QString& heard, const QString& canonical, qint64 hits,
                           bool approved = true) {
    // The braced list takes approved before hits, the reverse of the parameters, where approved
    // comes last so that it can have a default.
    return {heard, canonical, approved, hits};
}

}  // namespace

class TestLocalLearning : public QObject {
    Q_OBJECT

  private slots:
    void canonical_data() {
        // Cells must have exactly the column's type. A bare literal would be streamed as a
        // QString, so every value here is wrapped in OptText.
        QTest::addColumn<OptText>("stored");
        QTest::addColumn<OptText>("canonical");
        QTest::newRow("verified") << OptText{"verified_success"} << OptText{"verified_success"};
        QTest::newRow("user") << OptText{"user_confirmed"} << OptText{"user_confirmed"};
        QTest::newRow("unverified")
            << OptText{"unknown_after_injection"} << OptText{"unknown_after_injection"};
        // The one row whose output differs from a recognised input: the short old spelling is
        // rewritten, so later code has a single form to compare with.
        QTest::newRow("legacy unknown") << OptText{"unknown"} << OptText{"unknown_after_injection"};
        QTest::newRow("likely failed") << OptText{"likely_failed"} << OptText{"likely_failed"};
        QTest::newRow("preflight")
            << OptText{"known_preflight_failure"} << OptText{"known_preflight_failure"};
        QTest::newRow("no value") << OptText{} << OptText{};
        // An empty string counts as no outcome, just like a missing one. It must not come back as
        // an optional holding an empty string.
        QTest::newRow("empty") << OptText{""} << OptText{};
        QTest::newRow("case matters") << OptText{"Verified_Success"} << OptText{};
        QTest::newRow("outcome that is not stored") << OptText{"cancelled"} << OptText{};
    }
    void canonical() {
        QFETCH(OptText, stored);
        QFETCH(OptText, canonical);
        QCOMPARE(LocalLearning::canonicalInsertMethod(stored), canonical);
    }

    void merged_data() {
        QTest::addColumn<OptText>("existing");
        QTest::addColumn<OptText>("next");
        QTest::addColumn<OptText>("merged");
        // The rows together fix a ranking: verified_success beats user_confirmed, which beats
        // unknown_after_injection. The two failure values share a rank, and on a tie the newer one
        // is taken.
        QTest::newRow("first outcome")
            << OptText{} << OptText{"likely_failed"} << OptText{"likely_failed"};
        QTest::newRow("verified is never downgraded")
            << OptText{"verified_success"} << OptText{"user_confirmed"}
            << OptText{"verified_success"};
        QTest::newRow("verified over a failure")
            << OptText{"verified_success"} << OptText{"known_preflight_failure"}
            << OptText{"verified_success"};
        QTest::newRow("upgrade to verified")
            << OptText{"likely_failed"} << OptText{"verified_success"}
            << OptText{"verified_success"};
        QTest::newRow("confirmation beats unverified")
            << OptText{"unknown_after_injection"} << OptText{"user_confirmed"}
            << OptText{"user_confirmed"};
        QTest::newRow("unverified keeps a confirmation")
            << OptText{"user_confirmed"} << OptText{"unknown"} << OptText{"user_confirmed"};
        QTest::newRow("newer failure wins a tie")
            << OptText{"likely_failed"} << OptText{"known_preflight_failure"}
            << OptText{"known_preflight_failure"};
        // Both inputs mean the same outcome, so this row checks the spelling of the result: the
        // newer value wins the tie but must not bring "unknown" back.
        QTest::newRow("equal rank, legacy form canonicalised")
            << OptText{"unknown_after_injection"} << OptText{"unknown"}
            << OptText{"unknown_after_injection"};
        // The kept value is canonicalised too: the stored "unknown" comes out in its long form
        // although nothing replaced it.
        QTest::newRow("unrecognised next keeps the stored one")
            << OptText{"unknown"} << OptText{"typed"} << OptText{"unknown_after_injection"};
        QTest::newRow("missing next keeps the stored one")
            << OptText{"likely_failed"} << OptText{} << OptText{"likely_failed"};
        // A stored value that is not recognised ranks as if nothing were stored, so even an
        // unverified outcome replaces it.
        QTest::newRow("unrecognised stored is replaced")
            << OptText{"typed"} << OptText{"unknown"} << OptText{"unknown_after_injection"};
        QTest::newRow("nothing recognised") << OptText{"typed"} << OptText{"pasted"} << OptText{};
    }
    void merged() {
        QFETCH(OptText, existing);
        QFETCH(OptText, next);
        QFETCH(OptText, merged);
        QCOMPARE(LocalLearning::mergedInsertMethod(existing, next), merged);
    }

    void detailLine_data() {
        QTest::addColumn<OptText>("stored");
        QTest::addColumn<OptText>("line");
        QTest::newRow("verified") << OptText{"verified_success"}
                                  << OptText{"插入：确认写进了光标。"};
        QTest::newRow("user") << OptText{"user_confirmed"} << OptText{"插入：你点了「已出现」。"};
        // Only the old spelling is given here, so the sentence appears only if the value is
        // canonicalised before it is looked up.
        QTest::newRow("legacy unknown")
            << OptText{"unknown"} << OptText{"插入：已经打字，但无法验证光标里有没有出现。"};
        QTest::newRow("likely failed")
            << OptText{"likely_failed"} << OptText{"插入：打过字，光标里没有看到变化。"};
        QTest::newRow("preflight")
            << OptText{"known_preflight_failure"} << OptText{"插入：还没打字，字没有写进光标。"};
        // Without a recognised outcome there is no line at all, not an empty string or a fallback
        // sentence.
        QTest::newRow("unrecognised") << OptText{"typed"} << OptText{};
        QTest::newRow("no value") << OptText{} << OptText{};
    }
    void detailLine() {
        QFETCH(OptText, stored);
        QFETCH(OptText, line);
        QCOMPARE(LocalLearning::insertDetailLine(stored), line);
    }

    // The learning outcome table: which ids count, and the two sentences.
    void snapshot_data() {
        // Reviewed ids are matched by value, while methods carry no id and are simply a list in
        // the same newest-first order.
        QTest::addColumn<Ids>("ids");
        QTest::addColumn<QSet<qint64>>("reviewed");
        QTest::addColumn<Methods>("methods");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("untouched");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<QString>("insertLine");
        // With no ids the other inputs must be ignored: the reviewed id and the verified method
        // add nothing, and the insert line stays empty.
        QTest::newRow("no successful dictation")
            << Ids{} << QSet<qint64>{1} << Methods{OptText{"verified_success"}} << 0 << 0
            << "还没有成功听写。说完一句，这里会记下后来有没有再改。"
            << "";
        // Three ids less the reviewed id 2 leave 2 untouched. Both spellings of the unverified
        // outcome fall into one group, giving 1 verified and 2 unverified out of 3.
        QTest::newRow("example of the sentences")
            << Ids{3, 2, 1} << QSet<qint64>{2}
            << Methods{OptText{"verified_success"}, OptText{"unknown"},
                       OptText{"unknown_after_injection"}}
            << 3 << 2 << "最近 3 条成功听写里，2 条后来没有再纠正。"
            << "记下插入的 3 条里，1 条确认写进了光标，0 条是你点了「已出现」，2 "
               "条已打字但无法验证，0 条没有写进去。";
        // "typed" and the missing value drop out of the insert total, so it is 3 while the sample
        // stays 5. The two failure values add up to the last count, 2.
        QTest::newRow("every group, unrecognised not counted")
            << Ids{5, 4, 3, 2, 1} << QSet<qint64>{}
            << Methods{OptText{"user_confirmed"}, OptText{"likely_failed"},
                       OptText{"known_preflight_failure"}, OptText{"typed"}, OptText{}}
            << 5 << 5 << "最近 5 条成功听写里，5 条后来没有再纠正。"
            << "记下插入的 3 条里，0 条确认写进了光标，1 条是你点了「已出现」，0 "
               "条已打字但无法验证，2 条没有写进去。";
        // When no method is recognised, a different sentence takes the place of a row of zeros,
        // and its number is the sample of 2.
        QTest::newRow("methods all missing or unrecognised")
            << Ids{2, 1} << QSet<qint64>{1, 2} << Methods{OptText{}, OptText{"Verified_Success"}}
            << 2 << 0 << "最近 2 条成功听写里，0 条后来没有再纠正。"
            << "这 2 条还没记下有没有写进光标。";
        // Only the newest 50 count: the 51st is reviewed and verified, and changes nothing.
        Methods methods(50, OptText{"likely_failed"});
        methods << OptText{"verified_success"};
        // Ids run from 51 down to 1, so the window holds 51 to 2. Reviewed id 50 lies inside it
        // and id 1 outside, which leaves 50 - 1 = 49 untouched.
        QTest::newRow("more than 50")
            << newestFirst(51) << QSet<qint64>{1, 50} << methods << 50 << 49
            << "最近 50 条成功听写里，49 条后来没有再纠正。"
            << "记下插入的 50 条里，0 条确认写进了光标，0 条是你点了「已出现」，0 "
               "条已打字但无法验证，50 条没有写进去。";
        // A short methods list lowers only the insert total, here 1; the sample and the untouched
        // count still follow the 2 ids.
        QTest::newRow("fewer methods than ids")
            << Ids{2, 1} << QSet<qint64>{} << Methods{OptText{"verified_success"}} << 2 << 2
            << "最近 2 条成功听写里，2 条后来没有再纠正。"
            << "记下插入的 1 条里，1 条确认写进了光标，0 条是你点了「已出现」，0 "
               "条已打字但无法验证，0 条没有写进去。";
    }
    void snapshot() {
        QFETCH(Ids, ids);
        QFETCH(QSet<qint64>, reviewed);
        QFETCH(Methods, methods);
        const LocalLearning::Snapshot s = LocalLearning::snapshot(ids, reviewed, {}, methods);
        // QTEST looks up the expected column by name and reads it as the type of the actual value,
        // so changing a field's type means changing its column as well.
        QTEST(s.sample, "sample");
        QTEST(s.untouched, "untouched");
        QTEST(s.countLine(), "countLine");
        QTEST(s.insertLine, "insertLine");
        QVERIFY(s.terms.isEmpty());
    }

    void emptySnapshot() {
        // A Snapshot that was never filled must already be usable, with zero counts and no terms
        // or insert line.
        const LocalLearning::Snapshot empty;
        QCOMPARE(empty.sample, 0);
        QCOMPARE(empty.untouched, 0);
        QVERIFY(empty.terms.isEmpty());
        QVERIFY(empty.insertLine.isEmpty());
    }

    // Which aliases are shown, and in which order.
    void terms() {
        // The first four must be left out: one is not approved despite the highest count, one has
        // no hits, and two lack one of their texts. Six usable aliases remain, one more than the
        // expected list holds.
        const QList<LocalLearning::Alias> aliases = {
            alias("pending", "Pending", 9, false),
            alias("unused", "Unused", 0),
            alias("", "Empty", 7),
            alias("empty", "", 7),
            alias("beta", "Beta", 3),
            alias("alpha", "Alpha", 3),
            alias("top", "Top", 8),
            alias("zeta", "Zeta", 1),
            alias("eta", "Eta", 2),
            alias("theta", "Theta", 1),
        };
        // Hits sort downwards and ties go alphabetically, although beta is given before alpha.
        // Theta and zeta tie at 1 hit for the fifth and last place, so zeta falls off.
        const Terms expected = {
            {"top", "Top", 8}, {"alpha", "Alpha", 3}, {"beta", "Beta", 3},
            {"eta", "Eta", 2}, {"theta", "Theta", 1},
        };
        // The id list is empty, yet terms are expected: they do not depend on there being any
        // dictation.
        QCOMPARE(LocalLearning::snapshot({}, {}, aliases, {}).terms, expected);
    }
};

// Runs the tests without an application object, so nothing added here may rely on an event loop.
QTEST_APPLESS_MAIN(TestLocalLearning)
#include "TestLocalLearning.moc"
