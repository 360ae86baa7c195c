// A long word-list import in the real application binary on the test desktop, started from the
// dictionary screen through the accessibility bus and the real pointer: killed while it writes,
// the application starts again with all of its words or none; while it runs, the hot key still
// opens the microphone, and a dictation is typed into a Qt field and kept in the history
// without waiting for the import.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "LoopbackBackend.h"
#include "app/dictionary/DictionaryOperations.h"
#include "harness/AtSpiTree.h"
#include "harness/DesktopApp.h"
#include "harness/FakeMicFeed.h"
#include "harness/GoldenSpeech.h"
#include "harness/OrvelProcess.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"
#include "harness/XTestInput.h"
#include "learn/DictionaryLimit.h"
#include "platform/linux/IniSettingsBackend.h"
#include "platform/linux/X11KeyEventSource.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace orvel::test;
using Node = AtSpiTree::Node;

namespace {

constexpr int kTimeoutMs = 30000;

// A word of the list: a prefix no other term has, then the number in letters.
QString code(int n) {
    QString letters;
    for (int i = 0; i < 5; ++i, n /= 26) letters.prepend(QChar(u'a' + n % 26));
    return letters;
}

// Whether an import's journal is open in the file: the import is still writing, or its process
// died while it was.
bool importUnderWay(const QString& corpus) {
    const auto db = SqliteDatabase::open(corpus);
    if (!db) return false;
    SqliteStatement s =
        db->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'import_run';");
    return s.step() == SqliteStatement::Step::row;
}

// The texts and statuses of the history's live rows, oldest first.
QList<QPair<QString, QString>> historyRows(const QString& corpus) {
    QList<QPair<QString, QString>> rows;
    const auto db = SqliteDatabase::open(corpus);
    if (!db) return rows;
    SqliteStatement s =
        db->prepare("SELECT text, status FROM dictations WHERE deleted = 0 ORDER BY id;");
    while (s.step() == SqliteStatement::Step::row) rows.append({s.text(0), s.text(1)});
    return rows;
}

struct Counts {
    qint64 words = -1;
    qint64 aliases = -1;
};

// The list's words and aliases the database holds, as another process reads it after a crash.
Counts stored(const QString& corpus) {
    Counts counts;
    const auto db = SqliteDatabase::open(corpus);
    if (!db) return counts;
    SqliteStatement words =
        db->prepare("SELECT COUNT(*) FROM keywords WHERE term GLOB 'Kwx*' AND deleted = 0;");
    if (words.step() == SqliteStatement::Step::row) counts.words = words.int64(0);
    SqliteStatement aliases =
        db->prepare("SELECT COUNT(*) FROM aliases WHERE wrong GLOB 'qheard*';");
    if (aliases.step() == SqliteStatement::Step::row) counts.aliases = aliases.int64(0);
    return counts;
}

}  // namespace

class TestImportDesktop : public QObject {
    Q_OBJECT

    LoopbackBackend backend_;
    AtSpiTree tree_;
    XTestInput input_;
    QTemporaryDir lists_;
    QString list_;  // the word list, as large as the import takes
    int words_ = 0;
    int aliases_ = 0;
    std::unique_ptr<OrvelProcess> orvel_;
    std::optional<Node> app_;

    std::optional<Node> find(const QString& name, AtSpiTree::Role role = AtSpiTree::anyRole) {
        return app_ ? tree_.findShowing(*app_, role, name) : std::nullopt;
    }

    void click(const QString& name, AtSpiTree::Role role = AtSpiTree::anyRole) {
        std::optional<Node> node;
        QTRY_VERIFY2_WITH_TIMEOUT((node = find(name, role)).has_value(), qPrintable(name),
                                  kTimeoutMs);
        const QRect at = tree_.extents(*node);
        QVERIFY2(!at.isEmpty(), qPrintable(name));
        input_.click(at.center());
    }

