// Saving a correction on a real model over real stores: what is stored, what is learned, what
// is reported; a failed review write that learns nothing; the overlay's heard-wrong action.

#include <QSignalSpy>
#include <QTest>

#include "ModelRig.h"
#include "learn/DictionaryLimit.h"
#include "store/AccountIdentity.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// A model over real stores for one test case, with helpers that put a dictation in and read back
// what a save left in the tables and in the log. A case normally runs add(), then
// beginCorrection(), then corrections().save() with the draft, and then compares. The helpers
// query the stores directly, so they show what was written even where the model's own lists catch
// up later.
struct Rig : ModelRig {
    // Declared before m on purpose: members are built in this order, and the initializer of m
    // fills this pointer through startSignedIn(). Placed after m, it would be constructed empty
    // after that assignment, and the identity the model was given would be lost.
    std::unique_ptr<AccountIdentity> identity;
    AppModel& m;
    explicit Rig(bool signedIn = false) : m(startSignedIn(signedIn)) {}
    // The model ends in the destructor's body, before identity and the base's members go, because
    // the base holds the identity as a plain pointer.
    ~Rig() { endModel(); }

    // Signed in: the dictionary syncs go to the loopback server, where the test counts them.
    AppModel& startSignedIn(bool signedIn) {
        // Signed out, the model starts with no account set here, which is what the cases about
        // local storage use.
        if (!signedIn) return start();
        // The session and the default reply are in place before the identity loads and the model
        // starts, so a request made during start-up already finds both. The reply is a default and
        // not a queued one because the number of start-up requests is not fixed here.
        cloud.storeSession("sess-1");
        cloud.server.setDefaultReply({200, R"({"items":[],"terms":[],"aliases":[]})"});
        identity =
            QCoro::waitFor(AccountIdentity::load(&cloud.scheduler, &cloud.keychain, &cloud.settings,
                                                 cloud.install.get(), cloud.server.url()));
        identity->applyAccountJson(R"({"account":{"email":"a@example.org"}})");
        // The account has to be set before start(), so that the model comes up signed in.
        account = identity.get();
        AppModel& started = start();
        // The condition can't become true, so this waits out the full 300 ms. Requests the
        // start-up makes are then already recorded when a test takes its starting count.
        settle([&] { return false; }, 300);  // the start-up's own runs end
        return started;
    }
    // Counts by path over everything the server has recorded since it started, start-up included.
    // A test therefore compares with a count taken earlier and not with a fixed number.
    int lexiconPosts() const {
        int n = 0;
        for (const auto& r : cloud.server.requests()) n += r.path == "/api/account/lexicon" ? 1 : 0;
        return n;
    }

    // A stored dictation, in the model's lists.
    Dictation add(const QString& text, std::optional<QString> mode = std::nullopt,
                  bool telemetry = true) {
        // The mode stays unset unless a test passes one; modesThatLearnNoAlias uses it to switch
        // alias learning off.
        ResultTexts texts{text, QStringLiteral("grok")};
        texts.outputMode = std::move(mode);
        const std::optional<Dictation> row = m.corpus().insertDictation({texts, telemetry});
        // QVERIFY can't be used here, since it leaves the function with a bare return and this one
        // returns a value. A row that was not written ends the whole run.
        if (!row) qFatal("row not written");
        // The insert went straight to the store, past the model. Without the refresh recents()
        // would not hold the new row.
        m.refreshAfterHistoryWrite();
        return *row;
    }
    // One line per alias as wrong|right|approved, read from the table itself. The model's
    // aliasList() is filled off the main thread and may still lag right after a save. Sorting by
    // the heard form keeps comparisons independent of insertion order.
    QStringList aliasRows() const {
        QStringList rows;
        SqliteStatement s = m.aliases().database()->prepare(
            "SELECT wrong, right_term, approved FROM aliases ORDER BY wrong;");
        while (s.step() == SqliteStatement::Step::row)
            rows << s.text(0) + u'|' + s.text(1) + u'|' + QString::number(s.int64(2));
        return rows;
    }
    // One line per term as term|score|source|approved|script. The score is a real number but
    // prints without decimals when whole, so a learned term reads "北京开会|120|correction|1|zh".
    QStringList termRows() const {
        QStringList rows;
        SqliteStatement s = m.lexicon().database()->prepare(
            "SELECT term, score, source, approved, script FROM keywords ORDER BY term;");
        while (s.step() == SqliteStatement::Step::row)
            rows << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(s.text(0))
                        .arg(s.real(1))
                        .arg(s.text(2))
                        .arg(s.int64(3))
                        .arg(s.text(4));
        return rows;
    }
    // Picks the pipeline metric reports out of the shared log, which also receives other lines. An
    // empty list means that no report was made.
    QStringList telemetry() const {
        QStringList lines;
        for (const QString& line : log.lines) {
            if (line.startsWith(QStringLiteral("services.reportPipelineMetrics"))) lines << line;
        }
        return lines;
    }
};

