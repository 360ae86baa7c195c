// The live file of the dictation in progress: its keep-longer and too-short rules, appending,
// recovery at launch, and that audio left by an earlier dictation is never lost nor taken for
// the current dictation's audio.

#include <QTest>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include "audio/Wav.h"
#include "harness/LogCapture.h"
#include "store/AtomicFile.h"
#include "store/AudioArchive.h"

using namespace orvel;

namespace {

constexpr int kSecond = 32000;        // bytes of PCM per second
constexpr int kWriterFirstSave = 40;  // seconds

// Distinguishable PCM: the seed shows which write a file came from.
QByteArray pcm(qsizetype bytes, char seed) {
    QByteArray out(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i) out[i] = char(seed + (i % 13));
    return out;
}

// The PCM of second i of the writer's dictation; every prefix of it is checkable.
QByteArray writerSecond(int i) {
    QByteArray out(kSecond, Qt::Uninitialized);
    for (int k = 0; k < kSecond / 2; ++k)
        qToLittleEndian<qint16>(qint16(i * 101 + k), out.data() + 2 * k);
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A live file's inode: an append keeps it, a whole rewrite makes a new one.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs in a child process: one dictation whose live saver appends a second at a time, as fast
// as it can, until it is killed at whatever point of an append it has reached.
int runLiveAppender(const QString& folder) {
    AudioArchive archive(folder);
    archive.beginLive();
    QByteArray whole;
    for (int seconds = 1;; ++seconds) {
        whole += writerSecond(seconds - 1);
        if (archive.extendLiveAttempt([&whole](qsizetype from) { return whole.mid(from); }))
            return 1;
        std::printf("saved %d\n", seconds);
        std::fflush(stdout);
    }
}

// Runs in a child process: one dictation that saves its live file over and over until it is
// killed. With dieInside, it kills itself while writing the second piece of its second save.
int runLiveWriter(const QString& folder, bool dieInside) {
    AudioArchive archive(folder);
    if (dieInside) {
        AtomicFile::setFaultHook([](AtomicFile::Step step, const QString&) {
            static int pieces = 0;
            if (step == AtomicFile::Step::write && ++pieces == 4) std::raise(SIGKILL);
            return 0;
        });
    }
    archive.beginLive();
    QByteArray whole;
    int seconds = 0;
    // Past 1 MiB from the start, so every save is written in two pieces.
    while (seconds < kWriterFirstSave) whole += writerSecond(seconds++);
    for (;;) {
        if (archive.saveLiveAttempt(whole)) return 1;
        std::printf("saved %d\n", seconds);
        std::fflush(stdout);
        whole += writerSecond(seconds++);
    }
}

}  // namespace

class TestAudioArchiveLive : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<AudioArchive> archive_;

    QString livePath() const { return archive_->folder() + u'/' + AudioArchive::liveFileName(); }

    // A live file as an earlier dictation (or an earlier run) left it.
    void leaveEarlierLiveFile(const QByteArray& samples) {
        QDir().mkpath(archive_->folder());
        QFile f(livePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Wav::encode(samples));
    }

    // Kills the child writer (SIGKILL, at whatever point its next save has reached) once it
    // reported that many seconds saved.
    static void killOnceSaved(QProcess& writer, int seconds) {
        QByteArray out;
        const QByteArray mark = "saved " + QByteArray::number(seconds) + "\n";
        while (!out.contains(mark) && writer.waitForReadyRead(20000))
            out += writer.readAllStandardOutput();
        QVERIFY2(out.contains(mark), out.constData());
        writer.kill();
    }

    QStringList recoveredFiles() const {
        return QDir(archive_->folder())
            .entryList({QStringLiteral("*-RECOVERED.wav")}, QDir::Files, QDir::Name);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        archive_ = std::make_unique<AudioArchive>(dir_->path() + QStringLiteral("/audio"));
        archive_->beginLive();  // a new dictation in a fresh folder
    }
    void cleanup() {
        AtomicFile::setFaultHook({});
        archive_.reset();
        dir_.reset();
    }