    // The import's progress bar while it shows lines done of more lines: the busy indicator of
    // the documents' indexing has no maximum.
    std::optional<Node> importProgress() {
        if (!app_) return std::nullopt;
        return tree_.findShowingNode(*app_, [this](const Node& node) {
            if (tree_.role(node) != AtSpiTree::progressBar) return false;
            const double done = tree_.currentValue(node).value_or(0);
            const double total = tree_.maximumValue(node).value_or(0);
            return total > 1 && done > 0 && done < total;
        });
    }

    std::optional<Node> focusedField() {
        return tree_.findShowingNode(*app_, [this](const Node& node) {
            return tree_.has(node, AtSpiTree::focused) && tree_.has(node, AtSpiTree::editable);
        });
    }

    // A profile past its setup, the application on it, in front as it is at launch.
    void launch() {
        {
            IniSettingsBackend settings(orvel_->settingsPath());
            settings.setValue(QStringLiteral("setupCompleted"), true);
        }
        QVERIFY(orvel_->start(backend_.base()));
        QTRY_VERIFY_WITH_TIMEOUT((app_ = tree_.application(orvel_->pid())).has_value(), kTimeoutMs);
    }

    // Opens the dictionary screen, picks the list in the import's file chooser and waits until
    // the import has written part of it.
    void startImport() {
        click(QStringLiteral("词典"), AtSpiTree::pushButton);
        click(QStringLiteral("导入词表…"), AtSpiTree::pushButton);
        // The chooser opens with its file name field focused.
        std::optional<Node> field;
        QTRY_VERIFY_WITH_TIMEOUT((field = focusedField()).has_value(), kTimeoutMs);
        QVERIFY(tree_.setText(*field, list_));
        click(QStringLiteral("导入"), AtSpiTree::pushButton);
        QTRY_VERIFY_WITH_TIMEOUT(importProgress().has_value(), kTimeoutMs);
    }

  private slots:
    void initTestCase() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO");
        // The server's local engine hears the golden recording.
        QProcessEnvironment env = orvel::server::test::cleanEnvironment();
        env.insert(QStringLiteral("ORVEL_STT_ENGINE"), QStringLiteral("local"));
        QVERIFY(backend_.start(QStringLiteral("server"), env));
        QVERIFY(tree_.connected());
        QVERIFY(input_.ready());
        QVERIFY(RealDesktop::forgetInstall());

        // Words and, every eighth line, an alias, up to just under the size the import takes:
        // long enough that it still runs when the test acts on it. The dictionary keeps the
        // first DictionaryLimit::entries of them.
        QByteArray text;
        const qsizetype limit = DictionaryOperations::maxWordListBytes - 64;
        for (int n = 0;; ++n) {
            const QString line = n % 8 == 7 ? QStringLiteral("qheard%1,Qmeant%1\n").arg(code(n))
                                            : QStringLiteral("Kwx%1\n").arg(code(n));
            const QByteArray bytes = line.toUtf8();
            if (text.size() + bytes.size() > limit) break;
            text += bytes;
            if (n < DictionaryLimit::entries) ++(n % 8 == 7 ? aliases_ : words_);
        }
        list_ = lists_.filePath(QStringLiteral("words.txt"));
        QFile file(list_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }

    void init() {
        // A fresh profile each time: no words of an earlier case.
        orvel_ = std::make_unique<OrvelProcess>(QStringLiteral(ORVEL_APP));
        app_.reset();
    }

    void cleanup() {
        const QString log = orvel_ ? orvel_->log() : QString();
        if (QTest::currentTestFailed()) qWarning().noquote() << "orvel wrote:\n" << log;
        orvel_.reset();
        static const QRegularExpression report(QStringLiteral("Sanitizer|runtime error"));
        QVERIFY2(!log.contains(report), qPrintable(log));
    }

