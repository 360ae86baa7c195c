/*
 * Tests a store that rewrites misheard forms into the right terms, on a real SQLite file in a
 * temporary folder with a clock set by hand. The usual path is to add pairs through the store,
 * move the clock, call the method under test, then read the raw table row, because a deleted row
 * no longer shows through storedAlias. A pair is stored as a suggestion or as approved, and only
 * approved ones rewrite text. Deleting marks the row and keeps it, so that syncExport can pass the
 * deletion on and merge can weigh it by its stamp.
 */
#include <QJsonDocument>
#include <QTest>

#include <QTemporaryDir>

#include <algorithm>

#include "harness/LogCapture.h"
#include "learn/AliasStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

struct Pair {
    QString wrong;
    QString right;
    bool approved = true;
};
using Pairs = QList<Pair>;
using Replacements = QList<AliasStore::Replacement>;

// A store in a fresh folder whose clock the test moves.
struct Fixture {
    // The order of the fields matters: the store opens its file in dir and its clock reads now, so
    // both must exist before it, and it is destroyed ahead of the folder. The clock holds this, so
    // a Fixture must stay where it was built.
    QTemporaryDir dir;
    double now = 1000;
    AliasStore store{dir.path(), [this] { return Date::fromSeconds(now); }};

    // Adds each pair one second after the previous one, approved or as a suggestion.
    void add(const Pairs& pairs) {
        // The clock moves before the write, so the first pair is stamped 1001 and the second 1002.
        // No two pairs share a stamp, which makes newest-first order exact.
        for (const Pair& p : pairs) {
            now += 1;
            if (p.approved) {
                store.learn(p.wrong, p.right);
            } else {
                store.suggest(p.wrong, p.right, {}, {});
            }
        }
    }

    // One stored row; a missing row reads as false.
    struct Row {
        // The numbers start at -1, so comparing a missing row with 0 hits fails instead of
        // passing.
        bool exists = false;
        qint64 hits = -1;
        double createdAt = -1;
        double updatedAt = -1;
        bool deleted = false;
        bool approved = false;
        QString right;
        QString origin;
        QString example;
        explicit operator bool() const { return exists; }
    };
    // Reads the table directly, so deleted and pending rows can be checked too. Parameters are
    // bound from 1 while result columns count from 0, in the order of the SELECT.
    Row row(const QString& wrong) const {
        SqliteStatement s = store.database()->prepare(
            "SELECT hits, created_at, updated_at, deleted, approved, right_term, origin, example "
            "FROM aliases WHERE wrong = ?;");
        s.bindText(1, wrong);
        if (s.step() != SqliteStatement::Step::row) return {};
        return Row{true,      s.int64(0), s.real(1), s.real(2), s.int64(3) == 1, s.int64(4) == 1,
                   s.text(5), s.text(6),  s.text(7)};
    }

    // Leaves updated_at alone, so a test can set ranks without changing which row is newest. A
    // failed QVERIFY returns from this helper only; the calling test runs on, marked as failed.
    void setHits(const QString& wrong, qint64 hits) {
        SqliteStatement s =
            store.database()->prepare("UPDATE aliases SET hits = ? WHERE wrong = ?;");
        s.bindInt64(1, hits).bindText(2, wrong);
        QVERIFY(s.run());
    }
};

QStringList heardForms(const QList<PolishCandidate>& candidates) {
    QStringList result;
    for (const auto& c : candidates) result.append(c.heard);
    return result;
}

}  // namespace

// Data columns carry these lists as metatypes. The macro specialises a Qt template, so it stands
// outside the anonymous namespace and ahead of the first addColumn that uses the types.
Q_DECLARE_METATYPE(Pairs)
Q_DECLARE_METATYPE(Replacements)

class TestAliasStore : public QObject {
    Q_OBJECT

