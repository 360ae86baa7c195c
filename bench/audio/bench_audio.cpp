// Audio figures, as medians of several runs:
//  - capture_cpu_pct: CPU time of the whole process (Qt Multimedia, PulseAudio client thread,
//    MicCapture, a fan-out) per second of recording from the test desktop's fake microphone,
//    fed at real-time speed, as a percentage of one core;
//  - convert_48k_stereo_cpu_pct: the same for our own mixing and resampling alone, for a
//    device that gives 48 kHz stereo float;
//  - ondevice_model_load_ms and ondevice_rtf: pocketsphinx on goforward.raw (2.79 s), the
//    recognition time over the audio's duration with the model already loaded.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <QCoroTask>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/MicFanout.h"
#include "audio/PcmFormat.h"
#include "capture/MicCapture.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/linux/PocketsphinxRecognizer.h"
#include "platform/linux/QtMicrophone.h"
#include "platform/linux/QtScheduler.h"
#include "stt/OfflineSpeech.h"
#include "stt/OnDeviceSpeechSession.h"

using namespace orvel;

namespace {

constexpr int kRuns = 5;
constexpr int kCaptureSeconds = 10;
constexpr orvel::Duration kStartBound{3000};
const char* kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void report(const char* name, double value, const char* unit) {
    std::printf("BENCH %s %.3g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Speech-like 16 kHz mono PCM: a wandering tone with some noise.
QByteArray testSpeech(int seconds) {
    QByteArray out(seconds * 32000, Qt::Uninitialized);
    unsigned noise = 12345;
    for (int i = 0; i < seconds * 16000; ++i) {
        noise = noise * 1103515245 + 12345;
        const double t = i / 16000.0;
        const double v = 6000 * std::sin(2 * std::numbers::pi * (200 + 80 * std::sin(t)) * t) +
                         double(int(noise >> 16) % 600 - 300);
        qToLittleEndian<qint16>(qint16(v), out.data() + 2 * i);
    }
    return out;
}

// Feeds the FIFO at real-time speed, 100 ms at a time, from a thread that mostly sleeps.
void feedRealTime(const QByteArray& fifo, const QByteArray& pcm, std::atomic<bool>* stop) {
    const int fd = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const auto start = std::chrono::steady_clock::now();
    for (qsizetype at = 0, n = 0; at < pcm.size() && !stop->load(); at += 3200, ++n) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * n));
        const QByteArray piece = pcm.mid(at, 3200);
        if (::write(fd, piece.constData(), size_t(piece.size())) < 0) break;
    }
    ::close(fd);
}