    void saveLiveRules_data() {
        QTest::addColumn<int>("existing");  // PCM bytes of the live file beforehand; 0: none
        QTest::addColumn<bool>("earlier");  // the live file was left by an earlier dictation
        QTest::addColumn<int>("incoming");
        QTest::addColumn<bool>("tooShort");
        QTest::addColumn<char>("liveSeed");  // whose PCM the live file holds afterwards; 0: none
        QTest::addColumn<int>("recovered");  // PCM bytes of the earlier file, moved aside
        QTest::newRow("longer live file kept") << 100000 << false << 50000 << false << 'E' << 0;
        QTest::newRow("shorter live file replaced")
            << 100000 << false << 150000 << false << 'I' << 0;
        QTest::newRow("same length replaced") << 100000 << false << 100000 << false << 'I' << 0;
        QTest::newRow("too short leaves a short file alone")
            << 3000 << true << 2000 << true << 'E' << 0;
        QTest::newRow("too short without a live file") << 0 << false << 3200 << true << '\0' << 0;
        QTest::newRow("just long enough") << 0 << false << 3201 << false << 'I' << 0;
        QTest::newRow("earlier dictation's longer file is not ours")
            << 100000 << true << 50000 << false << 'I' << 100000;
    }

    void saveLiveRules() {
        QFETCH(int, existing);
        QFETCH(bool, earlier);
        QFETCH(int, incoming);
        QFETCH(bool, tooShort);
        QFETCH(char, liveSeed);
        QFETCH(int, recovered);
        test::LogCapture log;
        if (existing > 0 && earlier) leaveEarlierLiveFile(pcm(existing, 'E'));
        if (existing > 0 && !earlier) QVERIFY(!archive_->saveLiveAttempt(pcm(existing, 'E')));

        const auto result = archive_->saveLiveAttempt(pcm(incoming, 'I'));
        QCOMPARE(result, tooShort ? std::optional(ArchiveSaveFailure::tooShort) : std::nullopt);

        const QByteArray live = readFile(livePath());
        if (liveSeed == 0) {
            QVERIFY(!QFileInfo::exists(livePath()));
        } else {
            const int expected = liveSeed == 'E' ? existing : incoming;
            QCOMPARE(live, Wav::encode(pcm(expected, liveSeed)));
        }
        const bool kept = existing > incoming && !earlier;
        QCOMPARE(log.contains(QStringLiteral("[语] live keep longer existing=%1 incoming=%2")
                                  .arg(existing)
                                  .arg(incoming)),
                 kept);
        const QStringList moved = recoveredFiles();
        QCOMPARE(moved.size(), recovered > 0 ? 1 : 0);
        if (recovered > 0)
            QCOMPARE(archive_->loadPcm16(moved[0]), std::optional(pcm(recovered, 'E')));
    }

    void appendLive_data() {
        QTest::addColumn<int>("existing");
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<int>("appended");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("liveBytes");  // PCM in the live file afterwards; -1: none
        QTest::newRow("creates the live file") << 0 << false << 4000 << true << 4000;
        QTest::newRow("too little for a file") << 0 << false << 1000 << false << -1;
        QTest::newRow("adds to this dictation") << 5000 << false << 1000 << true << 6000;
        QTest::newRow("never to an earlier dictation") << 5000 << true << 4000 << true << 4000;
        QTest::newRow("earlier file alone is no excuse") << 5000 << true << 1000 << false << 5000;
    }

    void appendLive() {
        QFETCH(int, existing);
        QFETCH(bool, earlier);
        QFETCH(int, appended);
        QFETCH(bool, written);
        QFETCH(int, liveBytes);
        if (existing > 0 && earlier) leaveEarlierLiveFile(pcm(existing, 'E'));
        if (existing > 0 && !earlier) QVERIFY(!archive_->saveLiveAttempt(pcm(existing, 'E')));

        QCOMPARE(archive_->appendLive(pcm(appended, 'A')), written);
        if (liveBytes < 0) {
            QVERIFY(!QFileInfo::exists(livePath()));
            return;
        }
        QByteArray expected = pcm(appended, 'A');
        if (!written) expected = pcm(existing, 'E');
        if (written && existing > 0 && !earlier) expected.prepend(pcm(existing, 'E'));
        QCOMPARE(expected.size(), liveBytes);
        QCOMPARE(readFile(livePath()).mid(44), expected);
        if (earlier && written)
            QCOMPARE(archive_->loadPcm16(recoveredFiles().value(0)),
                     std::optional(pcm(existing, 'E')));
    }

