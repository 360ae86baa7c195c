#include "MicCapture.h"

#include <vector>

#include "audio/AudioResampler.h"
#include "audio/PcmConversion.h"
#include "audio/PcmFormat.h"

namespace orvel {
namespace {

bool isTargetFormat(const MicrophoneFormat& f) {
    return f.sampleRate == PcmFormat::kSampleRate && f.channelCount == PcmFormat::kChannelCount &&
           f.sample == MicrophoneFormat::Sample::int16;
}

}  // namespace

MicCapture::MicCapture(Microphone& microphone) : microphone_(microphone) {}

MicCapture::~MicCapture() {
    stopEngine();
}

tl::expected<void, OrvelError> MicCapture::start(const std::optional<QString>& deviceUid) {
    if (microphone_.isRunning()) return {};
    stopEngine();
    const auto started =
        microphone_.start(deviceUid.value_or(QString()),
                          [this](const MicrophoneFormat& format, const QByteArray& bytes) {
                              handleBlock(format, bytes);
                          });
    if (!started) {
        // Without an input device there is nothing to grant: this is Linux's missing
        // microphone permission.
        if (started.error().kind == MicrophoneError::Kind::noInputDevice)
            return tl::make_unexpected(
                OrvelError::permission(QStringLiteral("系统设置里打开麦克风权限")));
        return tl::make_unexpected(OrvelError::audio(started.error().description));
    }
    if (started->sampleRate <= 0 || started->channelCount <= 0) {
        stopEngine();
        return tl::make_unexpected(OrvelError::audio(QStringLiteral("无法创建 16kHz 音频格式")));
    }
    return {};
}

void MicCapture::stopEngine() {
    microphone_.stop();
    // The capture thread is done with these now.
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

void MicCapture::handleBlock(const MicrophoneFormat& format, const QByteArray& bytes) {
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
