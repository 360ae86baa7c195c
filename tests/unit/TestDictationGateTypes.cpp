/*
 * Checks of the small types behind the dictation gate: equality and wording of cloud errors,
 * recognition of a full disk through nested I/O errors, failure names, and the book of running
 * insertions. That book hands out a generation at begin, can mark the running ones as cancelled,
 * and forgets a generation at end. One test drives a local book step by step, so its exact numbers
 * hold; the other uses the process-wide book, where each access must be made under its lock and
 * only distinctness can be relied on.
 */
#include <QtTest>

#include <cerrno>
#include <thread>

#include "support/ArchiveSaveFailure.h"
#include "support/CloudSTTError.h"
#include "support/DictationGate.h"
#include "support/InsertCancel.h"

using namespace orvel;
using namespace orvel::DictationGate;

Q_DECLARE_METATYPE(orvel::DictationGate::CloudSTTError)
Q_DECLARE_METATYPE(orvel::IoError)

class TestDictationGateTypes : public QObject {
    Q_OBJECT

  private slots:
    void cloudErrorEquality_data() {
        QTest::addColumn<CloudSTTError>("a");
        QTest::addColumn<CloudSTTError>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("http same")
            << CloudSTTError::http(500, "坏了") << CloudSTTError::http(500, "坏了") << true;
        QTest::newRow("http status")
            << CloudSTTError::http(500, "坏了") << CloudSTTError::http(502, "坏了") << false;
        QTest::newRow("http message")
            << CloudSTTError::http(500, "坏了") << CloudSTTError::http(500, "别的") << false;
        QTest::newRow("url same") << CloudSTTError::url(UrlErrorCode::timedOut)
                                  << CloudSTTError::url(UrlErrorCode::timedOut) << true;
        QTest::newRow("url code") << CloudSTTError::url(UrlErrorCode::timedOut)
                                  << CloudSTTError::url(UrlErrorCode::cannotFindHost) << false;
        QTest::newRow("payload-free")
            << CloudSTTError::shortAudio() << CloudSTTError::shortAudio() << true;
        // Both are timeouts to a reader, but errors of different cases are never equal.
        QTest::newRow("different cases") << CloudSTTError::connectTimeout()
                                         << CloudSTTError::url(UrlErrorCode::timedOut) << false;
        // A zero status must not be mistaken for a case without a payload, so equality has to
        // compare the case as well as the values.
        QTest::newRow("status 0 vs unreadable")
            << CloudSTTError::http(0, "") << CloudSTTError::unreadable() << false;
    }