    // SIGKILL while the import writes: the import commits in short steps, so the file may hold
    // part of the list, with its journal; the application starts on it again with every line of
    // the list it takes or none, and none when the import had not ended.
    void killedImportLeavesAllOrNone() {
        launch();
        startImport();
        orvel_->kill();

        const Counts atKill = stored(orvel_->corpusPath());
        const bool unfinished = importUnderWay(orvel_->corpusPath());
        qInfo("killed mid-import: %lld of %d words, %lld of %d aliases written, journal %s",
              atKill.words, words_, atKill.aliases, aliases_, unfinished ? "open" : "closed");

        launch();
        click(QStringLiteral("词典"), AtSpiTree::pushButton);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("导入词表…"), AtSpiTree::pushButton),
                                 kTimeoutMs);
        QVERIFY(orvel_->isRunning());
        QVERIFY(!importUnderWay(orvel_->corpusPath()));
        const Counts again = stored(orvel_->corpusPath());
        const bool none = again.words == 0 && again.aliases == 0;
        const bool all = again.words == words_ && again.aliases == aliases_;
        QVERIFY2(unfinished ? none : all,
                 qPrintable(QStringLiteral("%1 words, %2 aliases after the restart")
                                .arg(again.words)
                                .arg(again.aliases)));
    }

    // The hot key pressed while the import writes opens the microphone before the import ends:
    // its journal is still open when it does.
    void hotKeyDuringAnImportStartsADictation() {
        launch();
        QVERIFY(!FakeMicFeed::hasRecorder());
        startImport();
        input_.key(X11KeyEventSource::rightAltCode, true);
        QTRY_VERIFY_WITH_TIMEOUT(FakeMicFeed::hasRecorder(), kTimeoutMs);
        const bool meanwhile = importUnderWay(orvel_->corpusPath());
        input_.key(X11KeyEventSource::rightAltCode, false);
        QVERIFY(meanwhile);
        QVERIFY(orvel_->log().contains(
            QStringLiteral("hotkey down key=%1").arg(X11KeyEventSource::rightAltCode)));
    }

    // A dictation held while a list at the size limit is written: its row waits for one short
    // step of the import at most, so the text is typed into the field and kept in the history
    // while the import goes on, and the import still ends with every line.
    void dictationDuringAnImportIsTypedAndKept() {
        const QByteArray speech = GoldenSpeech::pcm();
        QVERIFY2(!speech.isEmpty(), "pocketsphinx-testdata is not installed");
        RealDesktop desk;
        DesktopApp field;
        QVERIFY(field.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}));
        QVERIFY(desk.waitForField(field.pid()));
        const RunningApp fieldWindow = desk.workspace.frontmostApplication().value_or(RunningApp{});
        launch();
        startImport();
        desk.workspace.activate(fieldWindow);
        QVERIFY(desk.waitForField(field.pid()));

        const qsizetype from = orvel_->mark();
        input_.key(X11KeyEventSource::rightAltCode, true);
        QElapsedTimer held;
        held.start();
        QTRY_VERIFY_WITH_TIMEOUT(FakeMicFeed::hasRecorder(), kTimeoutMs);
        QVERIFY2(importUnderWay(orvel_->corpusPath()), "the import ended before the dictation");
        QString error;
        // The pipe is read by PulseAudio, which this thread must not wait on alone.
        std::thread writer([&] {
            error = FakeMicFeed::write(qgetenv("ORVEL_TEST_MIC_FIFO"), speech, kTimeoutMs);
        });
        writer.join();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The capture thread needs a moment to hand the audio on, longer on a loaded machine.
        QTest::qWait(600);
        QTest::qWait(int(std::max<qint64>(0, 500 - held.elapsed())));
        input_.key(X11KeyEventSource::rightAltCode, false);

        QTRY_COMPARE_WITH_TIMEOUT(field.dump(), GoldenSpeech::text(), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(orvel_->corpusPath()).size(), 1, kTimeoutMs);
        QCOMPARE(historyRows(orvel_->corpusPath()).constFirst(),
                 qMakePair(GoldenSpeech::text(), QStringLiteral("ok")));
        QVERIFY(
            orvel_->waitForLog(QRegularExpression(QStringLiteral(R"(insert method=\S+ )")), from)
                .hasMatch());

        QTRY_VERIFY_WITH_TIMEOUT(!importUnderWay(orvel_->corpusPath()), 4 * kTimeoutMs);
        const Counts after = stored(orvel_->corpusPath());
        QCOMPARE(after.words, qint64(words_));
        QCOMPARE(after.aliases, qint64(aliases_));
    }
};

QTEST_MAIN(TestImportDesktop)
#include "TestImportDesktop.moc"
