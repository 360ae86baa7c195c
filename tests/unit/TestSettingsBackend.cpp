/*
 * Stores values through a settings backend and checks what the typed getters give back, once for
 * the INI backend and once for the fake. A data column names the backend and make() turns that
 * name into an object. For INI, one instance writes and a second one over the same path reads; the
 * fake takes no path, so the object written to must also be the one read. Removal and the default
 * path are checked for INI alone. The INI files share one temporary directory, so tests must not
 * reuse each other's file names.
 */
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/IniSettingsBackend.h"

using namespace orvel;

// Both backends must read back the same way: the fake stands in for the file in every test.
class TestSettingsBackend : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Every kind other than "ini" gives a new fake and ignores the name, so calling this twice for
    // the fake does not reopen the first one's values.
    std::unique_ptr<SettingsBackend> make(const QString& kind, const QString& name) {
        if (kind == "ini") return std::make_unique<IniSettingsBackend>(dir_.filePath(name));
        return std::make_unique<FakeSettingsBackend>();
    }

  private slots:
    void typedReads_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QVariant>("asBool");     // invalid = absent
        QTest::addColumn<QVariant>("asInteger");  // invalid = absent
        QTest::addColumn<QVariant>("asString");   // invalid = absent
        for (const QString backend : {"ini", "fake"}) {
            // Streams the backend column itself and returns the row, so each caller adds just the
            // remaining four columns. Tags come out as "ini: bool true".
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(backend + ": " + name)) << backend;
            };
            row("bool true") << QVariant(true) << QVariant(true) << QVariant() << QVariant("true");
            row("bool false") << QVariant(false) << QVariant(false) << QVariant()
                              << QVariant("false");
            row("integer") << QVariant(90) << QVariant() << QVariant(qint64(90)) << QVariant("90");
            row("negative integer")
                << QVariant(qint64(-5)) << QVariant() << QVariant(qint64(-5)) << QVariant("-5");
            row("text where a boolean is expected")
                << QVariant("yes") << QVariant() << QVariant() << QVariant("yes");
            row("number-like text with spaces")
                << QVariant(" 3") << QVariant() << QVariant() << QVariant(" 3");
            // An empty string still makes a valid QVariant, so this row expects a present but
            // empty text, not an absent one.
            row("empty text") << QVariant("") << QVariant() << QVariant() << QVariant("");
            row("unicode text") << QVariant("麦克风 ✓") << QVariant() << QVariant()
                                << QVariant("麦克风 ✓");
        }
    }

    void typedReads() {
        QFETCH(QString, backend);
        QFETCH(QVariant, written);
        QFETCH(QVariant, asBool);
        QFETCH(QVariant, asInteger);
        QFETCH(QVariant, asString);
        // Gives each row its own file: the tag "ini: bool true" becomes "ini:_bool_true.conf".
        const QString file = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        {
            // The writer is destroyed with this block, before the reader exists.
            auto writer = make(backend, file + ".conf");
            writer->setValue("key", written);
        }
        // The INI backend must read what a fresh process reads from the file.
        auto reader = backend == "ini" ? make(backend, file + ".conf") : nullptr;
        if (!reader) {
            auto fake = std::make_unique<FakeSettingsBackend>();
            fake->setValue("key", written);
            reader = std::move(fake);
        }
        const auto b = reader->boolValue("key");
        // An invalid expected value stands for "the getter must return nothing"; the value itself
        // is compared just when there is one.
        QCOMPARE(b.has_value(), asBool.isValid());
        if (b) QCOMPARE(*b, asBool.toBool());
        const auto i = reader->integerValue("key");
        QCOMPARE(i.has_value(), asInteger.isValid());
        if (i) QCOMPARE(*i, asInteger.toLongLong());
        const auto s = reader->stringValue("key");
        QCOMPARE(s.has_value(), asString.isValid());
        if (s) QCOMPARE(*s, asString.toString());
    }

    void mapsKeepTheirEntryTypes_data() {
        QTest::addColumn<QString>("backend");
        QTest::newRow("ini") << "ini";
        QTest::newRow("fake") << "fake";
    }

    void mapsKeepTheirEntryTypes() {
        QFETCH(QString, backend);
        const QVariantMap written{{"org.gnome.gedit", qint64(3)}, {"xterm", QString("x")}};
        auto first = make(backend, "map.conf");
        first->setValue("insertUnknownStreaks", written);
        // The fake is moved, which leaves first null, so only fresh may be used from here on.
        auto fresh = backend == "ini" ? make(backend, "map.conf") : std::move(first);
        const auto map = fresh->mapValue("insertUnknownStreaks");
        QVERIFY(map.has_value());
        QCOMPARE(map->value("org.gnome.gedit").typeId(), int(QMetaType::LongLong));
        QCOMPARE(map->value("xterm").typeId(), int(QMetaType::QString));
        QVERIFY(!fresh->boolValue("insertUnknownStreaks"));
        QVERIFY(!fresh->mapValue("missing"));
    }

    void removeAndContains() {
        IniSettingsBackend ini(dir_.filePath("remove.conf"));
        ini.setValue("account-mirror-orvel-account-session", "x");
        QVERIFY(ini.contains("account-mirror-orvel-account-session"));
        ini.remove("account-mirror-orvel-account-session");
        IniSettingsBackend fresh(dir_.filePath("remove.conf"));
        QVERIFY(!fresh.contains("account-mirror-orvel-account-session"));
        QVERIFY(!fresh.value("account-mirror-orvel-account-session").isValid());
    }

    void defaultPathFollowsXdgConfigHome() {
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/tmp/orvel-xdg");
        QCOMPARE(IniSettingsBackend::defaultPath(), QString("/tmp/orvel-xdg/Orvel/Orvel.conf"));
        // A relative path does not count as a configuration directory, so the default falls back
        // to .config under the home directory.
        qputenv("XDG_CONFIG_HOME", "relative/ignored");
        QCOMPARE(IniSettingsBackend::defaultPath(), QDir::homePath() + "/.config/Orvel/Orvel.conf");
        qputenv("XDG_CONFIG_HOME", old);
    }
};

QTEST_GUILESS_MAIN(TestSettingsBackend)
#include "TestSettingsBackend.moc"
