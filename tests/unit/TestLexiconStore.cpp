/*
 * Exercises the dictionary store against a real SQLite file in a temporary folder: what may
 * overwrite, approve, delete or revive a term, how rows from other devices merge, how an older
 * table is migrated and how a half-written import is undone. Tests change terms through
 * LexiconStore and then read the raw keywords row with rowOf, so columns that the public lists
 * hide are checked too. Deletion sets a flag on the row rather than removing it, so a deleted term
 * can still block later suggestions and travel with the sync. Time is a number the test sets,
 * which makes the stamps predictable.
 */
#include <QTest>

#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>

#include "learn/AliasStore.h"
#include "learn/ImportJournal.h"
#include "learn/LexiconStore.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "store/SettingsStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;

namespace {

// One stored row; a missing row reads as false.
struct Row {
    bool exists = false;
    double score = 0;
    QString source;
    bool approved = false;
    QString script;
    bool isProtected = false;
    bool deleted = false;
    QString kind;
    double updatedAt = 0;
    explicit operator bool() const { return exists; }
};

Row rowOf(const LexiconStore& store, const QString& term) {
    SqliteStatement s = store.database()->prepare(
        "SELECT score, source, approved, script, protected, deleted, kind, updated_at "
        "FROM keywords WHERE term = ?;");
    s.bindText(1, term);
    if (s.step() != SqliteStatement::Step::row) return {};
    // Filled by position, so these values must keep the order of Row's fields, and the column
    // numbers that of the SELECT. Columns count from 0, the bound parameter from 1.
    return Row{true,      s.real(0),       s.text(1),       s.int64(2) == 1,
               s.text(3), s.int64(4) == 1, s.int64(5) == 1, s.text(6),
               s.real(7)};
}

int rowCount(const LexiconStore& store) {
    SqliteStatement s = store.database()->prepare("SELECT COUNT(*) FROM keywords;");
    s.step();
    return int(s.int64(0));
}

QStringList terms(const QList<Keyword>& keywords) {
    QStringList result;
    for (const auto& k : keywords) result.append(k.term);
    return result;
}

// A store in a fresh folder with in-memory settings and a clock the test moves.
struct Fixture {
    QTemporaryDir dir;
    FakeSettingsBackend settings;
    double now = 1000;
    // Must stay the last data member: its initializer calls open(), which uses dir and settings,
    // and on destruction the store closes before the folder is removed. The clock captures this,
    // so a Fixture must not be moved.
    std::unique_ptr<LexiconStore> store = open();

    std::unique_ptr<LexiconStore> open() {
        return std::make_unique<LexiconStore>(dir.path(), settings,
                                              [this] { return Date::fromSeconds(now); });
    }
    Row row(const QString& term) const { return rowOf(*store, term); }
};

}  // namespace

class TestLexiconStore : public QObject {
    Q_OBJECT

  private slots:
    void addManualKeepsOneRowAndRevives() {
        Fixture f;
        f.store->upsert("Orvel", 150, "speech", false);
        f.store->deleteTerm("Orvel");
        f.now = 2000;
        // Adding by hand trims the term, clears the deleted flag, takes "word" for a kind it does
        // not know, and keeps the old score of 150, as that is above the 100 a manual term gets.
        f.store->addManual("  Orvel ", "anything");
        QCOMPARE(rowCount(*f.store), 1);
        const auto row = f.row("Orvel");
        QCOMPARE(row.source, "manual");
        QVERIFY(row.approved && !row.deleted && !row.isProtected);
        QCOMPARE(row.score, 150.0);
        QCOMPARE(row.kind, "word");
        QCOMPARE(row.updatedAt, 2000.0);

        f.store->addManual("   ", "word");
        QCOMPARE(rowCount(*f.store), 1);
    }

