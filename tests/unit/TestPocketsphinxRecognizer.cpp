// The real on-device engine on the model Debian installs.

#include <QCoroTask>
#include <QTest>

#include <mutex>

#include "SpeechRun.h"
#include "harness/TestEnvironment.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/VirtualScheduler.h"
#include "platform/linux/PocketsphinxRecognizer.h"
#include "stt/OfflineSpeech.h"
#include "stt/OnDeviceSpeechSession.h"

using namespace orvel;

namespace {

// A headerless recording, read below as 16-bit samples at 16000 Hz. Its presence also decides
// whether these tests run.
const QString kGoForward = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

using Run = test::SpeechRun;
using test::transcribe;

}  // namespace

class TestPocketsphinxRecognizer : public QObject {
    Q_OBJECT

  private slots:
    // A skip or failure here keeps all tests of the class from running, even those that need no
    // recording. Under CI a missing package is a failure, because a skip could go unnoticed there.
    void initTestCase() {
        if (!PocketsphinxRecognizer().isAvailable() || !QFileInfo::exists(kGoForward)) {
            const char* why = "pocketsphinx-en-us or pocketsphinx-testdata is not installed";
            if (test::underCI()) QFAIL(why);
            QSKIP(why);
        }
    }

    void recognisesGoForward() {
        QFile raw(kGoForward);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        PocketsphinxRecognizer engine;
        FakeSecureInput secure;
        VirtualScheduler scheduler;
        // The engine has no Chinese model, so the choice has to pass over the current locale and
        // arrive at "en-US".
        const std::optional<QString> locale =
            OnDeviceSpeechSession::pickInstalledLocale(engine, QStringLiteral("zh-CN"));
        QCOMPARE(locale, std::optional<QString>("en-US"));

        // Twice: the second analysis reuses the loaded decoder and must start clean.
        for (int round = 0; round < 2; ++round) {
            OnDeviceSpeechSession session(*locale, engine, secure, scheduler);
            Run run;
            transcribe(&session, OfflineSpeech::buffersFromPcm16(raw.readAll(), 16000), &run);
            // readAll leaves the file at its end. Without going back, the second round would get
            // no audio.
            raw.seek(0);
            scheduler.runUntilIdle();
            QVERIFY(run.outcome);
            QVERIFY(*run.outcome);
            QCOMPARE(**run.outcome, QStringLiteral("go forward ten meters"));
            // Declared after run, so the lock is released before the mutex in run is destroyed at
            // the end of the round.
            std::lock_guard lock(run.mutex);
            QVERIFY(run.partials.size() > 1);  // the text grew while it was worked on
            QCOMPARE(run.partials.last(), QStringLiteral("go forward ten meters"));
        }
    }

    // A missing region is filled in, and a script or an underscore does not matter. A region or
    // language that differs is refused, not mapped to the nearest model: "en-GB" does not get
    // "en-US".
    void locales_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("supported");
        QTest::newRow("language only") << "en"
                                       << "en-US";
        QTest::newRow("POSIX form") << "en_US"
                                    << "en-US";
        QTest::newRow("with a script") << "en-Latn-US"
                                       << "en-US";
        QTest::newRow("another region") << "en-GB"
                                        << "";
        QTest::newRow("another language") << "zh-CN"
                                          << "";
    }

    void locales() {
        QFETCH(QString, asked);
        QFETCH(QString, supported);
        QCOMPARE(PocketsphinxRecognizer().supportedLocale(asked).value_or(QString()), supported);
    }

    // The path does not exist, so the engine must report itself unavailable and list no locales,
    // which leaves nothing to pick.
    void missingModelIsReportedNotCrashed() {
        PocketsphinxRecognizer engine(QStringLiteral("/nonexistent/model"));
        QVERIFY(!engine.isAvailable());
        QVERIFY(engine.installedLocales().isEmpty());
        QVERIFY(!OnDeviceSpeechSession::pickInstalledLocale(engine, QStringLiteral("en-US")));
        // Called although the engine is unavailable: prepare has to return an error by itself and
        // not rely on the caller having asked first.
        const auto prepared = engine.prepare(QStringLiteral("en-US"), 16000, {});
        QVERIFY(!prepared);
        QCOMPARE(prepared.error().message, QStringLiteral("本机没有识别模型"));
    }
};

QTEST_GUILESS_MAIN(TestPocketsphinxRecognizer)
#include "TestPocketsphinxRecognizer.moc"
