// The documents folder scan on real files: which entries are read, the file limit, the score
// threshold, and entries that must never be opened or followed.

#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "learn/DocumentIndexer.h"
#include "platform/fake/FakeNameTagger.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// Files whose one word, written twice, scores 2.4: kept exactly when the file was read.
QByteArray twice(const QByteArray& word) {
    return word + ' ' + word + '\n';
}

bool write(const QString& path, const QByteArray& data) {
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(data) == data.size();
}

// A file of exactly `size` bytes whose first line is the word twice.
QByteArray sized(const QByteArray& word, qint64 size) {
    QByteArray data = twice(word);
    data.append(QByteArray(size - data.size(), ' '));
    return data;
}

// The scan on another thread, so that an entry that blocks it fails the test instead of hanging
// it; nothing when it did not end within the bound.
std::optional<DocumentIndexer::ScoredTerms> indexWithin(const QString& root,
                                                        std::chrono::seconds bound) {
    struct Shared {
        std::atomic<bool> done = false;
        DocumentIndexer::ScoredTerms terms;
        FakeNameTagger tagger;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, root] {
        shared->terms = DocumentIndexer::index(root, {}, shared->tagger);
        shared->done = true;
    }).detach();
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!shared->done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    if (!shared->done) return std::nullopt;
    return shared->terms;
}

}  // namespace

class TestDocumentIndexer : public QObject {
    Q_OBJECT