    void emailKindProtects() {
        Fixture f;
        f.store->addManual("me@home.org", "email");
        f.store->addManual("张三", "word");
        QVERIFY(f.row("me@home.org").isProtected);
        QCOMPARE(f.row("张三").script, "zh");
        QCOMPARE(f.store->emailTerms(), QStringList{"me@home.org"});

        // Giving up the email kind leaves protection on, so the address leaves emailTerms but
        // remains in protectedTerms.
        f.store->setKind("word", "me@home.org");
        QCOMPARE(f.row("me@home.org").kind, "word");
        QVERIFY(f.row("me@home.org").isProtected);
        QVERIFY(f.store->emailTerms().isEmpty());
        QCOMPARE(f.store->protectedTerms(), QStringList{"me@home.org"});

        f.store->upsert("you@work.org", 1, "docs", false);
        // The email kind approves and protects a waiting term in one step. Taking protection away
        // afterwards leaves the kind, so emailTerms still lists it.
        f.store->setKind("email", "you@work.org");
        QVERIFY(f.row("you@work.org").approved && f.row("you@work.org").isProtected);
        f.store->setProtected(false, "you@work.org");
        f.store->deleteTerm("me@home.org");
        QVERIFY(f.store->protectedTerms().isEmpty());
        QCOMPARE(f.store->emailTerms(), QStringList{"you@work.org"});
    }

    void deletedTermStaysDeletedUntilAddedByHand() {
        Fixture f;
        f.store->upsert("Ignored", 2, "speech", false);
        f.store->deleteTerm("Ignored");
        // None of these three learning paths may clear the flag, not even a correction that
        // arrives already approved and with a high score.
        f.store->replaceSpeech({{"Ignored", 5}});
        f.store->replaceDocuments({{"Ignored", 6}});
        f.store->upsert("Ignored", 120, "correction", true);
        QVERIFY(f.row("Ignored").deleted);
        QVERIFY(!f.store->preview(100, false).size());

        f.store->addManual("Ignored", "word");
        QVERIFY(!f.row("Ignored").deleted);
    }

    void replaceSpeechKeepsApprovedManualAndDeleted() {
        Fixture f;
        f.store->addManual("Manual", "word");
        f.store->upsert("Docs", 2, "docs", false);
        f.store->approve("Docs");
        f.store->upsert("WaitDocs", 2, "docs", false);
        f.store->upsert("Old", 2, "speech", false);
        f.store->upsert("Ignored", 2, "speech", false);
        f.store->deleteTerm("Ignored");

        // Of the rows already there, only the waiting speech row "Old" is dropped. The approved
        // "Docs" takes source and score 9 from the list yet stays approved, while "Manual" keeps
        // its source and its 100 against the 1 offered.
        f.store->replaceSpeech({{"Docs", 9}, {"Manual", 1}, {"New", 3}, {"Ignored", 4}});
        QVERIFY(!f.row("Old"));
        QCOMPARE(f.row("New").source, "speech");
        QVERIFY(!f.row("New").approved);
        QCOMPARE(f.row("Docs").source, "speech");
        QCOMPARE(f.row("Docs").score, 9.0);
        QVERIFY(f.row("Docs").approved);
        QCOMPARE(f.row("Manual").source, "manual");
        QCOMPARE(f.row("Manual").score, 100.0);
        QVERIFY(f.row("Ignored").deleted);
        QVERIFY(f.row("WaitDocs"));

        // "Docs" now has the source speech and is missing from the list, so its approval is what
        // keeps it; "New" was still waiting and goes.
        f.store->replaceSpeech({});
        QVERIFY(!f.row("New"));
        QVERIFY(f.row("Docs") && f.row("Manual") && f.row("Ignored") && f.row("WaitDocs"));
    }

    void failedCommitIsRolledBack() {
        Fixture f;
        f.store->upsert("Old", 2, "speech", false);
        // Outside WAL a reader's lock blocks the commit, which then fails.
        QVERIFY(f.store->database()->exec("PRAGMA journal_mode=DELETE;"));
        auto reader = SqliteDatabase::open(f.dir.filePath("corpus.sqlite"));
        // BEGIN alone takes no lock here. The SELECT takes the shared lock, and the open
        // transaction holds it until the COMMIT below.
        QVERIFY(reader->exec("BEGIN; SELECT COUNT(*) FROM keywords;"));

        f.store->replaceSpeech({{"New", 1}});
        // Nonzero means no transaction is open. Were the failed one left open, this connection
        // would still see its uncommitted rows in the checks that follow.
        QVERIFY(sqlite3_get_autocommit(f.store->database()->handle()) != 0);
        QVERIFY(f.row("Old"));
        QVERIFY(!f.row("New"));

        QVERIFY(reader->exec("COMMIT;"));
        f.store->replaceSpeech({{"New", 1}});
        QVERIFY(!f.row("Old"));
        QVERIFY(f.row("New"));
    }

