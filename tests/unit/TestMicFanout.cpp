/*
 * Checks that MicFanout delivers every PCM chunk, in order, to a pulse callback, a live consumer
 * and an archive. One test feeds numbered chunks from a second thread while the main thread
 * attaches the live consumer, which must first get the backlog. The other walks through the
 * archive operations on a single thread, where each step depends on what the previous ones left
 * behind.
 */
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/MicFanout.h"

using namespace orvel;

namespace {

// The index is padded to eight digits, so chunk(12) is "00000012" and a lost or swapped chunk can
// be named from its bytes.
QByteArray chunk(int index) {
    return QByteArray::number(index).rightJustified(8, '0');
}

// What a consumer saw, filled from the capture thread.
struct Seen {
    std::mutex mutex;
    std::vector<QByteArray> chunks;
    void add(const QByteArray& c) {
        std::lock_guard lock(mutex);
        chunks.push_back(c);
    }
    // Returns a copy, so the caller can go through it without holding the lock.
    std::vector<QByteArray> all() {
        std::lock_guard lock(mutex);
        return chunks;
    }
};

// The end is exclusive: joined(0, 2) holds chunks 0 and 1.
QByteArray joined(int from, int to) {
    QByteArray out;
    for (int i = from; i < to; ++i) out += chunk(i);
    return out;
}

}  // namespace

class TestMicFanout : public QObject {
    Q_OBJECT

  private slots:
    void backlogThenLiveInRecordedOrderUnderAProducerThread_data() {
        QTest::addColumn<int>("attachAfter");  // chunks the producer has sent before the attach
        QTest::newRow("attach before any audio") << 0;
        QTest::newRow("attach early") << 3;
        QTest::newRow("attach mid-way") << 2500;
        // This must not exceed kChunks, or the wait for the producer would never end. At 5000
        // everything arrives as backlog.
        QTest::newRow("attach after the last chunk") << 5000;
    }

    void backlogThenLiveInRecordedOrderUnderAProducerThread() {
        QFETCH(int, attachAfter);
        constexpr int kChunks = 5000;
        MicFanout fanout;
        Seen pulses;
        Seen live;
        // Set before the producer starts, because the pulse count at the end must include the
        // first chunk.
        fanout.setOnPulse([&pulses](const QByteArray& c) { pulses.add(c); });

        std::atomic<int> sent{0};
        std::thread producer([&] {
            for (int i = 0; i < kChunks; ++i) {
                fanout.ingestPcm(chunk(i));
                // Stored after the ingest returns, so a count of n means that n chunks are already
                // in the fanout.
                sent.store(i + 1);
            }
        });
        // The attach races the producer: wait for a point, not for a time.
        while (sent.load() < attachAfter) std::this_thread::yield();
        fanout.attachPcmLive([&live](const QByteArray& c) { live.add(c); });
        // No check may stand between starting the thread and this join: a failing one returns
        // early, and destroying a joinable std::thread ends the program.
        producer.join();

        const std::vector<QByteArray> got = live.all();
        // The size is checked first, which keeps the indexing below in range.
        QCOMPARE(int(got.size()), kChunks);
        for (int i = 0; i < kChunks; ++i) {
            if (got[size_t(i)] != chunk(i))
                QFAIL(qPrintable(QStringLiteral("chunk %1 arrived as %2")
                                     .arg(i)
                                     .arg(QString::fromLatin1(got[size_t(i)]))));
        }
        QCOMPARE(int(pulses.all().size()), kChunks);
        // Replaying the backlog must not use up the archive.
        QCOMPARE(fanout.archiveSnapshot(), joined(0, kChunks));
    }

    void archiveOperations() {
        MicFanout fanout;
        // Plain counters, read at the end without waiting: the test relies on the callbacks having
        // run when ingestPcm returns.
        int liveChunks = 0;
        int pulseChunks = 0;
        fanout.setOnPulse([&](const QByteArray&) { ++pulseChunks; });
        fanout.attachPcmLive([&](const QByteArray&) { ++liveChunks; });

        fanout.ingestPcm(chunk(0));
        fanout.ingestPcm(chunk(1));
        // A snapshot leaves the archive alone; later chunks join the next one.
        QCOMPARE(fanout.archiveSnapshot(), joined(0, 2));
        fanout.ingestPcm(chunk(2));
        QCOMPARE(fanout.archiveSnapshot(), joined(0, 3));

        QCOMPARE(fanout.takeArchive(), joined(0, 3));
        // The first take emptied the archive, so a second one finds nothing.
        QCOMPARE(fanout.takeArchive(), QByteArray());
        fanout.ingestPcm(chunk(3));  // archiving goes on after a take …
        QCOMPARE(fanout.archiveSnapshot(), chunk(3));
        fanout.clearArchive();  // … and after a clear
        fanout.ingestPcm(chunk(4));
        QCOMPARE(fanout.archiveSnapshot(), chunk(4));

        // Stopping also drops what was archived, here chunk 4, and later chunks are no longer
        // kept.
        fanout.stopArchiving();
        QCOMPARE(fanout.archiveSnapshot(), QByteArray());
        fanout.ingestPcm(chunk(5));
        QCOMPARE(fanout.archiveSnapshot(), QByteArray());
        QCOMPARE(fanout.takeArchive(), QByteArray());
        // The meter and the recogniser still get every chunk.
        QCOMPARE(liveChunks, 6);
        // Chunks 0 to 5 make six, including the one sent after archiving stopped.
        QCOMPARE(pulseChunks, 6);
    }
};

QTEST_GUILESS_MAIN(TestMicFanout)
#include "TestMicFanout.moc"
