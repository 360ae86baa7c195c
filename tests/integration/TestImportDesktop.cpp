// A long word-list import in the real application binary on the test desktop, started from the
// dictionary screen through the accessibility bus and the real pointer: killed while it writes,
// it leaves all of its words or none and the application starts again; while it runs, the hot
// key still opens the microphone.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "LoopbackBackend.h"
#include "app/dictionary/DictionaryOperations.h"
#include "harness/AtSpiTree.h"
#include "harness/FakeMicFeed.h"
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
        QVERIFY(backend_.start(QStringLiteral("server")));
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

    // SIGKILL while the import writes: the database holds every line of the list it takes or
    // none, and the application starts on it again.
    void killedImportLeavesAllOrNone() {
        launch();
        startImport();
        orvel_->kill();

        const Counts after = stored(orvel_->corpusPath());
        qInfo("killed mid-import: %lld of %d words, %lld of %d aliases stored", after.words, words_,
              after.aliases, aliases_);
        const bool none = after.words == 0 && after.aliases == 0;
        const bool all = after.words == words_ && after.aliases == aliases_;
        QVERIFY2(
            none || all,
            qPrintable(QStringLiteral("%1 words, %2 aliases").arg(after.words).arg(after.aliases)));

        launch();
        click(QStringLiteral("词典"), AtSpiTree::pushButton);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("导入词表…"), AtSpiTree::pushButton),
                                 kTimeoutMs);
        QVERIFY(orvel_->isRunning());
        const Counts again = stored(orvel_->corpusPath());
        QCOMPARE(again.words, after.words);
        QCOMPARE(again.aliases, after.aliases);
    }

    // The hot key pressed while the import writes opens the microphone before the import ends:
    // the list, written in one transaction, is not in the database yet when it does.
    void hotKeyDuringAnImportStartsADictation() {
        launch();
        QVERIFY(!FakeMicFeed::hasRecorder());
        startImport();
        input_.key(X11KeyEventSource::rightAltCode, true);
        QTRY_VERIFY_WITH_TIMEOUT(FakeMicFeed::hasRecorder(), kTimeoutMs);
        const Counts meanwhile = stored(orvel_->corpusPath());
        input_.key(X11KeyEventSource::rightAltCode, false);
        QCOMPARE(meanwhile.words, qint64(0));
        QCOMPARE(meanwhile.aliases, qint64(0));
        QVERIFY(orvel_->log().contains(
            QStringLiteral("hotkey down key=%1").arg(X11KeyEventSource::rightAltCode)));
    }
};

QTEST_MAIN(TestImportDesktop)
#include "TestImportDesktop.moc"