    void promoteTwiceAtLaunch() {
        QVERIFY(!archive_->saveLiveAttempt(pcm(5000, 'L')));
        const std::optional<QString> name = archive_->promoteLiveIfAny();
        QVERIFY(name);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d+-RECOVERED\\.wav$")).match(*name).hasMatch(),
            qPrintable(*name));
        QCOMPARE(archive_->loadPcm16(*name), std::optional(pcm(5000, 'L')));
        QVERIFY(!QFileInfo::exists(livePath()));
        QVERIFY(!archive_->promoteLiveIfAny());
        QCOMPARE(recoveredFiles(), QStringList{*name});
    }

    void recoveryNeverOverwritesAnEarlierRecovery() {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QByteArray earlier = Wav::encode(pcm(4000, 'R'));
        QDir().mkpath(archive_->folder());
        for (qint64 s = now; s <= now + 2; ++s) {
            QFile f(archive_->folder() + QStringLiteral("/%1-RECOVERED.wav").arg(s));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        leaveEarlierLiveFile(pcm(6000, 'L'));
        const std::optional<QString> name = archive_->promoteLiveIfAny();
        QVERIFY(name);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+-[0-9A-F]{8}-RECOVERED\\.wav$"))
                     .match(*name)
                     .hasMatch(),
                 qPrintable(*name));
        QCOMPARE(archive_->loadPcm16(*name), std::optional(pcm(6000, 'L')));
        for (qint64 s = now; s <= now + 2; ++s) {
            QCOMPARE(readFile(archive_->folder() + QStringLiteral("/%1-RECOVERED.wav").arg(s)),
                     earlier);
        }
    }

    void failedRecoveryKeepsTheOnlyCopy() {
        test::LogCapture log;
        leaveEarlierLiveFile(pcm(6000, 'L'));
        const QByteArray before = readFile(livePath());
        AtomicFile::setFaultHook([](AtomicFile::Step s, const QString&) {
            return s == AtomicFile::Step::rename ? EACCES : 0;
        });
        QVERIFY(!archive_->promoteLiveIfAny());
        QCOMPARE(readFile(livePath()), before);
        QVERIFY(log.contains("[语] recover live audio failed write failed: Permission denied"));

        // A dictation started meanwhile neither takes that audio for its own nor writes over
        // it while it cannot be moved aside.
        QVERIFY(!archive_->beginLive());
        QVERIFY(!archive_->loadLivePcm16());
        QVERIFY(!archive_->finalizeLive());
        QCOMPARE(archive_->saveLiveAttempt(pcm(4000, 'N')),
                 std::optional(ArchiveSaveFailure::writeFailed));
        archive_->clearLive();
        QCOMPARE(readFile(livePath()), before);

        // Once moving works again, the next launch recovers it.
        AtomicFile::setFaultHook({});
        const std::optional<QString> name = archive_->promoteLiveIfAny();
        QVERIFY(name);
        QCOMPARE(archive_->loadPcm16(*name), std::optional(pcm(6000, 'L')));
    }

    void earlierDictationsAudioIsNeverTakenForTheCurrentOne() {
        // Dictation 1 puts its audio back into the live file (its history row could not be
        // written) and ends without clearing it.
        QVERIFY(!archive_->saveLiveAttempt(pcm(100000, 'F')));

        // Dictation 2.
        const std::optional<QString> kept = archive_->beginLive();
        QVERIFY(kept);
        QCOMPARE(archive_->loadPcm16(*kept), std::optional(pcm(100000, 'F')));
        QVERIFY(!archive_->loadLivePcm16());
        QVERIFY(!archive_->saveLiveAttempt(pcm(50000, 'S')));
        QCOMPARE(archive_->loadLivePcm16(), std::optional(pcm(50000, 'S')));
        const std::optional<QString> archived = archive_->finalizeLive();
        QVERIFY(archived);
        QCOMPARE(archive_->loadPcm16(*archived), std::optional(pcm(50000, 'S')));
        QVERIFY(!QFileInfo::exists(livePath()));
    }

    void finalizeClearAndRestore() {
        QVERIFY(!archive_->finalizeLive());  // no live file
        QVERIFY(!archive_->saveLiveAttempt(pcm(5000, 'L')));
        const std::optional<QString> name = archive_->finalizeLive();
        QVERIFY(name);
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d+-[0-9A-F]{8}\\.wav$")).match(*name).hasMatch());
        QVERIFY(!QFileInfo::exists(livePath()));

        // The history row could not be written: the file goes back for the next launch.
        archive_->restoreLive(*name);
        QVERIFY(!archive_->exists(*name));
        QCOMPARE(readFile(livePath()), Wav::encode(pcm(5000, 'L')));
        archive_->restoreLive(QStringLiteral("1-MISSING0.wav"));
        QVERIFY(QFileInfo::exists(livePath()));
        // It is nobody's live audio now: a clear leaves it, the launch recovers it.
        archive_->clearLive();
        QVERIFY(QFileInfo::exists(livePath()));
        QVERIFY(archive_->promoteLiveIfAny());

        QVERIFY(!archive_->saveLiveAttempt(pcm(5000, 'M')));
        archive_->clearLive();
        QVERIFY(!QFileInfo::exists(livePath()));
    }

    // Restoring over this dictation's own live file renames over it: a move that fails leaves
    // both the live file and the archived file whole, never the live place empty.
    void failedRestoreKeepsTheLiveFile() {
        const auto archived = archive_->saveAttempt(pcm(6000, 'R'));
        QVERIFY(archived);
        QVERIFY(!archive_->saveLiveAttempt(pcm(5000, 'L')));
        AtomicFile::setFaultHook([](AtomicFile::Step step, const QString&) {
            return step == AtomicFile::Step::rename ? EIO : 0;
        });
        archive_->restoreLive(*archived);
        QCOMPARE(readFile(livePath()), Wav::encode(pcm(5000, 'L')));
        QCOMPARE(archive_->loadPcm16(*archived), std::optional(pcm(6000, 'R')));
        QCOMPARE(archive_->loadLivePcm16(), std::optional(pcm(5000, 'L')));  // still its own

        AtomicFile::setFaultHook({});
        archive_->restoreLive(*archived);
        QCOMPARE(readFile(livePath()), Wav::encode(pcm(6000, 'R')));
        QVERIFY(!archive_->exists(*archived));
    }

    // A background save that comes after its dictation gave the live file up writes nothing:
    // the next start would otherwise keep it as a failed row of audio already stored, or
    // bring back a dictation the user cancelled.
    void spentTokenNeverRecreatesTheLiveFile_data() {
        QTest::addColumn<QString>("closer");
        QTest::addRow("cleared") << "clear";
        QTest::addRow("finalized") << "finalize";
        QTest::addRow("next dictation began") << "begin";
        QTest::addRow("handed to the next launch") << "restore";
    }
    void spentTokenNeverRecreatesTheLiveFile() {
        QFETCH(QString, closer);
        AudioArchive::LiveToken token = 0;
        archive_->beginLive(&token);
        QVERIFY(archive_->isLiveOpen(token));
        QVERIFY(!archive_->saveLiveAttempt(pcm(5000, 'L'), nullptr, token));
        std::optional<QString> archived;
        AudioArchive::LiveToken next = 0;
        if (closer == QLatin1String("clear")) archive_->clearLive();
        if (closer == QLatin1String("finalize")) archived = archive_->finalizeLive();
        if (closer == QLatin1String("begin")) archive_->beginLive(&next);
        if (closer == QLatin1String("restore")) {
            archived = archive_->saveAttempt(pcm(6000, 'R')).value();
            archive_->restoreLive(*archived);
        }
        const QByteArray before = readFile(livePath());
        QVERIFY(!archive_->isLiveOpen(token));
        QVERIFY(!archive_->saveLiveAttempt(pcm(9000, 'S'), nullptr, token));
        QVERIFY(archive_->appendLive(pcm(4000, 'A'), nullptr, token));
        const QByteArray more = pcm(12000, 'L');
        QVERIFY(!archive_->extendLiveAttempt([&more](qsizetype from) { return more.mid(from); },
                                             nullptr, token));
        QCOMPARE(readFile(livePath()), before);
        if (closer == QLatin1String("finalize"))
            QCOMPARE(archive_->loadPcm16(*archived), std::optional(pcm(5000, 'L')));
        if (closer == QLatin1String("begin")) {
            // The new dictation's own saves go on.
            QVERIFY(!archive_->saveLiveAttempt(pcm(7000, 'N'), nullptr, next));
            QCOMPARE(archive_->loadLivePcm16(), std::optional(pcm(7000, 'N')));
        }
    }

    // A write that moves an earlier dictation's live file aside names the recovered file to
    // its caller, so that a history row can keep it (an unnamed one would be pruned).
    void setAsideFileIsNamedToTheCaller_data() {
        QTest::addColumn<QString>("write");
        QTest::newRow("save") << "save";
        QTest::newRow("append") << "append";
        QTest::newRow("extend") << "extend";
        QTest::newRow("restore") << "restore";
    }

    void setAsideFileIsNamedToTheCaller() {
        QFETCH(QString, write);
        const auto archived = archive_->saveAttempt(pcm(6000, 'R'));
        QVERIFY(archived);
        leaveEarlierLiveFile(pcm(5000, 'E'));

        std::optional<QString> setAside;
        if (write == "save") {
            QVERIFY(!archive_->saveLiveAttempt(pcm(4000, 'I'), &setAside));
        } else if (write == "append") {
            QVERIFY(archive_->appendLive(pcm(4000, 'I'), &setAside));
        } else if (write == "extend") {
            const QByteArray own = pcm(4000, 'I');
            QVERIFY(!archive_->extendLiveAttempt([&own](qsizetype from) { return own.mid(from); },
                                                 &setAside));
        } else {
            archive_->restoreLive(*archived, &setAside);
            QCOMPARE(readFile(livePath()), Wav::encode(pcm(6000, 'R')));
        }
        QVERIFY(setAside);
        QCOMPARE(recoveredFiles(), QStringList{*setAside});
        QCOMPARE(archive_->loadPcm16(*setAside), std::optional(pcm(5000, 'E')));

        // This dictation's own live file is no one else's: nothing more is set aside.
        std::optional<QString> again;
        if (write != "restore") {
            QVERIFY(!archive_->saveLiveAttempt(pcm(8000, 'J'), &again));
            QVERIFY(!again);
        }
    }

    void diskFullKeepsThePreviousLiveFile() {
        test::LogCapture log;
        QVERIFY(!archive_->saveLiveAttempt(pcm(5000, 'L')));
        AtomicFile::setFaultHook([](AtomicFile::Step s, const QString&) {
            return s == AtomicFile::Step::write ? ENOSPC : 0;
        });
        QCOMPARE(archive_->saveLiveAttempt(pcm(64000, 'M')),
                 std::optional(ArchiveSaveFailure::diskFull));
        QVERIFY(!archive_->appendLive(pcm(4000, 'A')));
        QVERIFY(
            log.contains("[语] live audio append failed write failed: No space left on device"));
        QCOMPARE(archive_->loadLivePcm16(), std::optional(pcm(5000, 'L')));
        QCOMPARE(QDir(archive_->folder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{AudioArchive::liveFileName()});
    }

    // A save of exactly what the live file holds writes nothing (the session saves the same
    // audio again right before typing), unless the write that put it there did not complete.
    void sameAudioIsNotWrittenAgain_data() {
        QTest::addColumn<bool>("appendFailed");  // the last write, an append, failed its sync
        QTest::newRow("after a completed save") << false;
        QTest::newRow("after an append whose sync failed") << true;
    }

    void sameAudioIsNotWrittenAgain() {
        QFETCH(bool, appendFailed);
        const QByteArray first = pcm(64000, 'S');
        const QByteArray whole = first + (appendFailed ? pcm(4000, 'T') : QByteArray());
        QVERIFY(!archive_->saveLiveAttempt(first));
        if (appendFailed) {
            AtomicFile::setFaultHook([](AtomicFile::Step s, const QString&) {
                return s == AtomicFile::Step::syncFolder ? EIO : 0;
            });
            QVERIFY(!archive_->appendLive(pcm(4000, 'T')));
        }
        int steps = 0;
        AtomicFile::setFaultHook([&steps](AtomicFile::Step, const QString&) {
            ++steps;
            return 0;
        });
        QVERIFY(!archive_->saveLiveAttempt(whole));
        QCOMPARE(steps > 0, appendFailed);
        QCOMPARE(archive_->loadLivePcm16(), std::optional(whole));
    }

    // The live saver's writes: only what the live file lacks is asked for and appended in
    // place; anything but the start of this recording is written whole.
    void extendLive_data() {
        QTest::addColumn<QString>("before");  // "none", "ours", "longer" or "other" recording
        QTest::addColumn<int>("incoming");    // PCM bytes of the recording now
        QTest::addColumn<bool>("inPlace");    // the file was appended to, not replaced
        QTest::addColumn<int>("liveBytes");   // of the recording in the live file afterwards
        QTest::newRow("first save written whole") << "none" << 40000 << false << 40000;
        QTest::newRow("appends what the file lacks") << "ours" << 40000 << true << 40000;
        QTest::newRow("nothing new") << "ours" << 20000 << true << 20000;
        QTest::newRow("longer file kept") << "longer" << 40000 << true << 60000;
        QTest::newRow("another recording written whole") << "other" << 40000 << false << 40000;
        QTest::newRow("too short for a file") << "none" << 3000 << false << 0;
    }

    void extendLive() {
        QFETCH(QString, before);
        QFETCH(int, incoming);
        QFETCH(bool, inPlace);
        QFETCH(int, liveBytes);
        const QByteArray full = pcm(60000, 'R');
        const auto extend = [this](const QByteArray& recording, qsizetype* asked = nullptr) {
            return archive_->extendLiveAttempt([&recording, asked](qsizetype from) {
                if (asked) *asked += recording.size() - std::min(from, recording.size());
                return recording.mid(from);
            });
        };
        if (before == QLatin1String("ours")) QVERIFY(!extend(full.left(20000)));
        if (before == QLatin1String("longer")) QVERIFY(!extend(full));
        if (before == QLatin1String("other")) QVERIFY(!archive_->saveLiveAttempt(pcm(20000, 'X')));
        const ino_t inode = inodeOf(livePath());

        qsizetype asked = 0;
        QCOMPARE(extend(full.left(incoming), &asked),
                 liveBytes ? std::nullopt : std::optional(ArchiveSaveFailure::tooShort));
        if (!liveBytes) {
            QVERIFY(!QFileInfo::exists(livePath()));
            return;
        }
        const QByteArray file = readFile(livePath());
        QVERIFY2(!Wav::problem(file), Wav::problem(file).value_or(""));
        QVERIFY(file.mid(44) == full.left(liveBytes));
        QCOMPARE(inodeOf(livePath()) == inode, inPlace);
        // An append reads the recording's last few kilobytes the file holds, and what follows.
        if (inPlace) QVERIFY(asked <= std::max(0, incoming - 20000) + 4096);
    }

    // A live file killed in the middle of an append: its header lags its samples, or a
    // sample is cut. The recovered file is a well-formed recording of every whole sample.
    void interruptedAppendIsRecoveredWhole_data() {
        QTest::addColumn<int>("header");   // PCM bytes the header's sizes say
        QTest::addColumn<int>("samples");  // PCM bytes after the header
        QTest::addColumn<bool>("atLaunch");
        QTest::addColumn<int>("kept");
        QTest::newRow("killed before the header") << 32000 << 38400 << true << 38400;
        QTest::newRow("killed inside a sample") << 32000 << 38401 << true << 38400;
        QTest::newRow("header ahead of the samples") << 38400 << 32000 << true << 32000;
        QTest::newRow("complete file untouched") << 32000 << 32000 << true << 32000;
        QTest::newRow("set aside by the next dictation") << 32000 << 38401 << false << 38400;
    }

    void interruptedAppendIsRecoveredWhole() {
        QFETCH(int, header);
        QFETCH(int, samples);
        QFETCH(bool, atLaunch);
        QFETCH(int, kept);
        QByteArray torn = Wav::encode(pcm(samples, 'L'));
        qToLittleEndian<quint32>(quint32(36 + header), torn.data() + 4);
        qToLittleEndian<quint32>(quint32(header), torn.data() + 40);
        QDir().mkpath(archive_->folder());
        QFile f(livePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(torn), torn.size());
        f.close();

        AudioArchive next(archive_->folder());
        const std::optional<QString> name = atLaunch ? next.promoteLiveIfAny() : next.beginLive();
        QVERIFY(name);
        const QByteArray file = readFile(archive_->folder() + u'/' + *name);
        QVERIFY2(!Wav::problem(file), Wav::problem(file).value_or(""));
        QCOMPARE(next.loadPcm16(*name), std::optional(pcm(kept, 'L')));
        if (header == samples) QCOMPARE(file, torn);
    }

    // A dictation killed while its live saver appends loses no second of a save that had
    // returned, and the next launch recovers a well-formed file.
    void killedAppenderLosesNoSavedSecond_data() {
        QTest::addColumn<int>("killAfter");  // seconds saved when the appender is killed
        QTest::newRow("5 s") << 5;
        QTest::newRow("20 s") << 20;
        QTest::newRow("70 s") << 70;
    }

    void killedAppenderLosesNoSavedSecond() {
        QFETCH(int, killAfter);
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--live-appender"), archive_->folder()});
        QVERIFY(writer.waitForStarted());
        killOnceSaved(writer, killAfter);
        QVERIFY(writer.waitForFinished(20000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        AudioArchive nextLaunch(archive_->folder());
        const std::optional<QString> recovered = nextLaunch.promoteLiveIfAny();
        QVERIFY(recovered);
        const QByteArray file = readFile(archive_->folder() + u'/' + *recovered);
        QVERIFY2(!Wav::problem(file), Wav::problem(file).value_or(""));
        const QByteArray kept = file.mid(44);
        QVERIFY2(kept.size() >= qsizetype(killAfter) * kSecond,
                 qPrintable(QStringLiteral("%1 bytes kept").arg(kept.size())));
        QByteArray expected;
        for (int i = 0; expected.size() < kept.size(); ++i) expected += writerSecond(i);
        QVERIFY(kept == expected.left(kept.size()));
    }

    void killedWriterLeavesACompleteRecoverableFile_data() {
        QTest::addColumn<bool>("dieInside");
        QTest::addColumn<int>("killAfter");  // seconds saved when the writer is killed
        QTest::newRow("killed from outside") << false << kWriterFirstSave + 5;
        QTest::newRow("killed half-way through a write") << true << kWriterFirstSave;
    }

    void killedWriterLeavesACompleteRecoverableFile() {
        QFETCH(bool, dieInside);
        QFETCH(int, killAfter);
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--live-writer"), archive_->folder(),
                      dieInside ? QStringLiteral("die-inside-write") : QStringLiteral("run")});
        QVERIFY(writer.waitForStarted());
        if (!dieInside) killOnceSaved(writer, killAfter);
        QVERIFY(writer.waitForFinished(20000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        const QByteArray file = readFile(livePath());
        QVERIFY(file.size() > 44);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), quint32(file.size() - 8));
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(file.size() - 44));
        const qsizetype seconds = (file.size() - 44) / kSecond;
        QCOMPARE(file.size(), 44 + seconds * kSecond);
        if (dieInside)
            QCOMPARE(seconds, qsizetype(killAfter));  // the save before the interrupted one
        else
            QVERIFY(seconds >= killAfter);
        QByteArray expected;
        for (int i = 0; i < seconds; ++i) expected += writerSecond(i);
        QVERIFY(file.mid(44) == expected);

        // The next launch.
        AudioArchive nextLaunch(archive_->folder());
        const std::optional<QString> recovered = nextLaunch.promoteLiveIfAny();
        QVERIFY(recovered);
        QCOMPARE(readFile(archive_->folder() + u'/' + *recovered), file);
        QVERIFY(!QFileInfo::exists(livePath()));
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--live-appender")
        return runLiveAppender(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && QByteArray(argv[1]) == "--live-writer")
        return runLiveWriter(QString::fromLocal8Bit(argv[2]),
                             QByteArray(argv[3]) == "die-inside-write");
    QCoreApplication app(argc, argv);
    TestAudioArchiveLive test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAudioArchiveLive.moc"