    void renameLeavesATombstone() {
        Fixture f;
        f.store->upsert("Old", 150, "speech", false);
        f.store->setKind("email", "Old");
        f.now = 2000;
        // The new row takes over score, kind and protection, but counts as typed by hand: source
        // manual and approved. The script follows the trimmed new name, hence zh.
        f.store->rename("Old", " 新名字 ");

        const auto renamed = f.row("新名字");
        QVERIFY(renamed);
        QCOMPARE(renamed.source, "manual");
        QVERIFY(renamed.approved && renamed.isProtected && !renamed.deleted);
        QCOMPARE(renamed.score, 150.0);
        QCOMPARE(renamed.kind, "email");
        QCOMPARE(renamed.script, "zh");
        QVERIFY(f.row("Old").deleted);

        // The sync carries the old name as deleted, so other devices drop it too.
        const auto exported = f.store->syncExport();
        const auto old = std::find_if(exported.begin(), exported.end(),
                                      [](const auto& r) { return r.term == "Old"; });
        QVERIFY(old != exported.end());
        QVERIFY(old->deleted);
        // The tombstone bears the time of the rename, not the 1000 of the first write. A merge
        // skips a stamp older than the row it meets, so with an old stamp the deletion could lose
        // to a live row elsewhere.
        QCOMPARE(old->updatedAt, 2000.0);
    }

    void renameOntoExistingSameOrBlank() {
        Fixture f;
        f.store->upsert("Old", 2, "speech", false);
        f.store->upsert("Taken", 7, "docs", false);
        f.store->deleteTerm("Taken");
        // A target that exists is taken over, even one deleted before: it comes back approved and
        // manual.
        f.store->rename("Old", "Taken");
        QVERIFY(f.row("Old").deleted);
        QVERIFY(!f.row("Taken").deleted && f.row("Taken").approved);
        QCOMPARE(f.row("Taken").source, "manual");

        f.store->upsert("Same", 2, "speech", false);
        // After trimming this is the same name. No tombstone may be left, as it would delete the
        // very term being kept; the rename only confirms it as manual and approved.
        f.store->rename("Same", "Same ");
        QCOMPARE(f.row("Same").source, "manual");
        QVERIFY(f.row("Same").approved);

        const int rows = rowCount(*f.store);
        f.store->rename("Same", "  ");
        QCOMPARE(rowCount(*f.store), rows);
        QVERIFY(!f.row("Same").deleted);
    }

    void upsertFromACorrection() {
        Fixture f;
        f.store->addManual("Manual", "word");
        // A correction can raise a score but not lower it: 100 becomes 120 here, while 200 stays
        // below. The source manual holds against a correction, the source speech does not.
        f.store->upsert("Manual", 120, "correction", true);
        QCOMPARE(f.row("Manual").source, "manual");
        QCOMPARE(f.row("Manual").score, 120.0);

        f.store->upsert("Waiting", 200, "speech", false);
        f.store->upsert("Waiting", 120, "correction", true);
        QCOMPARE(f.row("Waiting").source, "correction");
        QCOMPARE(f.row("Waiting").score, 200.0);
        QVERIFY(f.row("Waiting").approved);
    }

