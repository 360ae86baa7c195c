/*
 * These tests cover a store that counts, per application, how many insertions in a row had an
 * unknown outcome, and answers whether to stay quiet about the next one. The counts live in one
 * settings map, so the tests read that map back beside the returned answers. A manual copy clears
 * the streak of its application. The fake backend also counts writes, and the last test uses a
 * real file to span two store lifetimes.
 */
#include <QTemporaryDir>
#include <QTest>

#include "harness/LogCapture.h"
#include "inject/InsertTrustStore.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/IniSettingsBackend.h"

using namespace orvel;

class TestInsertTrustStore : public QObject {
    Q_OBJECT

  private slots:
    void quietFromTheFourthInARow() {
        FakeSettingsBackend settings;
        InsertTrustStore store(settings);
        test::LogCapture log;
        QList<bool> quiet;
        // The call counts first and answers afterwards: streaks 1, 2 and 3 give false, 4 and 5
        // give true.
        for (int i = 0; i < 5; ++i) quiet << store.recordUnknown(QString("org.kde.kate"));
        QCOMPARE(quiet, (QList<bool>{false, false, false, true, true}));
        QVERIFY(log.contains("[语] insert trust app=org.kde.kate streak=4 quiet=1"));
        // Another application counts on its own.
        QCOMPARE(store.recordUnknown(QString("xterm")), false);

        store.recordManualCopy(QString("org.kde.kate"));
        QVERIFY(log.contains("[语] insert trust reset app=org.kde.kate reason=manual-copy"));
        // A removed entry and a stored zero both read as 0 here, so either way of resetting
        // passes.
        QCOMPARE(settings.mapValue(SettingsKey::insertUnknownStreaks)
                     ->value("org.kde.kate")
                     .toLongLong(),
                 0);
        // The streak starts again at 1, and the reset leaves xterm's count of 1 alone.
        QCOMPARE(store.recordUnknown(QString("org.kde.kate")), false);
        QCOMPARE(settings.mapValue(SettingsKey::insertUnknownStreaks)->value("xterm").toLongLong(),
                 1);
    }

    void absentOrEmptyIdWritesNothing() {
        FakeSettingsBackend settings;
        InsertTrustStore store(settings);
        QCOMPARE(store.recordUnknown(std::nullopt), false);
        QCOMPARE(store.recordUnknown(QString()), false);
        store.recordManualCopy(QString());
        QCOMPARE(settings.writes(), 0);
    }

    void malformedStoredValueReadsAsEmpty_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("text") << QVariant("oops");
        // One bad entry discards the whole map. Had the 9 been kept, the next call would count 10
        // and answer true; instead it counts 1 and answers false.
        QTest::newRow("map with a text entry")
            << QVariant(QVariantMap{{"org.kde.kate", 9}, {"xterm", QString("3")}});
    }

    void malformedStoredValueReadsAsEmpty() {
        QFETCH(QVariant, stored);
        FakeSettingsBackend settings;
        settings.setRaw(SettingsKey::insertUnknownStreaks, stored);
        InsertTrustStore store(settings);
        QCOMPARE(store.recordUnknown(QString("org.kde.kate")), false);
        const auto map = settings.mapValue(SettingsKey::insertUnknownStreaks);
        QVERIFY(map.has_value());
        QCOMPARE(map->size(), 1);  // replaced by the write
        QCOMPARE(map->value("org.kde.kate").toLongLong(), 1);
    }

    void countsSurviveARestart() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Orvel.conf");
        {
            // The inner scope destroys the first store and backend before the second pair opens
            // the same path.
            IniSettingsBackend settings(path);
            InsertTrustStore store(settings);
            for (int i = 0; i < 3; ++i) store.recordUnknown(QString("org.kde.kate"));
        }
        IniSettingsBackend settings(path);
        InsertTrustStore store(settings);
        // Three counts came from the file, so this one is the fourth and the first quiet one.
        QCOMPARE(store.recordUnknown(QString("org.kde.kate")), true);
    }
};

QTEST_GUILESS_MAIN(TestInsertTrustStore)
#include "TestInsertTrustStore.moc"
