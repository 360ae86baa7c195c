/*
 * Checks which IoError values count as a full disk on a write: isDiskFullWrite runs once per table
 * row, on bare errno values, on file errors, and on file errors that wrap a cause, where the
 * wrapped errno decides the answer.
 */
#include <QTest>

#include <cerrno>

#include "support/IoError.h"

using namespace orvel;

Q_DECLARE_METATYPE(orvel::IoError)

class TestIoError : public QObject {
    Q_OBJECT

  private slots:
    void diskFull_data() {
        QTest::addColumn<IoError>("error");
        QTest::addColumn<bool>("full");
        auto posix = [](int e) { return std::make_shared<const IoError>(IoError::posix(e)); };
        QTest::newRow("ENOSPC") << IoError::posix(ENOSPC) << true;
        QTest::newRow("EDQUOT") << IoError::posix(EDQUOT) << true;
        QTest::newRow("EACCES") << IoError::posix(EACCES) << false;
        QTest::newRow("out of space") << IoError::file(IoError::fileWriteOutOfSpace) << true;
        QTest::newRow("write failed over ENOSPC")
            << IoError::file(IoError::fileWriteFailed, posix(ENOSPC)) << true;
        QTest::newRow("write failed over EACCES")
            << IoError::file(IoError::fileWriteFailed, posix(EACCES)) << false;
        // EDQUOT sits under an open failure that itself sits under the write failure, so a look at
        // the direct cause alone would answer false.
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
};

QTEST_GUILESS_MAIN(TestIoError)
#include "TestIoError.moc"