    void countAndPreview() {
        Fixture f;
        f.store->addManual("me@home.org", "email");
        f.now = 1001;
        f.store->addManual("张三", "word");
        f.now = 1002;
        f.store->addManual("Orvel", "word");
        f.store->upsert("Low", 1, "docs", false);
        f.store->upsert("High", 9, "docs", false);
        f.store->upsert("Gone", 9, "docs", false);
        f.store->deleteTerm("Gone");

        // Waiting and deleted terms are not counted. The total exceeds the sum of the two scripts
        // by one because the address belongs to neither.
        QCOMPARE(f.store->count(), 3);
        QCOMPARE(f.store->count(KeywordScript::chinese), 1);
        QCOMPARE(f.store->count(KeywordScript::english), 1);
        // Waiting first, then the latest change, then the highest score.
        QCOMPARE(terms(f.store->preview(100, false)),
                 (QStringList{"High", "Low", "Orvel", "张三", "me@home.org"}));
        // With true the list holds approved terms only, and the limit of 2 then cuts off the
        // oldest, the address of 1000.
        QCOMPARE(terms(f.store->preview(2, true)), (QStringList{"Orvel", "张三"}));
        QCOMPARE(terms(f.store->preview(100, false, KeywordScript::chinese)), QStringList{"张三"});
        const Keyword first = f.store->preview(1, true, KeywordScript::english).first();
        QCOMPARE(first, (Keyword{.term = "Orvel",
                                 .score = 100,
                                 .source = "manual",
                                 .approved = true,
                                 .isProtected = false,
                                 .script = KeywordScript::english,
                                 .kind = "word",
                                 .updatedAt = Date::fromSeconds(1002)}));
    }

    // The local row is written at 2000, so the three stamps lie before, at and after it; on a tie
    // the incoming row wins.
    void merge_data() {
        QTest::addColumn<double>("stamp");
        QTest::addColumn<bool>("applied");
        QTest::newRow("earlier stamp is skipped") << 1500.0 << false;
        QTest::newRow("equal stamp wins") << 2000.0 << true;
        QTest::newRow("later stamp wins") << 2500.0 << true;
    }

    void merge() {
        QFETCH(double, stamp);
        QFETCH(bool, applied);
        Fixture f;
        f.now = 2000;
        f.store->addManual("me@home.org", "email");
        // An applied row replaces source, protection, deletion and stamp together, so a merge can
        // also take protection away. A skipped one leaves them all as they were.
        f.store->merge({{.term = "me@home.org",
                         .script = "zh",
                         .source = "docs",
                         .approved = false,
                         .isProtected = false,
                         .score = 3,
                         .updatedAt = stamp,
                         .deleted = true}});
        const auto row = f.row("me@home.org");
        QCOMPARE(row.source, applied ? "docs" : "manual");
        QCOMPARE(row.deleted, applied);
        QCOMPARE(row.isProtected, !applied);
        QCOMPARE(row.updatedAt, applied ? stamp : 2000.0);
        QCOMPARE(row.kind, "email");  // the kind never travels
    }

    void mergeInsertsNewTermsAsWords() {
        Fixture f;
        // The clock stands at 1000, yet the row keeps the sender's stamp of 42, so later merges
        // compare against the time of the change itself. Protection alone does not make the kind
        // email.
        f.store->merge({{.term = "Neu",
                         .script = "en",
                         .source = "correction",
                         .approved = true,
                         .isProtected = true,
                         .score = 120,
                         .updatedAt = 42,
                         .deleted = false}});
        const auto row = f.row("Neu");
        QCOMPARE(row.kind, "word");
        QVERIFY(row.isProtected && row.approved);
        QCOMPARE(row.updatedAt, 42.0);
    }

    void syncExportCarriesWhatTheAccountKeeps() {
        Fixture f;
        f.store->addManual("Manual", "word");
        // Correction terms travel even while they wait for approval, unlike speech and docs
        // suggestions. "Dropped" was a waiting suggestion too, but its deletion travels.
        f.store->upsert("Learned", 120, "correction", false);
        f.store->upsert("Approved", 2, "docs", false);
        f.store->approve("Approved");
        f.store->upsert("Dropped", 2, "speech", false);
        f.store->deleteTerm("Dropped");
        f.store->upsert("WaitSpeech", 2, "speech", false);
        f.store->upsert("WaitDocs", 2, "docs", false);
        QStringList exported;
        for (const auto& r : f.store->syncExport()) exported.append(r.term);
        exported.sort();
        QCOMPARE(exported, (QStringList{"Approved", "Dropped", "Learned", "Manual"}));
    }

