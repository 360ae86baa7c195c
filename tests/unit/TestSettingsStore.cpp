/*
 * Checks how SettingsStore turns loosely typed stored values into typed settings, and what it
 * falls back to when a value is absent or unusable. Each test gives the store its own
 * FakeSettingsBackend, so no value carries over between tests or rows. The table-driven test
 * writes a raw value under a key and compares the getter's result as text; the last test goes the
 * other way, from setter to stored text.
 */
#include <QTest>

#include "platform/fake/FakeSettingsBackend.h"
#include "store/SettingsStore.h"

using namespace orvel;

class TestSettingsStore : public QObject {
    Q_OBJECT

  private slots:
    void freshAccountGivesTheDefaults() {
        FakeSettingsBackend settings;
        const SettingsStore store(settings);
        QVERIFY(!store.documentsFolder());
        QVERIFY(store.outputMode() == OutputMode::organize);
        QVERIFY(store.interactionSounds());
        QVERIFY(store.showInDock());
    }

    void reads_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder path")
            << "documentsFolder" << QVariant("/home/u/私人文档") << "/home/u/私人文档";
        // Empty text counts as no folder, so callers never get an empty path.
        QTest::newRow("empty folder text") << "documentsFolder" << QVariant("") << "absent";
        QTest::newRow("folder of wrong type")
            << "documentsFolder" << QVariant(QVariantMap{}) << "absent";
        QTest::newRow("mode raw") << "outputMode" << QVariant("raw") << "raw";
        QTest::newRow("mode clean reads organize")
            << "outputMode" << QVariant("clean") << "organize";
        QTest::newRow("mode answer reads organize")
            << "outputMode" << QVariant("answer") << "organize";
        // The match is case-sensitive: "Raw" is not "raw" and falls back to organize.
        QTest::newRow("mode Raw reads organize") << "outputMode" << QVariant("Raw") << "organize";
        QTest::newRow("sounds false") << "interactionSounds" << QVariant(false) << "false";
        QTest::newRow("sounds text") << "interactionSounds" << QVariant("off") << "true";
        QTest::newRow("dock false") << "showInDock" << QVariant(false) << "false";
        // QVariant(0).toBool() would give false; expecting true pins that only a real bool counts
        // and other types leave the default.
        QTest::newRow("dock number") << "showInDock" << QVariant(0) << "true";
    }

    void reads() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        FakeSettingsBackend settings;
        settings.setValue(key, stored);
        const SettingsStore store(settings);
        // Stays empty for a key that no branch below handles, so such a row fails instead of
        // passing unnoticed.
        QString actual;
        if (key == "documentsFolder") actual = store.documentsFolder().value_or("absent");
        if (key == "outputMode") actual = rawValue(store.outputMode());
        if (key == "interactionSounds") actual = store.interactionSounds() ? "true" : "false";
        if (key == "showInDock") actual = store.showInDock() ? "true" : "false";
        QCOMPARE(actual, expected);
    }

    void writingAModeStoresItsRawValue() {
        FakeSettingsBackend settings;
        SettingsStore store(settings);
        store.setOutputMode(OutputMode::clean);
        QCOMPARE(settings.stringValue("outputMode"), std::optional<QString>("clean"));
        // The stored text stays "clean", yet reading maps it to organize, so a write of clean does
        // not read back as itself.
        QVERIFY(store.outputMode() == OutputMode::organize);
        store.setOutputMode(OutputMode::raw);
        QVERIFY(store.outputMode() == OutputMode::raw);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "TestSettingsStore.moc"
