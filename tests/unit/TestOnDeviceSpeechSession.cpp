/*
 * Runs on-device speech sessions against a scripted fake engine, a fake secure-input switch and
 * virtual time. Raw 16-bit bytes are cut into buffers, handed to transcribe together with a
 * session and a Run, and the Run's outcome and partial texts are checked once the scheduler has
 * run idle. The engine's script, rates and failures have to be set before that, because the
 * session meets them while the scheduler runs. The engine is rebuilt and the secure-input switch
 * turned off before each test, while the scheduler is shared by them.
 */
#include <QCoroTask>
#include <QTest>

#include <QtEndian>

#include <mutex>

#include "SpeechRun.h"
#include "platform/fake/FakeOnDeviceRecognizer.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/VirtualScheduler.h"
#include "stt/OfflineSpeech.h"
#include "stt/OnDeviceSpeechSession.h"

using namespace orvel;
using Result = OnDeviceRecognizer::Result;

namespace {

// Writes each sample as two bytes, low byte first, so 0x1234 becomes 34 12 on any host. Values
// must fit in -32768..32767, since the cast to qint16 keeps only the low 16 bits.
QByteArray pcmOf(std::initializer_list<int> samples) {
    QByteArray out;
    for (int s : samples) {
        char b[2];
        qToLittleEndian<qint16>(qint16(s), b);
        out.append(b, 2);
    }
    return out;
}

// Frame i holds i * 3, so a lost, repeated or swapped frame shows up as a wrong value. Long ramps
// wrap: frame 10922 is 32766 and frame 10923 is -32767, so a check has to apply the same qint16
// cast.
QByteArray ramp(int frames) {
    QByteArray out(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) qToLittleEndian<qint16>(qint16(i * 3), out.data() + 2 * i);
    return out;
}

using Run = test::SpeechRun;
using test::transcribe;

// True only for a run that has ended, ended in an error, and whose error is of type E. An empty
// optional means that no outcome has arrived, so a session that hangs fails the check instead of
// passing as some error.
template <typename E>
bool failedWith(const std::optional<OnDeviceSpeechSession::Outcome>& outcome) {
    return outcome && !*outcome && std::holds_alternative<E>(outcome->error());
}

}  // namespace

class TestOnDeviceSpeechSession : public QObject {
    Q_OBJECT

    VirtualScheduler scheduler_;
    // Held by pointer so that init can replace the whole fake, which drops its script, locales,
    // hooks and recorded audio in one step.
    std::unique_ptr<FakeOnDeviceRecognizer> engine_;
    FakeSecureInput secure_;

  private slots:
    // Qt Test calls this before every test function and every data row. The switch needs the reset
    // because the secure-input test leaves it on, which would block the sessions of the tests
    // after it.
    void init() {
        engine_ = std::make_unique<FakeOnDeviceRecognizer>();
        secure_.setEnabled(false);
    }

