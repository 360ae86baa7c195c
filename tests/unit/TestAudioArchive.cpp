/*
 * Exercises the audio archive on a real folder: saving and loading recordings, refusing unsuitable
 * names, vetting downloaded audio, pruning by age, and sorting write errors into kinds. init()
 * gives every test and data row a fresh temporary application folder with the archive's folder
 * inside it, not yet created. Tests prove that nothing was touched by comparing snapshots of the
 * whole application folder, and that a refusal was reported by reading captured log lines. Disk
 * errors are injected through AtomicFile's hook, which is shared by the whole process and
 * therefore reset in cleanup().
 */
#include <QDirIterator>
#include <QTest>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <limits>
#include <memory>

#include "audio/Wav.h"
#include "harness/LogCapture.h"
#include "store/AtomicFile.h"
#include "store/AudioArchive.h"

using namespace orvel;

// Lets both enums be stored in a QVariant, which the columns and QFETCH of
// writeFailuresAreClassified need.
Q_DECLARE_METATYPE(ArchiveSaveFailure)
Q_DECLARE_METATYPE(AtomicFile::Step)

namespace {

// The bytes step by 7 and wrap at 256, so shifted or cut audio differs from the original. Leaving
// the array uninitialised is fine because the loop sets each byte.
QByteArray pcm(qsizetype bytes, char seed = 1) {
    QByteArray out(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i) out[i] = char(seed + i * 7);
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, the same as a file without content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Must come after the content is written, as writing would renew the time. setFileTime needs an
// open file, and ReadWrite opens it without truncating it.
void setModified(const QString& path, double secondsSince1970) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970 * 1000)),
                          QFileDevice::FileModificationTime));
}

}  // namespace

