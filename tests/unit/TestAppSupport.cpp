/*
 * Checks where the application keeps its data, how a legacy "Nirel" folder becomes the "Orvel"
 * one, and how site addresses, the version text and errors are put together. The folder tests take
 * a data home from TempAppSupport, seed it with touch, and then call AppSupport::root(), so the
 * folders must be laid out before the first call. The checks read back what is on disk afterwards,
 * and a repeated call must leave it as it was.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "harness/TempAppSupport.h"
#include "support/AppSupport.h"
#include "support/Brand.h"
#include "support/OrvelError.h"

using namespace orvel;

namespace {

// A failed QVERIFY returns from this helper alone: the test is marked as failed, but its body runs
// on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// False also covers a system without chattr, where execute() returns -2 rather than an exit code
// of 0.
bool setImmutable(const QString& path, bool on) {
    return QProcess::execute("chattr", {on ? "+i" : "-i", path}) == 0;
}

}  // namespace

class TestAppSupport : public QObject {
    Q_OBJECT

  private slots:
    void legacyFolder_data() {
        QTest::addColumn<bool>("orvelExists");
        QTest::addColumn<bool>("nirelExists");
        QTest::addColumn<QStringList>("orvelFiles");
        QTest::addColumn<bool>("nirelRemains");
        QTest::newRow("neither: fresh empty folder") << false << false << QStringList{} << false;
        QTest::newRow("only legacy: moved into place")
            << false << true << QStringList{"corpus.sqlite"} << false;
        // With both folders present nothing is merged: corpus.sqlite stays under Nirel and Orvel
        // lists reports.sqlite alone.
        QTest::newRow("both: legacy untouched")
            << true << true << QStringList{"reports.sqlite"} << true;
        QTest::newRow("only current") << true << false << QStringList{"reports.sqlite"} << false;
    }

    void legacyFolder() {
        QFETCH(bool, orvelExists);
        QFETCH(bool, nirelExists);
        QFETCH(QStringList, orvelFiles);
        QFETCH(bool, nirelRemains);
        test::TempAppSupport temp;
        const QString base = temp.dataHome();
        if (orvelExists) touch(base + "/Orvel/reports.sqlite");
        if (nirelExists) touch(base + "/Nirel/corpus.sqlite");

        const QString root = AppSupport::root();
        QCOMPARE(root, base + "/Orvel");
        QVERIFY(QFileInfo(root).isDir());
        QCOMPARE(QDir(root).entryList(QDir::Files), orvelFiles);
        QCOMPARE(QFileInfo::exists(base + "/Nirel"), nirelRemains);
        if (nirelRemains) QVERIFY(QFileInfo::exists(base + "/Nirel/corpus.sqlite"));
        // A second access changes nothing.
        QCOMPARE(AppSupport::root(), root);
        QCOMPARE(QDir(root).entryList(QDir::Files), orvelFiles);
    }

    void failedMoveLeavesLegacyAndIsNotRetried() {
        test::TempAppSupport temp;
        const QString base = temp.dataHome();
        touch(base + "/Nirel/corpus.sqlite");
        // An immutable folder cannot be renamed, even by root.
        if (!setImmutable(base + "/Nirel", true)) QSKIP("cannot set the immutable flag here");
        const QString root = AppSupport::root();
        // Cleared before the checks, because a failing check returns at once and an immutable
        // folder could not be deleted with the temporary one. It also gives the second root() call
        // its point: by then a move could succeed.
        setImmutable(base + "/Nirel", false);

        QVERIFY(QFileInfo(root).isDir());
        QVERIFY(QDir(root).isEmpty());
        QVERIFY(QFileInfo::exists(base + "/Nirel/corpus.sqlite"));
        // "Orvel" exists now, so the move is never tried again.
        AppSupport::root();
        QVERIFY(QFileInfo::exists(base + "/Nirel/corpus.sqlite"));
        QVERIFY(QDir(root).isEmpty());
    }

    void dataHomeFollowsXdgRules() {
        test::TempAppSupport temp;
        QCOMPARE(AppSupport::dataHome(), temp.dataHome());
        // The XDG rules have a relative path ignored, so the default under the home folder
        // applies.
        qputenv("XDG_DATA_HOME", "relative/path");
        QCOMPARE(AppSupport::dataHome(), QDir::homePath() + "/.local/share");
    }

    void brandAddresses() {
        const QString site = Brand::siteUrl().toString();
        QVERIFY(Brand::siteUrl().isValid() && !Brand::siteUrl().isRelative());
        // The addresses below are the site plus "/...", so a slash at the end here would be
        // doubled in them.
        QVERIFY(!site.endsWith('/'));
        QCOMPARE(Brand::privacyUrl().toString(), site + "/privacy.html");
        QCOMPARE(Brand::latestUrl().toString(), site + "/latest.json");
        QCOMPARE(Brand::endpoint("api/stt").toString(), site + "/api/stt");
        QCOMPARE(Brand::versionOrDefault(""), QString("0.1.0"));
        QCOMPARE(Brand::versionOrDefault(" 1.4.2 "), QString("1.4.2"));
        QVERIFY(!Brand::version().isEmpty());
    }

    void errorDescriptionIsTheCarriedText() {
        const OrvelError e = OrvelError::stt(QStringLiteral("整理失败：服务器没有回应"));
        QCOMPARE(e.errorDescription(), QStringLiteral("整理失败：服务器没有回应"));
        QVERIFY(e.kind == OrvelError::Kind::stt);
        // Same text but another kind: equality must not rest on the message alone.
        QVERIFY(!(e == OrvelError::config(e.message)));
    }
};

QTEST_GUILESS_MAIN(TestAppSupport)
#include "TestAppSupport.moc"