// The pair most cases teach: two characters are misheard, 背景 for 北京, and the other two match.
// Within 明天去背景开会 that gives an edit distance of 2.
const QList<CorrectionAliasPair> kBeijing{{QStringLiteral("背景开会"), QStringLiteral("北京开会")}};

}  // namespace

// Each case saves a correction through the model and checks several outcomes together: the draft,
// the status line, the review, the learned aliases and terms, and the report. They are checked
// together because the paths differ in which of them may change. A changed text writes a review
// and can teach pairs, an unchanged one teaches terms alone, and a refused write changes none of
// them.
class TestCorrectionOperations : public QObject {
    Q_OBJECT

  private slots:
    void firstCorrectionStoresLearnsAndReports() {
        Rig rig;
        const Dictation row = rig.add(QStringLiteral("明天去背景开会"));
        rig.m.beginCorrection(row);
        QVERIFY(rig.m.correctionDraft());
        // The padding around the text is deliberate: the history row and the review must both hold
        // the trimmed form.
        rig.m.corrections().save(*rig.m.correctionDraft(), QStringLiteral("  明天去北京开会\n"),
                                 {QStringLiteral("北京开会")}, kBeijing);

        QVERIFY(!rig.m.correctionDraft());
        // One term and one pair were passed, yet the status speaks of the pair alone. The word
        // count appears when no pair is given, as in the second save below.
        QCOMPARE(rig.m.status(), QStringLiteral("已纠正，并学习 1 对替换关系"));
        QVERIFY(!rig.m.lastError());
        QCOMPARE(rig.m.recents().first().text, QStringLiteral("明天去北京开会"));
        const DictationReview review = rig.m.reviews().value(row.id);
        QCOMPARE(review.originalText, QStringLiteral("明天去背景开会"));
        QCOMPARE(review.correctedText, QStringLiteral("明天去北京开会"));
        // 背 to 北 and 景 to 京 are two substitutions.
        QCOMPARE(review.editDistance, 2);
        QCOMPARE(review.correctedTerms, QStringList{QStringLiteral("北京开会")});
        // The table is already right at this point, while the model's list needs the wait that
        // follows.
        QCOMPARE(rig.aliasRows(), QStringList{QStringLiteral("背景开会|北京开会|1")});
        QVERIFY(
            rig.settle([&] { return rig.m.aliasList().size() == 1; }));  // read off the main thread
        QCOMPARE(rig.termRows(), QStringList{QStringLiteral("北京开会|120|correction|1|zh")});
        // The report carries counts and the outcome, and none of the text. Both texts are seven
        // characters long, measured after trimming.
        QCOMPARE(rig.telemetry(),
                 QStringList{QStringLiteral(
                     "services.reportPipelineMetrics quality_feedback {\"corrected_terms\":1,"
                     "\"edit_distance\":2,\"final_chars\":7,\"outcome\":\"corrected\","
                     "\"source_chars\":7}")});

        // A second correction of the row: against the same original, terms merged, no report.
        rig.m.beginCorrection(rig.m.recents().first());
        // The row now shows the corrected text, but the new draft still starts from what was first
        // recognized. Otherwise the stored original would be overwritten by the first correction.
        QCOMPARE(rig.m.correctionDraft()->originalText, QStringLiteral("明天去背景开会"));
        rig.m.corrections().save(*rig.m.correctionDraft(), QStringLiteral("明天去北京开大会"),
                                 {QStringLiteral("大会")}, {});
        QCOMPARE(rig.m.status(), QStringLiteral("已纠正，并学习 1 个词"));
        QCOMPARE(rig.m.reviews().value(row.id).correctedTerms,
                 (QStringList{QStringLiteral("北京开会"), QStringLiteral("大会")}));
        // Two substitutions plus the inserted 大 make 3. Measured against the first correction the
        // distance would be 1.
        QCOMPARE(rig.m.reviews().value(row.id).editDistance, 3);
        QCOMPARE(rig.telemetry().size(), 1);
    }