  private slots:
    // The minimum length depends on the scripts: four Latin letters, three characters once a digit
    // is among them, three Han characters against Han, and two Han characters against Latin.
    void eligibility_data() {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("eligible");

        QTest::newRow("equal ignoring case") << u"ab"_s << u"AB"_s << false;
        QTest::newRow("equal after trimming") << u" Foo "_s << u"foo"_s << false;
        QTest::newRow("empty side") << u"  "_s << u"abcd"_s << false;
        QTest::newRow("two Han across scripts") << u"张三"_s << u"Zhang"_s << true;
        QTest::newRow("one Han across scripts") << u"张"_s << u"Zhang"_s << false;
        QTest::newRow("two Han on both sides") << u"张三"_s << u"李四"_s << false;
        QTest::newRow("three Han on both sides") << u"张三丰"_s << u"李四光"_s << true;
        QTest::newRow("digits lower the Latin minimum") << u"gpt4"_s << u"GPT-4"_s << true;
        QTest::newRow("a full-width digit is a digit") << u"ab１"_s << u"abcd"_s << true;
        QTest::newRow("two characters with a digit") << u"a1"_s << u"abc1"_s << false;
        QTest::newRow("three Latin letters") << u"abc"_s << u"abcd"_s << false;
        QTest::newRow("four Latin letters") << u"abcd"_s << u"abce"_s << true;
        // The heard form is four UTF-16 units but three visible characters, so it falls under the
        // minimum of four. Counting units would let it through.
        QTest::newRow("an accent is no extra character") << u"ab\u0301c"_s << u"abcd"_s << false;
    }

    void eligibility() {
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(bool, eligible);
        QCOMPARE(AliasStore::isEligible(wrong, right), eligible);
    }

