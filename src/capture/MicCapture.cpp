#include "MicCapture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <vector>

#include "audio/AudioResampler.h"
#include "audio/PcmConversion.h"
#include "audio/PcmFormat.h"
#include "support/Log.h"

namespace orvel {

using MicStartResult = tl::expected<void, OrvelError>;

// Shared by the capture, its opener thread and the wait for it, which may outlive the capture.
struct MicCapture::Opening {
    std::mutex mutex;
    std::condition_variable changed;
    quint64 attempt = 0;                   // the latest start
    bool busy = false;                     // the opener is inside the microphone's start
    bool givenUp = false;                  // the latest start was stopped, or its bound passed
    std::optional<MicStartResult> result;  // of the latest start, once it opened or failed
    std::atomic<quint64> live{0};          // the start whose blocks are wanted; 0 for none
};

namespace {

bool isTargetFormat(const MicrophoneFormat& f) {
    return f.sampleRate == PcmFormat::kSampleRate && f.channelCount == PcmFormat::kChannelCount &&
           f.sample == MicrophoneFormat::Sample::int16;
}

QCoro::Task<MicStartResult> micStartDecided(MicStartResult result) {
    co_return result;
}

// The opener's outcome as the caller reads it; the device is closed again when it will not do.
MicStartResult micOpenOutcome(Microphone& microphone,
                              const tl::expected<MicrophoneFormat, MicrophoneError>& started) {
    if (!started) {
        // Without an input device there is nothing to grant: this is Linux's missing
        // microphone permission.
        if (started.error().kind == MicrophoneError::Kind::noInputDevice)
            return tl::make_unexpected(
                OrvelError::permission(QStringLiteral("系统设置里打开麦克风权限")));
        return tl::make_unexpected(OrvelError::audio(started.error().description));
    }
    if (started->sampleRate <= 0 || started->channelCount <= 0) {
        microphone.stop();
        return tl::make_unexpected(OrvelError::audio(QStringLiteral("无法创建 16kHz 音频格式")));
    }
    return {};
}

}  // namespace

QString MicCapture::notAnsweringMessage() {
    return QStringLiteral("麦克风没有响应：音频服务卡住了，请稍后再试");
}

MicCapture::MicCapture(Microphone& microphone, Scheduler& scheduler, Duration startBound)
    : microphone_(microphone),
      scheduler_(scheduler),
      startBound_(startBound),
      opening_(std::make_shared<Opening>()) {}

MicCapture::~MicCapture() {
    {
        std::lock_guard lock(opening_->mutex);
        opening_->live = 0;
        if (opening_->busy) opening_->givenUp = true;
        opening_->changed.notify_all();
    }
    // The opener closes what it opens for a start given up; the device must not outlive us.
    if (opener_.joinable()) opener_.join();
    microphone_.stop();
}

QCoro::Task<MicStartResult> MicCapture::start(std::optional<QString> deviceUid) {
    {
        std::lock_guard lock(opening_->mutex);
        if (opening_->busy) {
            logEvent("microphone start refused: an earlier opening is still waiting");
            return micStartDecided(tl::make_unexpected(OrvelError::audio(notAnsweringMessage())));
        }
    }
    if (microphone_.isRunning()) return micStartDecided({});
    stopEngine();
    if (opener_.joinable()) opener_.join();  // it has ended: it was not busy
    resetConverter();

    const quint64 attempt = ++attempts_;
    {
        std::lock_guard lock(opening_->mutex);
        opening_->attempt = attempt;
        opening_->busy = true;
        opening_->givenUp = false;
        opening_->result.reset();
        opening_->live = attempt;
    }
    Microphone::Sink sink = [this, attempt](const MicrophoneFormat& format,
                                            const QByteArray& bytes) {
        handleBlock(attempt, format, bytes);
    };
    opener_ = std::thread([microphone = &microphone_, opening = opening_,
                           uid = deviceUid.value_or(QString()), sink = std::move(sink)]() mutable {
        const auto started = microphone->start(uid, std::move(sink));
        MicStartResult outcome = micOpenOutcome(*microphone, started);
        std::unique_lock lock(opening->mutex);
        if (!opening->givenUp) {
            opening->result = std::move(outcome);
            opening->busy = false;
            opening->changed.notify_all();
            return;
        }
        // Nobody waits for this device any more: close it before the next start may begin.
        lock.unlock();
        if (outcome) {
            logEvent("microphone opened after its start was given up: closed");
            microphone->stop();
        }
        lock.lock();
        opening->busy = false;
        opening->changed.notify_all();
    });
    return awaitOpening(opening_, &scheduler_, attempt, startBound_);
}

QCoro::Task<MicStartResult> MicCapture::awaitOpening(std::shared_ptr<Opening> opening,
                                                     Scheduler* scheduler, quint64 attempt,
                                                     Duration bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Waits off the main thread, never past the bound, whatever the opener does.
    std::function<MicStartResult()> wait = [opening, attempt, deadline, bound]() -> MicStartResult {
        std::unique_lock lock(opening->mutex);
        opening->changed.wait_until(lock, deadline, [&] {
            return opening->attempt != attempt || opening->givenUp || opening->result;
        });
        // Stopped while it opened: nothing to report, the recording simply holds nothing.
        if (opening->attempt != attempt || opening->givenUp) return {};
        if (opening->result) return *opening->result;
        opening->givenUp = true;
        opening->live = 0;
        logEvent("microphone start gave up after %lld ms: the audio server did not answer",
                 qlonglong(bound.count()));
        return tl::make_unexpected(OrvelError::audio(notAnsweringMessage()));
    };
    auto waiting = scheduler->offMain<MicStartResult>(std::move(wait));
    co_return co_await std::move(waiting);
}

void MicCapture::stopEngine() {
    {
        std::lock_guard lock(opening_->mutex);
        opening_->live = 0;
        if (opening_->busy) {
            // Never waits on an opening: the opener closes the device once it opens.
            opening_->givenUp = true;
            opening_->changed.notify_all();
            return;
        }
    }
    microphone_.stop();
    // The capture thread is done with these now.
    resetConverter();
}

void MicCapture::resetConverter() {
    converter_.reset();
    converterFormat_.reset();
    partialFrame_.clear();
}

bool MicCapture::isRunning() const {
    return microphone_.isRunning();
}

void MicCapture::setOnPcm16(PcmCallback callback) {
    std::lock_guard lock(lock_);
    onPcm16_ = std::move(callback);
}

void MicCapture::handleBlock(quint64 attempt, const MicrophoneFormat& format,
                             const QByteArray& bytes) {
    // Blocks of a start that was stopped or given up are nobody's.
    if (opening_->live.load() != attempt) return;
    const int frameBytes = format.bytesPerFrame();
    if (frameBytes <= 0 || format.sampleRate <= 0) return;
    QByteArray data = partialFrame_.isEmpty() ? bytes : partialFrame_ + bytes;
    const qsizetype whole = data.size() / frameBytes * frameBytes;
    partialFrame_ = data.mid(whole);
    const quint32 frames = quint32(whole / frameBytes);
    if (frames == 0) return;

    if (isTargetFormat(format)) {
        PcmCallback callback;
        {
            std::lock_guard lock(lock_);
            callback = onPcm16_;
        }
        data.truncate(whole);
        if (callback) callback(data);
        return;
    }

    if (!converter_ || converterFormat_ != format) {
        converter_ = std::make_unique<AudioResampler>(format.sampleRate, PcmFormat::kSampleRate);
        converterFormat_ = format;
    }
    const std::vector<float> mono = PcmConversion::mixToMono(format, data.constData(), frames);
    const quint32 capacity =
        AudioResampler::outputCapacity(PcmFormat::kSampleRate, format.sampleRate, frames);
    std::optional<AudioBuffer> out =
        AudioBuffer::create({double(PcmFormat::kSampleRate), 1}, capacity);
    if (!out) return;
    const quint32 produced =
        converter_->process(mono.data(), frames, out->channelData(0), capacity);
    if (produced == 0) return;
    out->setFrameLength(produced);

    PcmCallback callback;
    {
        std::lock_guard lock(lock_);
        callback = onPcm16_;
    }
    if (callback) callback(PcmConversion::int16Data(*out));
}

}  // namespace orvel