    void migrationsRunOnce() {
        QTemporaryDir dir;
        {
            auto db = SqliteDatabase::open(dir.filePath("corpus.sqlite"));
            // A table with four columns only: opening the store has to add the others and fill in
            // approval and script for these two rows.
            QVERIFY(
                db->exec("CREATE TABLE keywords (term TEXT PRIMARY KEY, score REAL NOT NULL, "
                         "source TEXT NOT NULL, updated_at REAL NOT NULL);"
                         "INSERT INTO keywords VALUES ('Alpha', 100, 'manual', 1);"
                         "INSERT INTO keywords VALUES ('张三', 3, 'speech', 2);"));
        }
        FakeSettingsBackend settings;
        {
            LexiconStore store(dir.path(), settings);
            QVERIFY(rowOf(store, "Alpha").approved);
            QVERIFY(!rowOf(store, "张三").approved);
            QCOMPARE(rowOf(store, "张三").script, "zh");
            QCOMPARE(settings.boolValue(SettingsKey::lexiconApprovalMigrated), std::optional(true));
            QCOMPARE(settings.boolValue(SettingsKey::lexiconScriptMigrated), std::optional(true));
            // Approval and script now differ from what the migrations gave this row. A second run
            // that worked out the script again would turn en back into zh.
            store.approve("张三");
            SqliteStatement s =
                store.database()->prepare("UPDATE keywords SET script = 'en' WHERE term = '张三';");
            QVERIFY(s.run());
        }
        // The settings carry the flags that record both migrations as done, so the second opening
        // is given the same object.
        LexiconStore again(dir.path(), settings);
        QVERIFY(rowOf(again, "张三").approved);
        QCOMPARE(rowOf(again, "张三").script, "en");

        SqliteStatement mode = again.database()->prepare("PRAGMA journal_mode;");
        mode.step();
        QCOMPARE(mode.text(0), "wal");
    }