    // One side must hold Han and the other Latin letters, in either order. Digits belong to
    // neither script, so "123" against Han is no such pair.
    void crossScriptPairs_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("cross");
        QTest::newRow("Han then Latin") << u"张三"_s << u"Zhang"_s << true;
        QTest::newRow("Latin then Han") << u"Zhang"_s << u"张三"_s << true;
        QTest::newRow("mixed side against Latin") << u"张a"_s << u"b"_s << true;
        QTest::newRow("Han only") << u"张三"_s << u"李四"_s << false;
        QTest::newRow("Latin only") << u"abc"_s << u"déf"_s << false;
        QTest::newRow("digits are neither") << u"123"_s << u"张三"_s << false;
    }

    void crossScriptPairs() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, cross);
        QCOMPARE(AliasStore::isCrossScriptPair(a, b), cross);
    }

    void addManualTrimsAndRefuses() {
        Fixture f;
        QVERIFY(!f.store.addManual(" Foo ", "foo"));
        QVERIFY(!f.store.addManual("Foo", "  "));
        QVERIFY(f.store.all().isEmpty());

        // Foo and Bar have three letters, below the minimum in eligibility(), yet the pair is
        // taken: addManual does not apply that limit. The row is found under the trimmed form.
        QVERIFY(f.store.addManual(" Foo", "Bar "));
        QCOMPARE(f.store.storedAlias("Foo"), (AliasStore::StoredAlias{"Bar", true}));
    }

    void addManualRevivesADeletedRow() {
        Fixture f;
        f.store.learn("teh", "the");
        f.setHits("teh", 4);
        f.now = 2000;
        f.store.deleteAlias("teh");
        QVERIFY(!f.store.storedAlias("teh"));

        f.now = 3000;
        QVERIFY(f.store.addManual("teh", "THE"));
        const auto row = f.row("teh");
        QVERIFY(row);
        // Reviving overwrites the right side, the approval and the stamp, while the 4 hits and the
        // creation time 1000 survive. Removing the row and inserting a new one would lose both.
        QCOMPARE(row.right, "THE");
        QVERIFY(row.approved && !row.deleted);
        QCOMPARE(row.hits, 4);
        QCOMPARE(row.createdAt, 1000.0);
        QCOMPARE(row.updatedAt, 3000.0);
    }

    void apply_data() {
        QTest::addColumn<Pairs>("aliases");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<Replacements>("replacements");

        // Taking abc first turns "abcd ab" into "Xd ab" and then "Xd Y". With ab first the result
        // would be "Ycd Y".
        QTest::newRow("longest heard form first")
            << Pairs{{"abc", "X"}, {"ab", "Y"}} << u"abcd ab"_s << u"Xd Y"_s
            << Replacements{{"abc", "X"}, {"ab", "Y"}};
        QTest::newRow("case-insensitive, every occurrence")
            << Pairs{{"foo", "bar"}} << u"Foo FOO foo"_s << u"bar bar bar"_s
            << Replacements{{"foo", "bar"}};
        // The last pair differs only in case and lies outside the basic plane, two UTF-16 units a
        // letter, so folding one unit at a time would miss it.
        QTest::newRow("case-insensitive beyond ASCII")
            << Pairs{{u"привет"_s, u"hi"_s}, {u"𐐨x"_s, u"y"_s}} << u"ПРИВЕТ Привет 𐐀X"_s
            << u"hi hi y"_s << Replacements{{u"привет"_s, u"hi"_s}, {u"𐐨x"_s, u"y"_s}};
        QTest::newRow("chained: each alias sees the text rewritten so far")
            << Pairs{{"abcd", "xy"}, {"xy", "z"}} << u"abcd"_s << u"z"_s
            << Replacements{{"abcd", "xy"}, {"xy", "z"}};
        // An alias makes one pass over the text. Searching its own output again would find ab in
        // abab without end.
        QTest::newRow("a right side holding the heard form is replaced once")
            << Pairs{{"ab", "abab"}} << u"ab"_s << u"abab"_s << Replacements{{"ab", "abab"}};
        QTest::newRow("the right side is inserted literally")
            << Pairs{{"gpt", "$1 \\1 $& (?i)"}} << u"use gpt"_s << u"use $1 \\1 $& (?i)"_s
            << Replacements{{"gpt", "$1 \\1 $& (?i)"}};
        QTest::newRow("regex characters in the heard form are literal")
            << Pairs{{"a.c", "X"}} << u"abc a.c"_s << u"abc X"_s << Replacements{{"a.c", "X"}};
        // An empty pattern matches at every position, so applying this row would scatter X through
        // the text. The row is still stored: apply() expects 0 hits for it, and a missing row
        // would read -1.
        QTest::newRow("an empty heard form is never applied")
            << Pairs{{"", "X"}, {"foo", "bar"}} << u"foo"_s << u"bar"_s
            << Replacements{{"foo", "bar"}};
        QTest::newRow("pending aliases do nothing")
            << Pairs{{"teh", "the", false}} << u"teh"_s << u"teh"_s << Replacements{};
        QTest::newRow("nothing occurs")
            << Pairs{{"foo", "bar"}} << u"baz"_s << u"baz"_s << Replacements{};
        QTest::newRow("Han heard form") << Pairs{{"欧维尔", "Orvel"}} << u"打开欧维尔吧"_s
                                        << u"打开Orvel吧"_s << Replacements{{"欧维尔", "Orvel"}};
    }

    void apply() {
        QFETCH(Pairs, aliases);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(Replacements, replacements);
        Fixture f;
        f.add(aliases);
        test::LogCapture log;

        const auto applied = f.store.apply(text);
        QCOMPARE(applied.text, expected);
        QCOMPARE(applied.replacements, replacements);

        // One hit per applied alias, however many occurrences it replaced.
        for (const Pair& p : aliases) {
            const bool used = std::any_of(replacements.begin(), replacements.end(),
                                          [&](const auto& r) { return r.wrong == p.wrong; });
            QCOMPARE(f.row(p.wrong).hits, used ? 1 : 0);
        }
        // The count is of aliases, not occurrences: "Foo FOO foo" logs count=1. When nothing was
        // replaced, no line with count=0 may appear.
        const QString line = QStringLiteral("[语] alias applied count=%1").arg(replacements.size());
        QCOMPARE(log.contains(line), !replacements.isEmpty());
    }

    void applyCountsOneHitPerCall() {
        Fixture f;
        // ab occurs twice in the first call and scores 1. The second call holds only ab, which
        // brings it to 2 while abc stays at 1.
        f.add({{"abc", "X"}, {"ab", "Y"}});
        const auto applied = f.store.apply("abcd ab ab");
        QCOMPARE(applied.summary(), "abc → X、ab → Y");
        f.store.apply("AB");
        QCOMPARE(f.row("abc").hits, 1);
        QCOMPARE(f.row("ab").hits, 2);
    }

    void polishCandidatesOrder_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("heard");
        // zzzz is missing from this text and qqqq is in it but pending, so neither may be listed.
        // Matching ignores case, and abc is found inside ABCD.
        const QString text = "ABCD efgh WXYZ qqqq";
        QTest::newRow("hits, then length, then newer")
            << 12 << text << QStringList{"wxyz", "efgh", "abcd", "abc"};
        QTest::newRow("limit") << 2 << text << QStringList{"wxyz", "efgh"};
        QTest::newRow("limit 0") << 0 << text << QStringList{};
        QTest::newRow("empty text") << 12 << u""_s << QStringList{};
    }

    void polishCandidatesOrder() {
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(QStringList, heard);
        Fixture f;
        // Created in this order: abcd, abc, efgh, wxyz, zzzz; qqqq stays pending.
        f.add({{"abcd", "A4"},
               {"abc", "A3"},
               {"efgh", "E4"},
               {"wxyz", "W4"},
               {"zzzz", "Z4"},
               {"qqqq", "Q4", false},
               {"", "empty"}});
        // wxyz leads with 9 hits. The others tie on 5: abc comes last for its length, and efgh
        // beats abcd because it was added two seconds later.
        f.setHits("wxyz", 9);
        for (const char* w : {"abcd", "abc", "efgh", "zzzz", "qqqq"}) f.setHits(w, 5);

        const auto candidates = f.store.polishCandidates(text, limit);
        QCOMPARE(heardForms(candidates), heard);
        if (!candidates.isEmpty()) {
            QCOMPARE(candidates.first(), (PolishCandidate{"wxyz", "W4", "approved_alias", 1.0}));
        }
    }

    void suggestNeverTouchesApprovedAliases() {
        Fixture f;
        f.add({{"orvl", "Orvel"}, {"gone", "Gone"}});
        f.store.deleteAlias("gone");
        // orvl is stamped 1001 and the clock stands at 1002, so even a rewrite with the same text
        // would show in updatedAt.
        const auto approvedBefore = f.row("orvl");
        const auto deletedBefore = f.row("gone");

        // Trimmed and compared without case, this is the pair already approved, so the answer is
        // kept. Orbit differs and is refused.
        QCOMPARE(f.store.suggest(" orvl ", "ORVEL", "notes", ""), AliasStore::Suggestion::kept);
        QCOMPARE(f.store.suggest("orvl", "Orbit", "notes", ""),
                 AliasStore::Suggestion::refusedApproved);
        // Not stored, so it must not be reported as waiting for approval.
        QCOMPARE(f.store.suggest("gone", "Went", "notes", ""),
                 AliasStore::Suggestion::refusedApproved);
        QCOMPARE(f.row("orvl").right, approvedBefore.right);
        QCOMPARE(f.row("orvl").updatedAt, approvedBefore.updatedAt);
        QCOMPARE(f.row("gone").right, deletedBefore.right);
        QVERIFY(f.row("gone").deleted && f.row("gone").approved);
    }

    void suggestReplacesAPendingSuggestion() {
        Fixture f;
        QCOMPARE(f.store.suggest(" teh ", " the ", "notes · ctx", "原句：teh"),
                 AliasStore::Suggestion::pending);
        f.setHits("teh", 2);
        // Unlike a deleted approved alias, a deleted suggestion may come back: the new one takes
        // over its row and clears the mark, keeping the 2 hits and the first creation time.
        f.store.deleteAlias("teh");
        f.now = 5000;
        QCOMPARE(f.store.suggest("teh", "tea", "chat", ""), AliasStore::Suggestion::pending);

        const auto row = f.row("teh");
        QCOMPARE(row.right, "tea");
        QVERIFY(!row.approved && !row.deleted);
        QCOMPARE(row.hits, 2);
        QCOMPARE(row.createdAt, 1000.0);
        QCOMPARE(row.updatedAt, 5000.0);
        QCOMPARE(f.store.all().first().provenance(), "chat");
    }

    void listsPendingFirstThenNewest() {
        Fixture f;
        f.add({{"aaaa", "A"}, {"pend", "P", false}, {"bbbb", "B"}});
        QStringList order;
        for (const auto& a : f.store.all()) order.append(a.wrong);
        QCOMPARE(order, (QStringList{"pend", "bbbb", "aaaa"}));
        QCOMPARE(f.store.approvedAliases().size(), 2);
    }

    // The local row has stamp 2000 and 7 hits. A newer or equal incoming stamp wins, and the
    // larger hit count is then kept. A skipped record does not pass on its hits either: stamp 1500
    // with 9 hits leaves 7.
    void merge_data() {
        QTest::addColumn<double>("stamp");
        QTest::addColumn<qint64>("hits");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<qint64>("storedHits");
        QTest::newRow("earlier stamp is skipped") << 1500.0 << qint64(9) << false << qint64(7);
        QTest::newRow("equal stamp wins, lower hits stay")
            << 2000.0 << qint64(3) << true << qint64(7);
        QTest::newRow("later stamp wins, higher hits taken")
            << 2500.0 << qint64(9) << true << qint64(9);
        QTest::newRow("hits beyond 32 bits")
            << 2500.0 << (qint64(1) << 40) << true << (qint64(1) << 40);
    }

    void merge() {
        QFETCH(double, stamp);
        QFETCH(qint64, hits);
        QFETCH(bool, applied);
        QFETCH(qint64, storedHits);
        Fixture f;
        f.store.suggest("teh", "the", "notes", "原句");
        f.store.approve("teh");
        f.setHits("teh", 7);
        f.now = 2000;
        // Approving an alias a second time still moves its stamp, here from 1000 to 2000, the
        // value the incoming stamps are weighed against.
        f.store.approve("teh");

        f.store.merge({{.wrong = "teh",
                        .right = "thee",
                        .approved = true,
                        .hits = hits,
                        .updatedAt = stamp,
                        .deleted = true}});
        const auto row = f.row("teh");
        QCOMPARE(row.right, applied ? "thee" : "the");
        QCOMPARE(row.deleted, applied);
        QCOMPARE(row.updatedAt, applied ? stamp : 2000.0);
        QCOMPARE(row.hits, storedHits);
        // The incoming record is given no creation time, origin or example, so the local ones must
        // stay.
        QCOMPARE(row.createdAt, 1000.0);
        QCOMPARE(row.origin, "notes");
        QCOMPARE(row.example, "原句");
    }

    void mergeInsertsNewRows() {
        Fixture f;
        // Both records name the same heard form. The first inserts the row with stamp 1234.5; the
        // second, stamped 1000, is then older than the stored row and is skipped, although it is
        // approved.
        f.store.merge({{.wrong = "nw",
                        .right = "new",
                        .approved = false,
                        .hits = 3,
                        .updatedAt = 1234.5,
                        .deleted = false},
                       {.wrong = "nw",
                        .right = "older",
                        .approved = true,
                        .hits = 1,
                        .updatedAt = 1000,
                        .deleted = false}});
        const auto row = f.row("nw");
        QCOMPARE(row.right, "new");
        QCOMPARE(row.createdAt, 1234.5);
        QCOMPARE(row.hits, 3);
        QVERIFY(!row.approved);
    }

    void syncExportCarriesApprovedAndDeleted() {
        Fixture f;
        f.add({{"live", "L"}, {"pend", "P", false}, {"drop", "D", false}});
        // The clock still stands at 1003, the stamp drop got when it was added, hence 1000 + 3
        // below. The deleted suggestion is exported, the live suggestion pend is not.
        f.store.deleteAlias("drop");
        f.setHits("live", 5);
        auto records = f.store.syncExport();
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b) { return a.wrong < b.wrong; });
        QCOMPARE(records, (QList<LexiconAliasRecord>{{.wrong = "drop",
                                                      .right = "D",
                                                      .approved = false,
                                                      .hits = 0,
                                                      .updatedAt = 1000 + 3,
                                                      .deleted = true},
                                                     {.wrong = "live",
                                                      .right = "L",
                                                      .approved = true,
                                                      .hits = 5,
                                                      .updatedAt = 1001,
                                                      .deleted = false}}));
    }

    void openingStampsOldRows() {
        QTemporaryDir dir;
        {
            // The scope closes this connection before the store opens the same file. The table
            // lacks updated_at, deleted, origin and example, so the store has to bring it up to
            // date; the update stamp is taken from the creation time, 77.
            auto db = SqliteDatabase::open(dir.filePath("corpus.sqlite"));
            QVERIFY(
                db->exec("CREATE TABLE aliases (wrong TEXT PRIMARY KEY, right_term TEXT NOT NULL, "
                         "approved INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL, "
                         "hits INTEGER NOT NULL DEFAULT 0);"
                         "INSERT INTO aliases VALUES ('old', 'Old', 1, 77, 2);"));
        }
        AliasStore store(dir.path());
        const auto records = store.syncExport();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().updatedAt, 77.0);
        QCOMPARE(store.all().first().provenance(), "");
    }

    void withoutDatabaseEveryCallIsNeutral() {
        QTemporaryDir dir;
        // SQLite does not create missing folders, so the store stays closed. Writes then do
        // nothing, reads come back empty and apply returns its text unchanged.
        AliasStore store(dir.filePath("missing/folder"));
        QVERIFY(!store.isOpen());
        QVERIFY(!store.addManual("abcd", "efgh"));
        store.learn("abcd", "efgh");
        store.approve("abcd");
        store.deleteAlias("abcd");
        store.merge({{.wrong = "abcd",
                      .right = "x",
                      .approved = true,
                      .hits = 1,
                      .updatedAt = 1,
                      .deleted = false}});
        // A closed store has no result of its own here: it answers refusedShort, though four
        // letters would be long enough.
        QCOMPARE(store.suggest("abcd", "efgh", "", ""), AliasStore::Suggestion::refusedShort);
        QVERIFY(!store.storedAlias("abcd"));
        QVERIFY(store.all().isEmpty());
        QVERIFY(store.polishCandidates("abcd", 12).isEmpty());
        QVERIFY(store.syncExport().isEmpty());
        const auto applied = store.apply("abcd");
        QCOMPARE(applied.text, "abcd");
        QVERIFY(applied.replacements.isEmpty());
    }

    void polishCandidateJson_data() {
        // A key that is missing, null or of another type makes the whole object unreadable; the
        // text "1" is not converted to a number. Unknown keys are ignored.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("complete, extra key")
            << QByteArray(R"({"heard":"a","canonical":"b","source":"s","confidence":0.5,"x":1})")
            << true;
        QTest::newRow("missing confidence")
            << QByteArray(R"({"heard":"a","canonical":"b","source":"s"})") << false;
        QTest::newRow("confidence as text")
            << QByteArray(R"({"heard":"a","canonical":"b","source":"s","confidence":"1"})")
            << false;
        QTest::newRow("null heard")
            << QByteArray(R"({"heard":null,"canonical":"b","source":"s","confidence":1})") << false;
    }

    void polishCandidateJson() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        const auto candidate = PolishCandidate::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(candidate.has_value(), readable);
        if (candidate) QCOMPARE(PolishCandidate::fromJson(*candidate->toJson()), candidate);
    }
};

QTEST_GUILESS_MAIN(TestAliasStore)
#include "TestAliasStore.moc"