// One recording: the CPU the process used per second of wall time, minus the feeder's own.
std::optional<double> captureCpuPercent(const QByteArray& fifo) {
    QtMicrophone microphone;
    QtScheduler scheduler;
    MicCapture capture(microphone, scheduler, kStartBound);
    MicFanout fanout;
    std::atomic<qint64> bytes{0};
    fanout.setOnPulse([&bytes](const QByteArray& c) { bytes += c.size(); });
    capture.setOnPcm16([&fanout](const QByteArray& c) { fanout.ingestPcm(c); });
    if (!QCoro::waitFor(capture.start(std::nullopt))) return std::nullopt;
    QThread::msleep(300);  // let the stream settle before measuring

    std::atomic<bool> stop{false};
    double feederCpu = 0;
    const QByteArray pcm = testSpeech(kCaptureSeconds);
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    std::thread feeder([&] {
        feedRealTime(fifo, pcm, &stop);
        feederCpu = threadCpuSeconds();
    });
    // The main thread runs its event loop meanwhile, as the application's would.
    QEventLoop loop;
    QTimer::singleShot(kCaptureSeconds * 1000 + 200, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    feeder.join();
    const double cpu = processCpuSeconds() - cpu0 - feederCpu;
    const double seconds = wall.elapsed() / 1000.0;
    capture.stopEngine();
    capture.setOnPcm16({});
    if (bytes.load() < kCaptureSeconds * 32000 * 9 / 10) {
        std::fprintf(stderr, "capture got only %lld bytes\n", qint64(bytes.load()));
        return std::nullopt;
    }
    return 100.0 * cpu / seconds;
}

// Our conversion alone: 60 s of 48 kHz stereo float through MicCapture, as fast as it goes.
double convertCpuPercent() {
    constexpr int seconds = 60;
    QByteArray audio(qsizetype(seconds) * 48000 * 8, Qt::Uninitialized);
    for (int i = 0; i < seconds * 48000; ++i) {
        const float v = float(0.3 * std::sin(2 * std::numbers::pi * 300 * i / 48000.0));
        qToLittleEndian<float>(v, audio.data() + 8 * qsizetype(i));
        qToLittleEndian<float>(v, audio.data() + 8 * qsizetype(i) + 4);
    }
    FakeMicrophone microphone;
    microphone.play({48000, 2, MicrophoneFormat::Sample::float32}, audio);
    microphone.setChunkBytes(1024 * 8);
    QtScheduler scheduler;
    MicCapture capture(microphone, scheduler, kStartBound);
    capture.setOnPcm16([](const QByteArray&) {});
    const double cpu0 = processCpuSeconds();
    if (!QCoro::waitFor(capture.start(std::nullopt))) return -1;
    microphone.waitUntilPlayed(120000);
    const double cpu = processCpuSeconds() - cpu0;
    capture.stopEngine();
    return 100.0 * cpu / seconds;
}

QCoro::Task<void> recognise(OnDeviceSpeechSession* session, std::vector<Pcm16Buffer> buffers,
                            QString* text, QEventLoop* loop) {
    const OnDeviceSpeechSession::Outcome outcome =
        co_await session->transcribeRecorded(std::move(buffers), {});
    *text = outcome ? *outcome : QStringLiteral("<failed>");
    loop->quit();
}

double recogniseOnceMs(OnDeviceRecognizer& engine, Scheduler& scheduler, const QByteArray& pcm,
                       QString* text) {
    FakeSecureInput secure;
    OnDeviceSpeechSession session(QStringLiteral("en-US"), engine, secure, scheduler);
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    recognise(&session, OfflineSpeech::buffersFromPcm16(pcm, PcmFormat::kSampleRate), text, &loop);
    loop.exec();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    const QByteArray fifo = qgetenv("ORVEL_TEST_MIC_FIFO");
    if (fifo.isEmpty()) {
        std::fprintf(stderr, "no test desktop (ORVEL_TEST_MIC_FIFO): capture_cpu_pct skipped\n");
    } else {
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) {
            if (const std::optional<double> pct = captureCpuPercent(fifo)) runs.push_back(*pct);
        }
        if (runs.empty()) {
            std::fprintf(stderr, "capture failed\n");
            return 1;
        }
        report("capture_cpu_pct", median(runs), "%");
    }

    std::vector<double> convert;
    for (int i = 0; i < kRuns; ++i) convert.push_back(convertCpuPercent());
    report("convert_48k_stereo_cpu_pct", median(convert), "%");

    QFile raw(QString::fromLatin1(kGoForward));
    if (!raw.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s is missing (pocketsphinx-testdata)\n", kGoForward);
        return 1;
    }
    const QByteArray speech = raw.readAll();
    const double audioMs = speech.size() / 32.0;
    PocketsphinxRecognizer engine;
    QtScheduler scheduler;
    QString text;
    const double firstMs = recogniseOnceMs(engine, scheduler, speech, &text);
    if (text != QLatin1String("go forward ten meters")) {
        std::fprintf(stderr, "recognised \"%s\"\n", qPrintable(text));
        return 1;
    }
    std::vector<double> decode;
    for (int i = 0; i < kRuns; ++i)
        decode.push_back(recogniseOnceMs(engine, scheduler, speech, &text));
    report("ondevice_model_load_ms", firstMs - median(decode), "ms");
    report("ondevice_recognition_ms", median(decode), "ms");
    report("ondevice_rtf", median(decode) / audioMs, "x");
    return 0;
}
