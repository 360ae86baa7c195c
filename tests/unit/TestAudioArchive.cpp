#include <QtTest>

#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <memory>

#include "harness/LogCapture.h"
#include "harness/TempAppSupport.h"
#include "store/AtomicFile.h"
#include "store/AudioArchive.h"
#include "support/AppSupport.h"

using namespace orvel;

Q_DECLARE_METATYPE(ArchiveSaveFailure)
Q_DECLARE_METATYPE(AtomicFile::Step)

namespace {

QByteArray pcm(qsizetype bytes, char seed = 1) {
    QByteArray out(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i) out[i] = char(seed + i * 7);
    return out;
}

QString audioPath(const QString& name) {
    return AudioArchive::folder() + u'/' + name;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under the application folder with its size and modification time.
QStringList snapshot() {
    QStringList out;
    QDirIterator it(AppSupport::root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        out << QStringLiteral("%1 %2 %3")
                   .arg(info.filePath())
                   .arg(info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

void setModified(const QString& path, double secondsSince1970) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970 * 1000)),
                          QFileDevice::FileModificationTime));
}

}  // namespace

class TestAudioArchive : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempAppSupport> env_;

  private slots:
    void archiveFailureNames() {
        QCOMPARE(QString(caseName(ArchiveSaveFailure::tooShort)), QString("tooShort"));
        QCOMPARE(QString(caseName(ArchiveSaveFailure::diskFull)), QString("diskFull"));
        QCOMPARE(QString(caseName(ArchiveSaveFailure::writeFailed)), QString("writeFailed"));
    }

    void init() {
        env_ = std::make_unique<test::TempAppSupport>();
        AudioArchive::beginLive();
    }
    void cleanup() {
        AtomicFile::setFaultHook({});
        env_.reset();
    }

    void wavHeader_data() {
        QTest::addColumn<int>("pcmBytes");
        QTest::addColumn<QByteArray>("header");
        // RIFF, size, WAVE, "fmt ", 16, PCM, mono, 16000 Hz, 32000 B/s, align 2, 16 bit, data.
        QTest::newRow("empty") << 0
                               << QByteArray::fromHex(
                                      "52494646 24000000 57415645 666d7420"
                                      "10000000 0100 0100 803e0000 007d0000"
                                      "0200 1000 64617461 00000000");
        QTest::newRow("3201 bytes") << 3201
                                    << QByteArray::fromHex(
                                           "52494646 a50c0000 57415645 666d7420"
                                           "10000000 0100 0100 803e0000 007d0000"
                                           "0200 1000 64617461 810c0000");
    }

    void wavHeader() {
        QFETCH(int, pcmBytes);
        QFETCH(QByteArray, header);
        const QByteArray samples = pcm(pcmBytes);
        const QByteArray wav = AudioArchive::wav(samples, 16000);
        QCOMPARE(wav.size(), 44 + pcmBytes);
        QCOMPARE(wav.left(44).toHex(' '), header.toHex(' '));
        QCOMPARE(wav.mid(44), samples);
    }

    void saveAttemptKeepsOnlyMoreThanATenthOfASecond() {
        const auto tooShort = AudioArchive::saveAttempt(pcm(3200));
        QVERIFY(!tooShort);
        QCOMPARE(tooShort.error(), ArchiveSaveFailure::tooShort);
        QVERIFY(snapshot().isEmpty());

        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QByteArray samples = pcm(3201);
        const auto saved = AudioArchive::saveAttempt(samples);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(saved);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(\\d+)-[0-9A-F]{8}\\.wav$")).match(*saved);
        QVERIFY2(m.hasMatch(), qPrintable(*saved));
        QVERIFY(m.captured(1).toLongLong() >= before && m.captured(1).toLongLong() <= after);
        QCOMPARE(QFileInfo(audioPath(*saved)).size(), 3245);
        QCOMPARE(AudioArchive::loadPcm16(*saved), std::optional<QByteArray>(samples));
        // Nothing else is left in the folder, not even a temporary file.
        QCOMPARE(QDir(AudioArchive::folder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{*saved});
    }

    void refusedNamesTouchNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("parent") << "..";
        QTest::newRow("escape to the application folder") << "../victim.wav";
        QTest::newRow("into a subfolder") << "sub/inner.wav";
        QTest::newRow("absolute") << "<root>/victim.wav";
        QTest::newRow("dots inside a name") << "a..b.wav";
    }

    void refusedNamesTouchNothing() {
        QFETCH(QString, name);
        name.replace("<root>", AppSupport::root());
        const QByteArray wav = AudioArchive::wav(pcm(32000), 16000);
        writeFile(AppSupport::root() + "/victim.wav", wav);
        writeFile(audioPath("sub/inner.wav"), wav);
        writeFile(audioPath("a..b.wav"), wav);
        const QStringList before = snapshot();

        QVERIFY(!AudioArchive::exists(name));
        QVERIFY(!AudioArchive::durationSeconds(name));
        QVERIFY(!AudioArchive::loadPcm16(name));
        AudioArchive::remove(name);
        AudioArchive::restoreLive(name);

        QCOMPARE(snapshot(), before);
        QVERIFY(!QFileInfo::exists(audioPath(AudioArchive::liveFileName())));
    }

    void namedFiles_data() {
        QTest::addColumn<int>("fileBytes");   // -1: no file
        QTest::addColumn<double>("seconds");  // -1: absent
        QTest::newRow("no file") << -1 << -1.0;
        QTest::newRow("empty file") << 0 << -1.0;
        QTest::newRow("header only") << 44 << -1.0;
        QTest::newRow("one sample byte") << 45 << 1.0 / 32000;
        QTest::newRow("one second") << 32044 << 1.0;
    }

    void namedFiles() {
        QFETCH(int, fileBytes);
        QFETCH(double, seconds);
        const QString name = QStringLiteral("1700000000-ABCDEF12.wav");
        const QByteArray content = AudioArchive::wav(pcm(std::max(0, fileBytes - 44)), 16000);
        if (fileBytes >= 0) writeFile(audioPath(name), content.left(fileBytes));

        QCOMPARE(AudioArchive::exists(name), fileBytes >= 0);
        QVERIFY(!AudioArchive::exists(std::nullopt));
        const std::optional<double> duration = AudioArchive::durationSeconds(name);
        QCOMPARE(duration.has_value(), seconds >= 0);
        if (duration) QCOMPARE(*duration, seconds);
        const std::optional<QByteArray> loaded = AudioArchive::loadPcm16(name);
        QCOMPARE(loaded.has_value(), fileBytes > 44);
        if (loaded) QCOMPARE(*loaded, content.mid(44));

        AudioArchive::remove(name);
        QVERIFY(!AudioArchive::exists(name));
    }

    void downloadedAudioIsStoredUnchanged() {
        QVERIFY(!AudioArchive::writeDownloaded(QByteArray(44, 'x')));
        QVERIFY(snapshot().isEmpty());
        // Whatever came from the account is kept byte for byte, without a header check.
        const QByteArray received = QByteArray("not a RIFF header at all") + pcm(100);
        const std::optional<QString> name = AudioArchive::writeDownloaded(received);
        QVERIFY(name);
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d+-[0-9A-F]{8}\\.wav$")).match(*name).hasMatch());
        QCOMPARE(readFile(audioPath(*name)), received);
    }

    void pruneAndClearGoByExtensionAndAge() {
        const double now = 1'750'000'000;
        const double day = 86400;
        const QByteArray wav = AudioArchive::wav(pcm(4000), 16000);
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

        AudioArchive::prune(7, Date::fromSeconds(now));
        QStringList left = QDir(AudioArchive::folder()).entryList(QDir::Files);
        left.sort();
        QStringList expected = names;
        expected.removeAll("old.wav");
        expected.sort();
        QCOMPARE(left, expected);

        AudioArchive::clearAll();
        left = QDir(AudioArchive::folder()).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{"OLD.WAV", "old.txt", "old.wav.bak"}));
    }

    void pruneAndClearWithoutAFolderDoNothing() {
        AudioArchive::prune(1);
        AudioArchive::clearAll();
        QVERIFY(!QFileInfo::exists(AudioArchive::folder()));
    }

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
        AtomicFile::setFaultHook(
            [step, error](AtomicFile::Step s, const QString&) { return s == step ? error : 0; });

        const auto saved = AudioArchive::saveAttempt(pcm(8000));
        QVERIFY(!saved);
        QCOMPARE(saved.error(), kind);
        const QString kindName = QString::fromLatin1(caseName(kind));
        QVERIFY2(
            log.contains("[语] audio archive write failed kind=" + kindName + " " + description),
            qPrintable(log.lines().join('\n')));

        QCOMPARE(AudioArchive::saveLiveAttempt(pcm(8000)), std::optional(kind));
        QVERIFY(log.contains("[语] live audio write failed kind=" + kindName + " " + description));

        QVERIFY(!AudioArchive::writeDownloaded(AudioArchive::wav(pcm(8000), 16000)));
        QVERIFY(log.contains("[语] downloaded audio write failed " + description));

        // A failed write leaves nothing behind, not even its temporary file.
        QCOMPARE(QDir(AudioArchive::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestAudioArchive)
#include "TestAudioArchive.moc"