    void migrationsWaitForADatabase() {
        QTemporaryDir dir;
        FakeSettingsBackend settings;
        // The folder does not exist, so no database opens. The flags must stay unset then, or a
        // later start with a working database would skip the migrations.
        LexiconStore store(dir.filePath("missing/folder"), settings);
        QVERIFY(!store.isOpen());
        QCOMPARE(settings.writes(), 0);
        QVERIFY(!settings.contains(SettingsKey::lexiconApprovalMigrated));

        // Without a database the writes are dropped and the reads below come back empty; none of
        // these calls may crash.
        store.addManual("Orvel", "word");
        store.upsert("Orvel", 1, "docs", false);
        store.replaceSpeech({{"Orvel", 1}});
        store.rename("Orvel", "Orbit");
        store.merge({{.term = "x",
                      .script = "en",
                      .source = "manual",
                      .approved = true,
                      .isProtected = false,
                      .score = 1,
                      .updatedAt = 1,
                      .deleted = false}});
        QVERIFY(store.preview(10, false).isEmpty());
        QCOMPARE(store.count(), 0);
        QVERIFY(store.emailTerms().isEmpty());
        QVERIFY(store.protectedTerms().isEmpty());
        QVERIFY(store.syncExport().isEmpty());
    }
    // An import writes in many short transactions, each row noted in a journal first. One whose
    // process died leaves the journal open, and the store undoes it when it opens the file: a
    // term or alias the import changed gets its former state back, one it added goes, and one
    // edited since keeps the edit. A closed journal keeps every row.
    void importJournalUndoesAnUnfinishedImport_data() {
        QTest::addColumn<bool>("closed");
        QTest::newRow("process died mid-way") << false;
        QTest::newRow("import completed") << true;
    }
    void importJournalUndoesAnUnfinishedImport() {
        QFETCH(bool, closed);
        Fixture f;
        // Works on the same corpus.sqlite as the lexicon store. Declared after f, it is destroyed
        // first, so its clock does not outlive the Fixture it refers to.
        auto aliases =
            std::make_unique<AliasStore>(f.dir.path(), [&f] { return Date::fromSeconds(f.now); });
        f.store->upsert(QStringLiteral("Waiting"), 5, QStringLiteral("speech"), false);
        f.store->upsert(QStringLiteral("Edited"), 5, QStringLiteral("speech"), false);
        QVERIFY(aliases->addManual(QStringLiteral("heard"), QStringLiteral("before")));
        const Row waiting = f.row(QStringLiteral("Waiting"));
        {
            const auto db = SqliteDatabase::open(f.dir.filePath(QStringLiteral("corpus.sqlite")));
            const Date at = Date::fromSeconds(5000);
            QVERIFY(ImportJournal::open(*db, at));
            ImportJournal journal(*db);
            using Table = ImportJournal::Table;
            // Two slices, a term written twice: the journal keeps its first former state.
            for (const QStringList& slice :
                 {QStringList{"Waiting", "Fresh"}, QStringList{"Edited", "Fresh", "Waiting"}}) {
                // Each slice is one transaction. note comes before the write, since afterwards the
                // former state is gone, and a false from either ends the slice as failed.
                QVERIFY(db->transaction([&] {
                    for (const QString& term : slice) {
                        if (!journal.note(Table::keywords, term) ||
                            !LexiconStore::writeManual(*db, term, QStringLiteral("email"), at,
                                                       true))
                            return false;
                    }
                    // In the second slice "heard" already points to "after". Taking that as its
                    // former state would lose "before", which the undo has to restore.
                    return journal.note(Table::aliases, QStringLiteral("heard")) &&
                           AliasStore::writeApproved(*db, QStringLiteral("heard"),
                                                     QStringLiteral("after"), at) &&
                           journal.note(Table::aliases, QStringLiteral("new")) &&
                           AliasStore::writeApproved(*db, QStringLiteral("new"),
                                                     QStringLiteral("New"), at);
                }));
            }
            if (closed) QVERIFY(ImportJournal::close(*db));
            QCOMPARE(ImportJournal::isOpen(*db), !closed);
        }
        f.now = 6000;
        // An edit by hand at 6000, after the import's 5000. It has to survive in both cases, and
        // it sets the kind back to word, so "Edited" is not among the emails even when the import
        // completed.
        f.store->addManual(QStringLiteral("Edited"), QStringLiteral("word"));
        aliases.reset();
        // Reset before open(), because assigning directly would build the new store while the old
        // one still has the file open. Opening is what triggers the undo.
        f.store.reset();
        f.store = f.open();

        QVERIFY(!ImportJournal::isOpen(*f.store->database()));
        // The start says so only when it undid one.
        QCOMPARE(f.store->rolledBackImport(), !closed);
        const Row after = f.row(QStringLiteral("Waiting"));
        QCOMPARE(after.source, closed ? QStringLiteral("manual") : waiting.source);
        QCOMPARE(after.kind, closed ? QStringLiteral("email") : waiting.kind);
        QCOMPARE(after.approved, closed || waiting.approved);
        QCOMPARE(after.updatedAt, closed ? 5000.0 : waiting.updatedAt);
        QCOMPARE(bool(f.row(QStringLiteral("Fresh"))), closed);
        QCOMPARE(f.row(QStringLiteral("Edited")).updatedAt, 6000.0);
        QCOMPARE(f.row(QStringLiteral("Edited")).source, QStringLiteral("manual"));
        const QStringList emails = closed ? QStringList{"Fresh", "Waiting"} : QStringList();
        QCOMPARE(f.store->emailTerms(), emails);
        // Opened only now, after the lexicon store's start has undone the alias changes too.
        AliasStore reopened(f.dir.path());
        QStringList pairs;
        for (const TermAlias& a : reopened.all()) pairs << a.wrong + u'>' + a.right;
        pairs.sort();
        const QStringList expected =
            closed ? QStringList{"heard>after", "new>New"} : QStringList{"heard>before"};
        QCOMPARE(pairs, expected);
    }
};

QTEST_GUILESS_MAIN(TestLexiconStore)
#include "TestLexiconStore.moc"