    // Unchanged or empty after trimming: only the chosen terms are learned.
    void unchangedTextLearnsTermsOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("status");
        QTest::newRow("same text, padded") << " 打开 README\n"
                                           << QStringList{" README "} << "已学习 1 个词";
        // A text that is blank after trimming counts as unchanged; it does not empty the stored
        // dictation.
        QTest::newRow("whitespace only") << "  \n"
                                         << QStringList{"README", "Orvel"} << "已学习 2 个词";
        // With no terms chosen there is nothing to announce. The empty status column stands for
        // "the status stays as it was", which the test compares with the value taken before the
        // save.
        QTest::newRow("nothing chosen") << "打开 README" << QStringList() << "";
    }
    void unchangedTextLearnsTermsOnly() {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QFETCH(QString, status);
        Rig rig;
        const Dictation row = rig.add(QStringLiteral("打开 README"));
        rig.m.beginCorrection(row);
        const QString before = rig.m.status();
        // A pair is passed in every row to show that this path ignores it: the alias table must
        // stay empty although the pair itself could be learned.
        rig.m.corrections().save(*rig.m.correctionDraft(), text, terms, kBeijing);
        QVERIFY(!rig.m.correctionDraft());
        QCOMPARE(rig.m.status(), status.isEmpty() ? before : status);
        QVERIFY(rig.m.reviews().isEmpty());
        QVERIFY(rig.aliasRows().isEmpty());
        QCOMPARE(rig.m.recents().first().text, QStringLiteral("打开 README"));
        // The number of stored terms matches the number chosen, so the padded " README " gives one
        // row.
        QCOMPARE(rig.termRows().size(), terms.size());
        QVERIFY(rig.telemetry().isEmpty());
    }

    // The review cannot be written: nothing is learned, the draft stays for another try.
    void failedReviewWriteLearnsNothing() {
        Rig rig;
        const Dictation row = rig.add(QStringLiteral("明天去背景开会"));
        // The trigger makes SQLite refuse any insert into the review table while the other tables
        // stay writable. Aliases, terms or a changed history text would therefore show up if the
        // save wrote them in spite of the failure.
        QVERIFY(rig.m.corpus().database()->exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON dictation_reviews "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        rig.m.beginCorrection(row);
        // Copied before the save, so the comparison below is with the draft as it was and not with
        // whatever the model holds afterwards.
        const CorrectionDraft draft = *rig.m.correctionDraft();
        const QString before = rig.m.status();
        rig.m.corrections().save(draft, QStringLiteral("明天去北京开会"),
                                 {QStringLiteral("北京开会")}, kBeijing);
        QCOMPARE(rig.m.lastError(), std::optional<QString>(QStringLiteral("纠正没能写到本机")));
        QCOMPARE(rig.m.correctionDraft(), std::optional<CorrectionDraft>(draft));
        QCOMPARE(rig.m.status(), before);
        QVERIFY(rig.aliasRows().isEmpty());
        QVERIFY(rig.m.aliasList().isEmpty());
        QVERIFY(rig.termRows().isEmpty());
        // The history text is untouched as well, so the row and its missing review still agree and
        // the same draft can be saved again.
        QCOMPARE(rig.m.recents().first().text, QStringLiteral("明天去背景开会"));
        QVERIFY(rig.telemetry().isEmpty());
    }

    // Pairs are checked and stored as the eligibility test reads them: trimmed.
    void aliasesAreComparedAndStoredTrimmed_data() {
        QTest::addColumn<QString>("known");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("stored trimmed") << "" << QStringList{"read me|README|1"};
        // " read me " equals the user's own term "Read Me" once trimmed and compared without
        // regard to case. A heard form that is a known term must not become an alias, since it
        // would rewrite a word the user wants kept.
        QTest::newRow("known heard form, padded pair") << "Read Me" << QStringList();
    }
    void aliasesAreComparedAndStoredTrimmed() {
        QFETCH(QString, known);
        QFETCH(QStringList, rows);
        Rig rig;
        // An empty column means that no term is known beforehand.
        if (!known.isEmpty()) rig.m.lexicon().addManual(known, QStringLiteral("word"));
        const Dictation row = rig.add(QStringLiteral("please open the read me file"));
        rig.m.beginCorrection(row);
        rig.m.corrections().save(*rig.m.correctionDraft(),
                                 QStringLiteral("please open the README file"), {},
                                 {{QStringLiteral(" read me "), QStringLiteral("README\n")}});
        QCOMPARE(rig.aliasRows(), rows);
    }

    // Rows of the organize and answer modes learn no alias; the status counts what was passed.
    void modesThatLearnNoAlias_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("aliases");
        // In these modes the output may be rewritten as a whole, so a difference does not show
        // that a word was misheard. A mode the code does not know is treated like the ordinary
        // ones and learns.
        QTest::newRow("organize") << "organize" << 0;
        QTest::newRow("answer") << "answer" << 0;
        QTest::newRow("clean") << "clean" << 1;
        QTest::newRow("unknown mode") << "fancy" << 1;
    }
    void modesThatLearnNoAlias() {
        QFETCH(QString, mode);
        QFETCH(int, aliases);
        Rig rig;
        const Dictation row = rig.add(QStringLiteral("明天去背景开会"), mode);
        rig.m.beginCorrection(row);
        rig.m.corrections().save(*rig.m.correctionDraft(), QStringLiteral("明天去北京开会"), {},
                                 kBeijing);
        QCOMPARE(rig.aliasRows().size(), aliases);
        // The same in all four rows: the status reports one pair even where the alias table stays
        // empty.
        QCOMPARE(rig.m.status(), QStringLiteral("已纠正，并学习 1 对替换关系"));
    }

    // In a full dictionary a correction learns only what it counts already: a new term or
    // pair is not stored and the status says why; one it counts is learned as before. The
    // count of what was learned leaves out what did not fit.
    void learningAtTheLimit_data() {
        // The room column is the number of free entries before the save. Every row ends with the
        // dictionary exactly full: with no room nothing may be added, and the row with room for
        // one fills it.
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("learned");
        const QString full = QStringLiteral("；另有 1 个放不下：词库最多 20000 个词和别名");
        // The alias stored before each save. It comes back unchanged in the rows that don't teach
        // its heard form again.
        const QString kept = QStringLiteral("背景开会|北京|1");
        QTest::newRow("a new term") << 0 << "明天去北京开会" << QStringList{"北京开会"} << ""
                                    << "已纠正，并学习 0 个词" + full << QStringList{kept};
        // "filler 3" is among the terms already counted, so learning it raises its score from 100
        // to 120 and needs no room.
        QTest::newRow("a term it counts")
            << 0 << "明天去北京开会" << QStringList{"filler 3"} << ""
            << "已纠正，并学习 1 个词" << QStringList{kept, "filler 3|120"};
        QTest::newRow("unchanged text, a new term")
            << 0 << "明天去背景开会" << QStringList{"北京开会"} << ""
            << "已学习 0 个词" + full << QStringList{kept};
        // Terms are taken in the order given: 北京开会 gets the one free place, and the other two are
        // the 2 in the status.
        QTest::newRow("unchanged text, three new terms, room for one")
            << 1 << "明天去背景开会" << QStringList{"北京开会", "上海开会", "广州开会"} << ""
            << "已学习 1 个词；另有 2 个放不下：词库最多 20000 个词和别名"
            << QStringList{kept, "北京开会|120"};
        QTest::newRow("a new pair") << 0 << "明天去北京开会" << QStringList() << "被禁开会"
                                    << "已纠正，并学习 0 对替换关系" + full << QStringList{kept};
        // The heard form is already stored with another meaning. Replacing 北京 by 北京开会 leaves the
        // count as it is, so it works in a full dictionary.
        QTest::newRow("a pair it counts")
            << 0 << "明天去北京开会" << QStringList() << "背景开会"
            << "已纠正，并学习 1 对替换关系" << QStringList{"背景开会|北京开会|1"};
    }
    void learningAtTheLimit() {
        QFETCH(int, room);
        QFETCH(QString, corrected);
        QFETCH(QStringList, terms);
        QFETCH(QString, wrong);
        QFETCH(QString, status);
        QFETCH(QStringList, learned);
        Rig rig;
        SqliteDatabase& db = *rig.m.lexicon().database();
        // Aliases count towards the limit together with terms. This one takes the first entry,
        // which is why the fill below subtracts 1.
        QVERIFY(rig.m.aliases().addManual(QStringLiteral("背景开会"), QStringLiteral("北京")));
        // One statement writes all the fillers. The series starts at 0 and stops before the given
        // number: with no room that is 19999 terms, "filler 0" to "filler 19998", and with the
        // alias 20000 entries.
        QVERIFY(db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                       "FROM n WHERE i + 1 < %1) INSERT INTO keywords (term, "
                                       "score, source, updated_at) SELECT 'filler ' || i, 100, "
                                       "'manual', 1 FROM n;")
                            .arg(DictionaryLimit::entries - 1 - room)
                            .toUtf8()
                            .constData()));
        // Checks the setup itself, so a wrong fill is not mistaken for a wrong save.
        QCOMPARE(DictionaryLimit::readCount(db), DictionaryLimit::entries - room);
        const Dictation row = rig.add(QStringLiteral("明天去背景开会"));
        rig.m.beginCorrection(row);
        QList<CorrectionAliasPair> pairs;
        if (!wrong.isEmpty()) pairs << CorrectionAliasPair{wrong, QStringLiteral("北京开会")};
        rig.m.corrections().save(*rig.m.correctionDraft(), corrected, terms, pairs);
        QVERIFY(!rig.m.correctionDraft());
        QCOMPARE(rig.m.status(), status);
        QCOMPARE(DictionaryLimit::readCount(db), DictionaryLimit::entries);
        QStringList rows = rig.aliasRows();
        // Fillers were written as manual with score 100, so this leaves them out unless the save
        // changed one. A newly learned term shows by its source, a raised filler by its score.
        SqliteStatement s = db.prepare(
            "SELECT term, score FROM keywords WHERE source != 'manual' OR score != 100;");
        while (s.step() == SqliteStatement::Step::row)
            rows << s.text(0) + u'|' + QString::number(s.real(1));
        QCOMPARE(rows, learned);
    }

    // A manual term keeps its source; a deleted one stays deleted.
    void termStatementKeepsManualAndDeleted() {
        Rig rig;
        rig.m.lexicon().addManual(QStringLiteral("Orvel"), QStringLiteral("word"));
        // The term is first stored unapproved from speech and then deleted, so the save meets a
        // deletion the user has already made.
        rig.m.lexicon().upsert(QStringLiteral("README"), 5, QStringLiteral("speech"), false);
        rig.m.lexicon().deleteTerm(QStringLiteral("README"));
        const Dictation row = rig.add(QStringLiteral("open orvel read me"));
        rig.m.beginCorrection(row);
        rig.m.corrections().save(*rig.m.correctionDraft(), QStringLiteral("open Orvel README"),
                                 {QStringLiteral("Orvel"), QStringLiteral("README")}, {});
        // The manual term gets the raised score but keeps its source. README does have a row in
        // the table again, with the correction's source, so the table alone does not tell whether
        // a term is in use; the dictionary checks below do.
        QCOMPARE(rig.termRows(), (QStringList{QStringLiteral("Orvel|120|manual|1|en"),
                                              QStringLiteral("README|120|correction|1|en")}));
        QVERIFY(rig.m.dictionary().protectedAndApprovedTerms().contains(QStringLiteral("Orvel")));
        QVERIFY(!rig.m.dictionary().protectedAndApprovedTerms().contains(QStringLiteral("README")));
        // The set of known terms holds lower-case forms, so lookups in it have to be lower-cased
        // too.
        QVERIFY(rig.m.dictionary().knownTermSet().contains(QStringLiteral("orvel")));
    }

    // Saving a changed text schedules one dictionary sync; the unchanged path none.
    void dictionarySyncOnTheChangedPathOnly() {
        Rig rig(true);
        const Dictation row = rig.add(QStringLiteral("明天去背景开会"));
        // Taken after the start-up has settled, so the differences below belong to the saves.
        const int before = rig.lexiconPosts();
        rig.m.beginCorrection(row);
        // The term is learned here, but the text is unchanged, so no sync may follow. Absence
        // can't be waited for, hence the full 300 ms before the count is compared.
        rig.m.corrections().save(*rig.m.correctionDraft(), QStringLiteral("明天去背景开会"),
                                 {QStringLiteral("开会")}, {});
        rig.settle([&] { return false; }, 300);
        QCOMPARE(rig.lexiconPosts(), before);
        // The same row can be used again, since the first save left its text alone.
        rig.m.beginCorrection(row);
        rig.m.corrections().save(*rig.m.correctionDraft(), QStringLiteral("明天去北京开会"), {},
                                 kBeijing);
        QVERIFY(rig.settle([&] { return rig.lexiconPosts() == before + 1; }));
        QByteArray sent;
        // Later matches overwrite earlier ones, so the last request to that path remains, which is
        // the one this save caused.
        for (const auto& r : rig.cloud.server.requests())
            if (r.path == "/api/account/lexicon") sent = r.body;
        // The meant side of the new pair has to be in the body, which shows that the sync ran
        // after learning and not before it.
        QVERIFY(QString::fromUtf8(sent).contains(QStringLiteral("北京开会")));
    }

    // The overlay's "听错了" opens the correction of the latest dictation.
    void heardWrongOpensTheLatestCorrection() {
        Rig rig;
        emit rig.hud().onHeardWrong();
        QVERIFY(!rig.m.correctionDraft());  // no history: nothing to correct
        rig.add(QStringLiteral("第一条"));
        const Dictation latest = rig.add(QStringLiteral("第二条"));
        // Calls are counted as a difference, since the shell's log may already hold earlier ones.
        const auto restores = [&] {
            return rig.shell.log.calls.count(QStringLiteral("shell.restoreDashboard"));
        };
        const qsizetype restored = restores();
        emit rig.hud().onHeardWrong();
        QVERIFY(rig.m.correctionDraft());
        // Two rows exist by now, so the id shows that the newer one was chosen.
        QCOMPARE(rig.m.correctionDraft()->id(), latest.id);
        QCOMPARE(rig.m.correctionDraft()->originalText, QStringLiteral("第二条"));
        QCOMPARE(restores(), restored + 1);
    }
};

// The generated .moc is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestCorrectionOperations)
#include "TestCorrectionOperations.moc"
