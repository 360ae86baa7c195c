#include "MicCapture.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/AudioResampler.h"

namespace orvel {
namespace {

bool isTargetFormat(const MicrophoneFormat& f) {
    return f.sampleRate == MicCapture::kSampleRate && f.channelCount == 1 &&
           f.sample == MicrophoneFormat::Sample::int16;
}

// Interleaved frames to one float channel, averaging the channels.
std::vector<float> mixToMono(const MicrophoneFormat& format, const char* data, quint32 frames) {
    std::vector<float> mono(frames);
    const int channels = format.channelCount;
    const float scale = 1.0f / float(channels);
    for (quint32 i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            const qsizetype index = qsizetype(i) * channels + c;
            if (format.sample == MicrophoneFormat::Sample::int16)
                sum += float(qFromLittleEndian<qint16>(data + 2 * index)) / 32768.0f;
            else
                sum += qFromLittleEndian<float>(data + 4 * index);
        }
        mono[i] = sum * scale;
    }
    return mono;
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
        converter_ = std::make_unique<AudioResampler>(format.sampleRate, kSampleRate);
        converterFormat_ = format;
    }
    const std::vector<float> mono = mixToMono(format, data.constData(), frames);
    const quint32 capacity = outputCapacity(kSampleRate, format.sampleRate, frames);
    std::optional<AudioBuffer> out = AudioBuffer::create({double(kSampleRate), 1}, capacity);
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
    if (callback) callback(int16Data(*out));
}

QByteArray MicCapture::int16Data(const AudioBuffer& buffer) {
    const quint32 n = buffer.frameLength();
    QByteArray out(qsizetype(n) * 2, Qt::Uninitialized);
    const float* in = buffer.channelData(0);
    for (quint32 i = 0; i < n; ++i) {
        const float x = in[i];
        qint16 value = 32767;  // 1.0 and above, and NaN ("not below 1.0")
        if (x < 1.0f) value = qint16(std::lround(double(std::max(x, -1.0f)) * 32767.0));
        qToLittleEndian<qint16>(value, out.data() + 2 * qsizetype(i));
    }
    return out;
}

quint32 MicCapture::outputCapacity(double targetRate, double bufferRate, quint32 frames) {
    return quint32(std::ceil(targetRate / bufferRate * double(frames))) + 32;
}

}  // namespace orvel