    void cloudErrorEquality() {
        QFETCH(CloudSTTError, a);
        QFETCH(CloudSTTError, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Comparing in both directions catches an equality that looks at the case of one side
        // only.
        QCOMPARE(b == a, equal);
    }

    void cloudErrorDescriptions() {
        QCOMPARE(CloudSTTError::connectTimeout().errorDescription(),
                 QStringLiteral("识别服务连不上"));
        QCOMPARE(CloudSTTError::shortAudio().errorDescription(),
                 QStringLiteral("录音太短，再说长一点"));
        QCOMPARE(CloudSTTError::unreadable().errorDescription(),
                 QStringLiteral("Grok 返回了无法解析的结果"));
        // An HTTP error shows its own message unchanged; the status 429 is not added to it.
        QCOMPARE(CloudSTTError::http(429, "请求太多").errorDescription(),
                 QStringLiteral("请求太多"));
        // A timed-out request reads as the system's text for that code, not as our own line.
        const QString timedOut = CloudSTTError::url(UrlErrorCode::timedOut).errorDescription();
        QCOMPARE(timedOut, urlErrorDescription(UrlErrorCode::timedOut));
        QVERIFY(timedOut != QStringLiteral("识别服务连不上"));
        QCOMPARE(CloudSTTError::missingCredential().errorDescription(), missingCredentialMessage());
        // The line before compares two results that would also match if both were empty, so the
        // message is checked for content here.
        QVERIFY(!missingCredentialMessage().isEmpty());
    }

    void diskFull_data() {
        QTest::addColumn<IoError>("error");
        QTest::addColumn<bool>("full");
        // An IoError holds its cause through a shared pointer to const, which this helper builds
        // from an errno value.
        auto posix = [](int e) { return std::make_shared<const IoError>(IoError::posix(e)); };
        QTest::newRow("ENOSPC") << IoError::posix(ENOSPC) << true;
        // An exhausted quota counts as a full disk, just like ENOSPC.
        QTest::newRow("EDQUOT") << IoError::posix(EDQUOT) << true;
        QTest::newRow("EACCES") << IoError::posix(EACCES) << false;
        QTest::newRow("out of space") << IoError::file(IoError::fileWriteOutOfSpace) << true;
        // A general write failure says nothing about space by itself; the verdict comes from its
        // cause, as the EACCES row below shows.
        QTest::newRow("write failed over ENOSPC")
            << IoError::file(IoError::fileWriteFailed, posix(ENOSPC)) << true;
        QTest::newRow("write failed over EACCES")
            << IoError::file(IoError::fileWriteFailed, posix(EACCES)) << false;
        // The cause sits two steps down, write failed, then open failed, then EDQUOT, so looking
        // at the direct cause alone would miss it.
        QTest::newRow("two levels deep")
            << IoError::file(IoError::fileWriteFailed,
                             std::make_shared<const IoError>(
                                 IoError::file(IoError::fileOpenFailed, posix(EDQUOT))))
            << true;
    }

    void diskFull() {
        QFETCH(IoError, error);
        QFETCH(bool, full);
        QCOMPARE(isDiskFullWrite(error), full);
    }

    void archiveFailureNames() {
        QCOMPARE(QString(name(ArchiveSaveFailure::tooShort)), QString("tooShort"));
        QCOMPARE(QString(name(ArchiveSaveFailure::diskFull)), QString("diskFull"));
        QCOMPARE(QString(name(ArchiveSaveFailure::writeFailed)), QString("writeFailed"));
    }

    void insertGenerations() {
        InsertCancel book;
        QCOMPARE(book.begin(), uint64_t(1));  // the first insertion gets generation 1
        book.end(1);
        // Ending generation 1 does not free its number; reuse would let an old cancel hit a new
        // insertion.
        QCOMPARE(book.begin(), uint64_t(2));
        const uint64_t g3 = book.begin();
        const uint64_t g4 = book.begin();
        QCOMPARE(g3, uint64_t(3));
        // After this, 3 and 4 are still running, and the cancel that follows must reach both, not
        // just the newest.
        book.end(2);
        book.cancelActive();
        QVERIFY(book.isCancelled(3) && book.isCancelled(4));
        const uint64_t g5 = book.begin();
        QVERIFY(!book.isCancelled(g5));  // started after the cancel
        // Ending a generation also drops its cancelled mark, so an insertion has to ask
        // isCancelled before it calls end.
        book.end(g3);
        QVERIFY(!book.isCancelled(3));
        QVERIFY(book.isCancelled(g4));
        // A cancelled generation stays active until its own end: 4 is still listed beside 5.
        QVERIFY(book.active == (std::set<uint64_t>{g4, g5}));
    }

    void processWideBookUnderItsLock() {
        // Generations taken from several threads are distinct and all end.
        std::vector<std::thread> threads;
        std::mutex seenLock;
        std::set<uint64_t> seen;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    uint64_t g;
                    {
                        // The lock is released before seenLock is taken. No thread holds both, so
                        // the two can't deadlock, and other threads can begin between this begin
                        // and its end.
                        std::lock_guard lock(insertCancelLock());
                        g = insertCancel().begin();
                    }
                    {
                        std::lock_guard lock(seenLock);
                        seen.insert(g);
                    }
                    std::lock_guard lock(insertCancelLock());
                    insertCancel().end(g);
                }
            });
        }
        // Once all threads are joined, seen can be read without its lock.
        for (auto& t : threads) t.join();
        // Four threads take 100 generations each, and a set drops duplicates, so 400 entries mean
        // that none was handed out twice.
        QCOMPARE(seen.size(), size_t(400));
        std::lock_guard lock(insertCancelLock());
        QVERIFY(insertCancel().active.empty());
    }
};

QTEST_GUILESS_MAIN(TestDictationGateTypes)
#include "TestDictationGateTypes.moc"
