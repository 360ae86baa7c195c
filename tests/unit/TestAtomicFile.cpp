// AtomicFile's renames reach the disk: the folder holding the new name is flushed, and a
// failure to flush it is reported rather than taken for a saved file.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include "store/AtomicFile.h"

using namespace orvel;

class TestAtomicFile : public QObject {
    Q_OBJECT

  private slots:
    void folderFlushFollowsEveryRename_data() {
        QTest::addColumn<bool>("move");
        QTest::newRow("write") << false;
        QTest::newRow("move without replacing") << true;
    }

    void folderFlushFollowsEveryRename() {
        QFETCH(bool, move);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("take.wav"));
        const QString source = dir.filePath(QStringLiteral("source.wav"));
        QVERIFY(!AtomicFile::write(source, "pcm"));

        QStringList flushed;
        int failWith = EIO;
        AtomicFile::FaultHook previous =
            AtomicFile::setFaultHook([&](AtomicFile::Step step, const QString& path) {
                if (step != AtomicFile::Step::syncFolder) return 0;
                flushed << path;
                return failWith;
            });
        const auto act = [&] {
            return move ? AtomicFile::moveNoReplace(source, target)
                        : AtomicFile::write(target, "pcm");
        };
        const std::optional<IoError> failed = act();
        QVERIFY(failed);  // the rename happened, but nothing says it survives a crash
        QCOMPARE(flushed, QStringList{target});

        // Without a fault the same operation succeeds and the file holds its bytes.
        QFile::remove(target);
        failWith = 0;
        if (move) QVERIFY(!AtomicFile::write(source, "pcm"));
        flushed.clear();
        const std::optional<IoError> done = act();
        AtomicFile::setFaultHook(std::move(previous));
        QVERIFY(!done);
        QCOMPARE(flushed, QStringList{target});
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("pcm"));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "TestAtomicFile.moc"