  private slots:
    void entryRules_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("read");
        const QByteArray word = twice("zorblat");
        QTest::newRow("markdown") << "notes.md" << word << true;
        QTest::newRow("extension in capitals") << "NOTES.MD" << word << true;
        QTest::newRow("source file") << "src/main.rs" << word << true;
        QTest::newRow("extension not allowed") << "notes.pdf" << word << false;
        QTest::newRow("no extension") << "README" << word << false;
        QTest::newRow("hidden file") << ".notes.md" << word << false;
        QTest::newRow("inside a hidden folder") << ".private/notes.md" << word << false;
        QTest::newRow("inside build") << "build/notes.md" << word << false;
        QTest::newRow("inside node_modules") << "web/node_modules/x/notes.md" << word << false;
        QTest::newRow("inside __pycache__") << "__pycache__/notes.md" << word << false;
        QTest::newRow("Build is not build") << "Build/notes.md" << word << true;
        QTest::newRow("deep inside") << "a/b/c/d/notes.txt" << word << true;
        QTest::newRow("at the size limit") << "big.md" << sized("zorblat", 524288) << true;
        QTest::newRow("one byte over the limit") << "big.md" << sized("zorblat", 524289) << false;
        QTest::newRow("not UTF-8") << "latin1.txt" << (word + "\xff\xfe") << false;
    }
    void entryRules() {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(bool, read);
        QTemporaryDir dir;
        QVERIFY(write(dir.filePath(path), content));
        FakeNameTagger tagger;
        const DocumentIndexer::ScoredTerms terms = DocumentIndexer::index(dir.path(), {}, tagger);
        QCOMPARE(terms.contains(QStringLiteral("zorblat")), read);
        if (read) QCOMPARE(terms.value(QStringLiteral("zorblat")), 2.4);
    }

    // Every file with an allowed extension counts, an empty one too; the 1501st is not read.
    // The walk still counts the candidates past the limit, so that the user can be told how
    // many were left unread; a skipped folder's files and other extensions are no candidates.
    void stopsAfterFifteenHundredFiles() {
        QTemporaryDir dir;
        QVERIFY(write(dir.filePath(QStringLiteral("a-empty.md")), {}));
        for (int i = 0; i < 1500; ++i) {
            const QByteArray word = "wd" + QByteArray::number(i).rightJustified(4, '0');
            QVERIFY(write(dir.filePath(QStringLiteral("f%1.md").arg(i, 4, 10, QChar(u'0'))),
                          twice(word)));
        }
        for (const char* extra : {"zz/one.md", "zz/two.TXT", "zz/three.png", "build/four.md"})
            QVERIFY(write(dir.filePath(QString::fromLatin1(extra)), twice("extra")));
        FakeNameTagger tagger;
        const DocumentIndexer::Scan scan = DocumentIndexer::scan(dir.path(), {}, tagger);
        const DocumentIndexer::ScoredTerms& terms = scan.terms;
        QVERIFY(terms.contains(QStringLiteral("wd0000")));
        QVERIFY(terms.contains(QStringLiteral("wd1498")));
        QVERIFY(!terms.contains(QStringLiteral("wd1499")));
        QCOMPARE(terms.size(), 1499);
        QCOMPARE(scan.filesTaken, 1500);
        QCOMPARE(scan.filesFound, 1503);
        QCOMPARE(DocumentIndexer::index(dir.path(), {}, tagger), terms);
    }

    // A word scores 1.2 per occurrence; a dictation weighs 1.5 times a document.
    void threshold_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("dictations");
        QTest::addColumn<double>("score");  // 0: dropped
        QTest::newRow("once in a document") << QByteArray("quillon") << QStringList() << 0.0;
        QTest::newRow("once in a dictation")
            << QByteArray() << QStringList{QStringLiteral("quillon")} << 0.0;
        QTest::newRow("document and dictation")
            << QByteArray("quillon") << QStringList{QStringLiteral("quillon")} << 3.0;
        QTest::newRow("two dictations")
            << QByteArray() << QStringList{QStringLiteral("quillon"), QStringLiteral("quillon")}
            << 3.6;
    }
    void threshold() {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, dictations);
        QFETCH(double, score);
        QTemporaryDir dir;
        if (!document.isEmpty()) QVERIFY(write(dir.filePath(QStringLiteral("n.md")), document));
        FakeNameTagger tagger;
        const DocumentIndexer::ScoredTerms terms =
            DocumentIndexer::index(dir.path(), dictations, tagger);
        QCOMPARE(terms.value(QStringLiteral("quillon"), 0.0), score);
    }

    // No folder: the dictations alone; a folder that is gone finds nothing in it.
    void withoutAFolder() {
        FakeNameTagger tagger;
        const QStringList dictations{QStringLiteral("quillon quillon")};
        QCOMPARE(DocumentIndexer::index(std::nullopt, dictations, tagger).value("quillon"), 3.6);
        QCOMPARE(
            DocumentIndexer::index(QStringLiteral("/nonexistent/orvel-docs"), dictations, tagger)
                .value("quillon"),
            3.6);
    }

    // A pipe named like a note would hold a plain read until someone writes; a link loop and a
    // link to a device must not be followed; a 50 MiB file is not read. The scan ends at once
    // with the one ordinary file's word.
    void specialEntriesNeverBlock() {
        QTemporaryDir dir;
        QVERIFY(write(dir.filePath(QStringLiteral("good.md")), twice("zorblat")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("notes.txt"))).constData(),
                          0600),
                 0);
        QVERIFY(QFile::link(QStringLiteral("."), dir.filePath(QStringLiteral("loop"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.txt"))));
        QVERIFY(write(dir.filePath(QStringLiteral("elsewhere/real.md")), twice("linkword")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere/real.md")),
                            dir.filePath(QStringLiteral("alias.md"))));
        QFile big(dir.filePath(QStringLiteral("huge.md")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(twice("hugeword"));
        QVERIFY(big.resize(50LL * 1024 * 1024));
        big.close();

        const auto terms = indexWithin(dir.path(), 20s);
        QVERIFY2(terms, "the scan did not end");
        QVERIFY(terms->contains(QStringLiteral("zorblat")));
        QVERIFY(!terms->contains(QStringLiteral("hugeword")));
        // Read once from its own folder, never through the link.
        QCOMPARE(terms->value(QStringLiteral("linkword")), 2.4);
    }
};

QTEST_GUILESS_MAIN(TestDocumentIndexer)
#include "TestDocumentIndexer.moc"