    // Two bytes make a frame and 4096 frames fill a buffer, so 8192 bytes are one full buffer. The
    // last row has 24676 bytes, which is 12338 frames: three full buffers and 50 frames over.
    void pcmBecomesBuffersOf4096Frames_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QList<int>>("frames");
        QTest::newRow("nothing") << 0 << QList<int>{};
        QTest::newRow("one byte") << 1 << QList<int>{};
        QTest::newRow("three bytes: the odd byte is dropped") << 3 << QList<int>{1};
        QTest::newRow("exactly one buffer") << 8192 << QList<int>{4096};
        QTest::newRow("one frame more") << 8194 << QList<int>{4096, 1};
        QTest::newRow("three and a bit") << 3 * 8192 + 100 << QList<int>{4096, 4096, 4096, 50};
    }

    void pcmBecomesBuffersOf4096Frames() {
        QFETCH(int, bytes);
        QFETCH(QList<int>, frames);
        // One frame more than needed is made and then cut, so that odd sizes really end in half a
        // frame: for 3 bytes, ramp(2) gives 4 bytes and left(3) leaves one frame and a stray byte.
        const QByteArray pcm = ramp(bytes / 2 + 1).left(bytes);
        const std::vector<Pcm16Buffer> buffers = OfflineSpeech::buffersFromPcm16(pcm, 16000);
        QCOMPARE(int(buffers.size()), frames.size());
        // Counts frames across all buffers and is not reset for each one, so a gap or an overlap
        // at a buffer border fails too.
        int at = 0;
        for (size_t b = 0; b < buffers.size(); ++b) {
            QCOMPARE(int(buffers[b].samples.size()), frames[qsizetype(b)]);
            QCOMPARE(buffers[b].sampleRate, 16000);
            for (size_t i = 0; i < buffers[b].samples.size(); ++i, ++at)
                QCOMPARE(buffers[b].samples[i], qint16(at * 3));
        }
    }

    // The samples reach the engine as recorded: no scaling, low byte first.
    void pcmSamplesKeepTheirValues() {
        // Both ends of the 16-bit range would expose scaling or clipping, and 0x1234 would come
        // back as 0x3412 if the bytes were swapped.
        const auto buffers =
            OfflineSpeech::buffersFromPcm16(pcmOf({-32768, 32767, 1, -1, 0x1234}), 16000);
        QCOMPARE(buffers.size(), size_t(1));
        QCOMPARE(buffers[0].samples, (std::vector<qint16>{-32768, 32767, 1, -1, 0x1234}));
    }

    // A locale has to be both installed and supported to be chosen. The current one is tried
    // first, then the fixed candidates, then whatever else qualifies.
    void localeChoice_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("supported");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("chosen");  // empty: none
        // The current locale is written with an underscore here and still matches the installed
        // "fr-FR".
        QTest::newRow("the user's own first")
            << true << QStringList{"en-US", "fr-FR"} << QStringList{"en-US", "fr-FR"} << "fr_FR"
            << "fr-FR";
        QTest::newRow("candidate order, not installed order")
            << true << QStringList{"en-US", "zh-CN"} << QStringList{"en-US", "zh-CN"} << "de-DE"
            << "zh-CN";
        QTest::newRow("supported but not installed is skipped")
            << true << QStringList{"en-US"} << QStringList{"en-US", "zh-CN"} << "zh-CN"
            << "en-US";
        // "ja-JP" comes first in the installed list but is not supported, so the choice moves on
        // to "fr-FR".
        QTest::newRow("any other installed locale")
            << true << QStringList{"ja-JP", "fr-FR"} << QStringList{"fr-FR"} << "de-DE"
            << "fr-FR";
        // Each list has an entry, but no locale is in both.
        QTest::newRow("nothing usable")
            << true << QStringList{"ja-JP"} << QStringList{"en-US"} << "en-US"
            << "";
        QTest::newRow("engine unavailable")
            << false << QStringList{"en-US"} << QStringList{"en-US"} << "en-US"
            << "";
    }

    void localeChoice() {
        QFETCH(bool, available);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, supported);
        QFETCH(QString, current);
        QFETCH(QString, chosen);
        engine_->setAvailable(available);
        engine_->setInstalledLocales(installed);
        engine_->setSupportedLocales(supported);
        QCOMPARE(OnDeviceSpeechSession::pickInstalledLocale(*engine_, current).value_or(QString()),
                 chosen);
    }

    // "A" is final and stays. "B" is volatile, so it is shown behind it as "AB" and then dropped
    // when the final " C " arrives. The joined "A C " loses its outer space in the partial and in
    // the outcome, while the space inside is kept.
    void finalsAccumulateAndVolatileTextIsReplaced() {
        engine_->setScript({{"A", true}, {"B", false}, {" C ", true}});
        OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
        Run run;
        transcribe(&session, OfflineSpeech::buffersFromPcm16(ramp(9000), 16000), &run);
        scheduler_.runUntilIdle();
        QVERIFY(run.outcome);
        QCOMPARE(run.outcome->value_or("<error>"), QStringLiteral("A C"));
        QCOMPARE(run.partials, (QStringList{"A", "AB", "A C"}));
        QVERIFY(engine_->received().finished);
    }

    void sixteenKilohertzEnginesGetTheBuffersUnchanged() {
        OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
        Run run;
        // 9000 frames give buffers of 4096, 4096 and 808. They are compared one by one, so joining
        // or splitting them differently would fail even with the same samples.
        const auto buffers = OfflineSpeech::buffersFromPcm16(ramp(9000), 16000);
        transcribe(&session, buffers, &run);
        scheduler_.runUntilIdle();
        const auto received = engine_->received();
        QCOMPARE(received.sampleRate, 16000);
        QCOMPARE(received.buffers.size(), buffers.size());
        for (size_t b = 0; b < buffers.size(); ++b)
            QVERIFY(received.buffers[b] == buffers[b].samples);
    }

    void enginesAtAnotherRateGetConvertedAudio() {
        engine_->setPreferredSampleRate(8000);
        OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
        Run run;
        transcribe(&session, OfflineSpeech::buffersFromPcm16(ramp(16000), 16000), &run);
        scheduler_.runUntilIdle();
        QVERIFY(run.outcome && *run.outcome);
        const auto received = engine_->received();
        QCOMPARE(received.sampleRate, 8000);
        // One second of audio, 16000 frames, should come out as 8000 at half the rate. Only the
        // sum is checked, because the size of the converted buffers is not fixed here. Up to 16
        // frames may be missing, but none may be added.
        size_t frames = 0;
        for (const std::vector<qint16>& b : received.buffers) frames += b.size();
        QVERIFY2(frames <= 8000 && frames >= 8000 - 16, qPrintable(QString::number(frames)));
    }

    // Resampling goes through float and back: the level of the audio survives the round trip.
    void resampledAudioKeepsItsLevel() {
        engine_->setPreferredSampleRate(8000);
        OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
        Run run;
        QByteArray steady;
        for (int i = 0; i < 8000; ++i) steady += pcmOf({-12000});
        transcribe(&session, OfflineSpeech::buffersFromPcm16(steady, 16000), &run);
        scheduler_.runUntilIdle();
        QVERIFY(run.outcome && *run.outcome);
        std::vector<qint16> out;
        for (const std::vector<qint16>& b : engine_->received().buffers)
            out.insert(out.end(), b.begin(), b.end());
        // Halving the rate leaves about 4000 of the 8000 frames. This check must come before the
        // loop: its bound subtracts 1000 from an unsigned size, which would wrap to a huge number
        // for a very short result.
        QVERIFY(out.size() > 3000);
        // Past the filter's start-up, a steady level comes out as it went in.
        for (size_t i = 1000; i < out.size() - 1000; ++i) {
            // The tolerance is 0.1 percent of the level, so values from -12012 to -11988 pass.
            if (std::abs(out[i] + 12000) > 12)
                QFAIL(qPrintable(QStringLiteral("sample %1 is %2").arg(i).arg(out[i])));
        }
    }

    // The script has a final text ready, so the empty buffers and partials show that the cancel
    // stopped the run before any audio reached the engine, not merely that the answer was thrown
    // away.
    void cancelBeforeTheStopWaitGivesNoResult() {
        engine_->setScript({{"secret words", true}});
        OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
        Run run;
        transcribe(&session, OfflineSpeech::buffersFromPcm16(ramp(9000), 16000), &run);
        session.requestCancel();  // while the model loads
        scheduler_.runUntilIdle();
        QVERIFY(failedWith<TaskCancelled>(run.outcome));
        QVERIFY(engine_->received().buffers.empty());
        QVERIFY(run.partials.isEmpty());
    }

    // Two sessions share one engine, since the script has to serve both halves. The first must be
    // refused before the engine is even prepared. The second starts with the switch off and must
    // be refused by a later check.
    void secureInputBlocksAtTheStartAndAtTheEnd() {
        engine_->setScript({{"typed password", true}});
        secure_.setEnabled(true);
        {
            OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
            Run run;
            transcribe(&session, OfflineSpeech::buffersFromPcm16(ramp(9000), 16000), &run);
            scheduler_.runUntilIdle();
            QVERIFY(failedWith<BlockedBySecureInput>(run.outcome));
            QCOMPARE(engine_->received().prepares, 0);
        }
        secure_.setEnabled(false);
        // Switched on while the engine works: the finished text is not answered.
        engine_->setOnAccept([this] { secure_.setEnabled(true); });
        OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
        Run run;
        transcribe(&session, OfflineSpeech::buffersFromPcm16(ramp(9000), 16000), &run);
        scheduler_.runUntilIdle();
        // Shows that the engine did its work, so the refusal below comes from the check at the end
        // and not from the one at the start.
        QVERIFY(engine_->received().finished);
        QVERIFY(failedWith<BlockedBySecureInput>(run.outcome));
    }

    // The session must hand on the engine's own error with its message intact, not wrap it or turn
    // it into another kind.
    void engineErrorsPassUnchanged() {
        engine_->failPrepare(OrvelError::stt(QStringLiteral("本机识别模型无法载入")));
        OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
        Run run;
        transcribe(&session, OfflineSpeech::buffersFromPcm16(ramp(9000), 16000), &run);
        scheduler_.runUntilIdle();
        QVERIFY(failedWith<OrvelError>(run.outcome));
        QCOMPARE(std::get<OrvelError>(run.outcome->error()).message,
                 QStringLiteral("本机识别模型无法载入"));
    }

    // The session is destroyed before the scheduler runs, so the pending work must keep alive
    // whatever it needs from it. The Run is declared outside the block because the result is still
    // written to it afterwards.
    void sessionMayBeDroppedWhileItRuns() {
        engine_->setScript({{"still here", true}});
        Run run;
        {
            OnDeviceSpeechSession session("en-US", *engine_, secure_, scheduler_);
            transcribe(&session, OfflineSpeech::buffersFromPcm16(ramp(9000), 16000), &run);
        }
        scheduler_.runUntilIdle();
        QVERIFY(run.outcome);
        QCOMPARE(run.outcome->value_or("<error>"), QStringLiteral("still here"));
    }
};

QTEST_GUILESS_MAIN(TestOnDeviceSpeechSession)
#include "TestOnDeviceSpeechSession.moc"