class TestAudioArchive : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString root_;  // stands for the application folder around the archive's own
    std::unique_ptr<AudioArchive> archive_;

    // Plain joining with no check of the name, so tests can place files such as "sub/inner.wav"
    // that the archive itself refuses.
    QString audioPath(const QString& name) const { return archive_->folder() + u'/' + name; }

    // Every file under the application folder with its size and modification time.
    QStringList snapshot() const {
        QStringList out;
        QDirIterator it(root_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            out << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
        }
        // QDirIterator promises no order, so two snapshots compare equal only once sorted.
        out.sort();
        return out;
    }

  private slots:
    // These names end up in the log as kind=..., and writeFailuresAreClassified builds its
    // expected lines from caseName itself. The literals here are what would catch a changed name.
    void archiveFailureNames() {
        QCOMPARE(QString(caseName(ArchiveSaveFailure::tooShort)), QString("tooShort"));
        QCOMPARE(QString(caseName(ArchiveSaveFailure::diskFull)), QString("diskFull"));
        QCOMPARE(QString(caseName(ArchiveSaveFailure::writeFailed)), QString("writeFailed"));
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        root_ = dir_->path() + QStringLiteral("/Orvel");
        archive_ = std::make_unique<AudioArchive>(root_ + QStringLiteral("/audio"));
        // Creates the application folder but not "/audio" below it;
        // pruneAndClearWithoutAFolderDoNothing relies on that folder being absent.
        QVERIFY(QDir().mkpath(root_));
    }
    // Runs after failed tests too, so an injected error cannot leak into the next one. The archive
    // goes before the directory it works in.
    void cleanup() {
        AtomicFile::setFaultHook({});
        archive_.reset();
        dir_.reset();
    }

    void saveAttemptKeepsOnlyMoreThanATenthOfASecond() {
        // 16 kHz mono 16-bit PCM takes 32000 bytes a second, so 3200 bytes are exactly 0.1 s and
        // still too short; 3201 is the first length kept.
        const auto tooShort = archive_->saveAttempt(pcm(3200));
        QVERIFY(!tooShort);
        QCOMPARE(tooShort.error(), ArchiveSaveFailure::tooShort);
        QVERIFY(snapshot().isEmpty());

        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QByteArray samples = pcm(3201);
        const auto saved = archive_->saveAttempt(samples);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(saved);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(\\d+)-[0-9A-F]{8}\\.wav$")).match(*saved);
        QVERIFY2(m.hasMatch(), qPrintable(*saved));
        // The name starts with the time of saving in whole seconds. Clock readings on both sides
        // of the call bound it, even if a second ticks over in between.
        QVERIFY(m.captured(1).toLongLong() >= before && m.captured(1).toLongLong() <= after);
        // 44 header bytes plus 3201 of PCM: the odd byte is kept and no padding is added.
        QCOMPARE(QFileInfo(audioPath(*saved)).size(), 3245);
        QCOMPARE(archive_->loadPcm16(*saved), std::optional<QByteArray>(samples));
        // Nothing else is left in the folder, not even a temporary file.
        QCOMPARE(QDir(archive_->folder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{*saved});
    }

    void refusedNamesTouchNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("parent") << "..";
        QTest::newRow("escape to the application folder") << "../victim.wav";
        QTest::newRow("into a subfolder") << "sub/inner.wav";
        // The temporary path is not known when the rows are built; the test puts it in place of
        // <root>.
        QTest::newRow("absolute") << "<root>/victim.wav";
        // This file does exist directly in the archive's folder, yet a name holding ".." is
        // refused even where it would not leave the folder.
        QTest::newRow("dots inside a name") << "a..b.wav";
    }

    void refusedNamesTouchNothing() {
        QFETCH(QString, name);
        name.replace("<root>", root_);
        // A full second of valid audio, so a refusal below can be due to the name alone and not to
        // the content.
        const QByteArray wav = Wav::encode(pcm(32000));
        writeFile(root_ + "/victim.wav", wav);
        writeFile(audioPath("sub/inner.wav"), wav);
        writeFile(audioPath("a..b.wav"), wav);
        const QStringList before = snapshot();

        QVERIFY(!archive_->exists(name));
        QVERIFY(!archive_->durationSeconds(name));
        QVERIFY(!archive_->loadPcm16(name));
        archive_->remove(name);
        // Were a name accepted, this would move that file into the live file's place; the snapshot
        // would then differ.
        archive_->restoreLive(name);

        QCOMPARE(snapshot(), before);
        QVERIFY(!QFileInfo::exists(audioPath(AudioArchive::liveFileName())));
    }

    void namedFiles_data() {
        QTest::addColumn<int>("fileBytes");   // -1: no file
        QTest::addColumn<double>("seconds");  // -1: absent
        QTest::newRow("no file") << -1 << -1.0;
        QTest::newRow("empty file") << 0 << -1.0;
        QTest::newRow("header only") << 44 << -1.0;
        // One byte of PCM lasts 1/32000 s: the duration comes from the byte count and is not
        // rounded to whole samples.
        QTest::newRow("one sample byte") << 45 << 1.0 / 32000;
        QTest::newRow("one second") << 32044 << 1.0;
    }

    void namedFiles() {
        QFETCH(int, fileBytes);
        QFETCH(double, seconds);
        const QString name = QStringLiteral("1700000000-ABCDEF12.wav");
        // The recording is built to the wanted size and then cut. 45 gives one byte of PCM after
        // the header; 0 gives a bare header, which left(0) empties.
        const QByteArray content = Wav::encode(pcm(std::max(0, fileBytes - 44)));
        if (fileBytes >= 0) writeFile(audioPath(name), content.left(fileBytes));

        QCOMPARE(archive_->exists(name), fileBytes >= 0);
        QVERIFY(!archive_->exists(std::nullopt));
        const std::optional<double> duration = archive_->durationSeconds(name);
        QCOMPARE(duration.has_value(), seconds >= 0);
        if (duration) QCOMPARE(*duration, seconds);
        const std::optional<QByteArray> loaded = archive_->loadPcm16(name);
        // A header with no samples counts as an existing file but has neither a duration nor audio
        // to load.
        QCOMPARE(loaded.has_value(), fileBytes > 44);
        if (loaded) QCOMPARE(*loaded, content.mid(44));

        // In the "no file" row this removes something that is not there, which must pass quietly.
        archive_->remove(name);
        QVERIFY(!archive_->exists(name));
    }

    // Bytes from the account are kept byte for byte, but only when they are a recording this
    // application could have made.
    void downloadedAudioIsCheckedBeforeItIsKept_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("reason");  // empty: kept
        const QByteArray good = Wav::encode(pcm(6400));
        // Changes one byte in a copy of a good recording, so each patched row breaks a single
        // header field.
        const auto patched = [&good](int at, char value) {
            QByteArray bytes = good;
            bytes[at] = value;
            return bytes;
        };
        QTest::newRow("a recording") << good << QString();
        // Two bytes are enough here: the 0.1 s minimum of saveAttempt does not apply to downloads.
        QTest::newRow("one sample") << Wav::encode(pcm(2)) << QString();
        // The limit counts the whole file, so the 44 header bytes are taken off the PCM.
        QTest::newRow("exactly 25 MiB")
            << Wav::encode(QByteArray(AudioArchive::kMaxSyncedAudioBytes - 44, '\x01'))
            << QString();
        // One byte more also makes the PCM length odd, yet the reason expected is the size: that
        // check comes before the one for half a sample.
        QTest::newRow("one byte over 25 MiB")
            << Wav::encode(QByteArray(AudioArchive::kMaxSyncedAudioBytes - 43, '\x01'))
            << "too large";
        QTest::newRow("not RIFF") << QByteArray("not a RIFF header at all") + pcm(100)
                                  << "not a 44-byte WAV header";
        QTest::newRow("44.1 kHz") << Wav::encode(pcm(6400), 44100) << "not 16 kHz mono 16-bit PCM";
        QTest::newRow("stereo") << patched(22, 2) << "not 16 kHz mono 16-bit PCM";
        QTest::newRow("8 bit") << patched(34, 8) << "not 16 kHz mono 16-bit PCM";
        QTest::newRow("float format") << patched(20, 3) << "not 16 kHz mono 16-bit PCM";
        // The data size 6400 is 0x1900, stored low byte first at offset 40. Setting byte 41 to
        // 0x7f makes it 0x7f00, or 32512, far more than the file holds.
        QTest::newRow("data size too large") << patched(41, 0x7f) << "header sizes do not match";
        // The RIFF size is 36 + 6400 = 6436, or 0x1924; clearing its low byte leaves 6400.
        QTest::newRow("RIFF size wrong") << patched(4, 0) << "header sizes do not match";
        // The header still says 6400 bytes of PCM while 6398 follow it.
        QTest::newRow("cut short") << good.chopped(2) << "header sizes do not match";
        // Here the header agrees with the 101 bytes present, so just the odd length is wrong.
        QTest::newRow("half a sample") << Wav::encode(pcm(101)) << "half a sample at the end";
    }

    void downloadedAudioIsCheckedBeforeItIsKept() {
        QFETCH(QByteArray, received);
        QFETCH(QString, reason);
        test::LogCapture log;
        const std::optional<QString> name = archive_->writeDownloaded(received);
        if (reason.isEmpty()) {
            QVERIFY(name);
            QVERIFY(QRegularExpression(QStringLiteral("^\\d+-[0-9A-F]{8}\\.wav$"))
                        .match(*name)
                        .hasMatch());
            QVERIFY(readFile(audioPath(*name)) == received);
            return;
        }
        QVERIFY(!name);
        QVERIFY(snapshot().isEmpty());
        // The logged count is that of the whole download, header included.
        const QString line = QStringLiteral("[语] downloaded audio dropped bytes=%1 reason=%2")
                                 .arg(received.size())
                                 .arg(reason);
        QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
    }

    // Exactly 44 bytes are refused whether they are junk or a well-formed header with no samples.
    void aHeaderOrLessIsNotKept() {
        QVERIFY(!archive_->writeDownloaded(QByteArray(44, 'x')));
        QVERIFY(!archive_->writeDownloaded(Wav::encode({}).left(44)));
        QVERIFY(snapshot().isEmpty());
    }

    void pruneAndClearGoByExtensionAndAge() {
        // A fixed time passed to prune() keeps the ages exact, which the edge.wav case needs.
        const double now = 1'750'000'000;
        const double day = 86400;
        const QByteArray wav = Wav::encode(pcm(4000));
        const QStringList names = {"old.wav",
                                   "edge.wav",
                                   "fresh.wav",
                                   "OLD.WAV",
                                   "old.txt",
                                   "old.wav.bak",
                                   AudioArchive::liveFileName()};
        for (const QString& n : names) {
            writeFile(audioPath(n), wav);
            setModified(audioPath(n), now - 10 * day);
        }
        setModified(audioPath("edge.wav"), now - 7 * day);  // exactly at the cut-off: kept
        setModified(audioPath("fresh.wav"), now - 3600);

        // Only old.wav goes. OLD.WAV, old.txt and old.wav.bak are as old but do not end in a
        // lower-case ".wav", and the live file is spared despite its age.
        archive_->prune(7, Date::fromSeconds(now));
        QStringList left = QDir(archive_->folder()).entryList(QDir::Files);
        left.sort();
        QStringList expected = names;
        expected.removeAll("old.wav");
        expected.sort();
        QCOMPARE(left, expected);

        // Age no longer counts and the live file goes too, but the extension rule still holds.
        archive_->clearAll();
        left = QDir(archive_->folder()).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{"OLD.WAV", "old.txt", "old.wav.bak"}));
    }

    // Less than a day would take every recording: nothing is deleted and the refusal is
    // logged.
    void pruneRefusesLessThanADay_data() {
        QTest::addColumn<int>("days");
        QTest::newRow("zero") << 0;
        QTest::newRow("minus one") << -1;
        // The one int whose negation does not fit in an int, so the refusal must not depend on
        // negating it.
        QTest::newRow("most negative") << std::numeric_limits<int>::min();
    }

    void pruneRefusesLessThanADay() {
        QFETCH(int, days);
        const double now = 1'750'000'000;
        const QByteArray wav = Wav::encode(pcm(4000));
        writeFile(audioPath("old.wav"), wav);
        // At 30 days this file is well past any short limit, so its survival shows that prune()
        // stopped before deleting.
        setModified(audioPath("old.wav"), now - 30 * 86400);
        writeFile(audioPath("fresh.wav"), wav);
        setModified(audioPath("fresh.wav"), now - 60);
        test::LogCapture log;

        archive_->prune(days, Date::fromSeconds(now));
        QStringList left = QDir(archive_->folder()).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{"fresh.wav", "old.wav"}));
        QVERIFY2(log.contains(QStringLiteral("[语] audio prune refused days=%1").arg(days)),
                 qPrintable(log.lines().join('\n')));
    }

    void pruneAndClearWithoutAFolderDoNothing() {
        // One day is long enough not to be refused, so the call gets as far as the absent folder,
        // which it must not create.
        archive_->prune(1);
        archive_->clearAll();
        QVERIFY(!QFileInfo::exists(archive_->folder()));
    }

    // A full disk and an exceeded quota both count as diskFull, whether met while writing or at
    // the flush; other errors are writeFailed. The texts after the colon follow glibc's wording of
    // the error numbers.
    void writeFailuresAreClassified_data() {
        QTest::addColumn<AtomicFile::Step>("step");
        QTest::addColumn<int>("error");
        QTest::addColumn<ArchiveSaveFailure>("kind");
        QTest::addColumn<QString>("description");
        QTest::newRow("ENOSPC on write")
            << AtomicFile::Step::write << ENOSPC << ArchiveSaveFailure::diskFull
            << "write failed: No space left on device";
        QTest::newRow("EDQUOT on write")
            << AtomicFile::Step::write << EDQUOT << ArchiveSaveFailure::diskFull
            << "write failed: Disk quota exceeded";
        QTest::newRow("ENOSPC on flush")
            << AtomicFile::Step::sync << ENOSPC << ArchiveSaveFailure::diskFull
            << "write failed: No space left on device";
        QTest::newRow("EIO on write")
            << AtomicFile::Step::write << EIO << ArchiveSaveFailure::writeFailed
            << "write failed: Input/output error";
        QTest::newRow("EACCES on create")
            << AtomicFile::Step::create << EACCES << ArchiveSaveFailure::writeFailed
            << "open failed: Permission denied";
    }

    void writeFailuresAreClassified() {
        QFETCH(AtomicFile::Step, step);
        QFETCH(int, error);
        QFETCH(ArchiveSaveFailure, kind);
        QFETCH(QString, description);
        test::LogCapture log;
        // The hook returns 0 to let a step proceed or an errno value to fail it. It captures by
        // value because it stays installed until cleanup(), after this function's locals are gone.
        AtomicFile::setFaultHook(
            [step, error](AtomicFile::Step s, const QString&) { return s == step ? error : 0; });

        // 8000 bytes are above the 3200-byte minimum, so tooShort cannot hide the injected error.
        const auto saved = archive_->saveAttempt(pcm(8000));
        QVERIFY(!saved);
        QCOMPARE(saved.error(), kind);
        const QString kindName = QString::fromLatin1(caseName(kind));
        QVERIFY2(
            log.contains("[语] audio archive write failed kind=" + kindName + " " + description),
            qPrintable(log.lines().join('\n')));

        // The live save reports the other way round from saveAttempt: it returns the failure
        // itself, and an empty optional means success.
        QCOMPARE(archive_->saveLiveAttempt(pcm(8000)), std::optional(kind));
        QVERIFY(log.contains("[语] live audio write failed kind=" + kindName + " " + description));

        // A failed download returns no kind, so its log line carries the description alone.
        QVERIFY(!archive_->writeDownloaded(Wav::encode(pcm(8000))));
        QVERIFY(log.contains("[语] downloaded audio write failed " + description));

        // A failed write leaves nothing behind, not even its temporary file.
        QCOMPARE(QDir(archive_->folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestAudioArchive)
#include "TestAudioArchive.moc"
