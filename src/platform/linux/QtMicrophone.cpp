#include "QtMicrophone.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include "audio/PcmFormat.h"
#include "support/Log.h"

namespace orvel {
namespace {

// About 100 ms per block: few wake-ups, and still 10 level-meter updates a second.
constexpr qint64 kBlockMicroseconds = 100'000;
// At most this much is handed on per wake-up: a source that delivers faster than real time
// (a server catching up) never keeps the capture thread from its next stop for longer than
// the handing on of one such read. What is left is read at the next wake-up.
constexpr qint64 kMostPerReadMicroseconds = 1'000'000;

QAudioDevice pickInput(const QString& deviceUid) {
    if (!deviceUid.isEmpty()) {
        const QByteArray id = deviceUid.toUtf8();
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (device.id() == id) return device;
        }
    }
    // isDefault() is unreliable on PulseAudio; ask for the default itself.
    return QMediaDevices::defaultAudioInput();
}

std::optional<QAudioFormat> chooseFormat(const QAudioDevice& device) {
    QAudioFormat wanted;
    wanted.setSampleRate(PcmFormat::kSampleRate);
    wanted.setChannelCount(PcmFormat::kChannelCount);
    wanted.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(wanted)) return wanted;
    QAudioFormat preferred = device.preferredFormat();
    for (QAudioFormat::SampleFormat sample : {QAudioFormat::Float, QAudioFormat::Int16}) {
        preferred.setSampleFormat(sample);
        if (device.isFormatSupported(preferred)) return preferred;
    }
    return std::nullopt;
}

QString describe(QAudio::Error error) {
    switch (error) {
        case QAudio::OpenError:
            return QStringLiteral("麦克风打不开");
        case QAudio::IOError:
            return QStringLiteral("读取麦克风时出错");
        case QAudio::UnderrunError:
        case QAudio::FatalError:
        case QAudio::NoError:
            break;
    }
    return QStringLiteral("音频系统出错");
}

}  // namespace

QtMicrophone::QtMicrophone() : context_(new QObject) {
    thread_.setObjectName(QStringLiteral("orvel-microphone"));
    context_->moveToThread(&thread_);
}

QtMicrophone::~QtMicrophone() {
    stop();
    thread_.quit();
    thread_.wait();
    delete context_;
}

tl::expected<MicrophoneFormat, MicrophoneError> QtMicrophone::start(const QString& deviceUid,
                                                                    Sink sink) {
    stop();
    // The capture thread starts with the first recording: an idle application keeps no
    // thread, stack or allocator arena for a microphone it has not used.
    if (!thread_.isRunning()) thread_.start();
    tl::expected<MicrophoneFormat, MicrophoneError> result;
    QMetaObject::invokeMethod(
        context_, [&] { result = openOnCaptureThread(deviceUid, std::move(sink)); },
        Qt::BlockingQueuedConnection);
    return result;
}

void QtMicrophone::stop() {
    if (!thread_.isRunning()) return;  // never started: nothing is open
    QMetaObject::invokeMethod(
        context_, [this] { closeOnCaptureThread(); }, Qt::BlockingQueuedConnection);
}

bool QtMicrophone::isRunning() const {
    return running_.load();
}

tl::expected<MicrophoneFormat, MicrophoneError> QtMicrophone::openOnCaptureThread(
    const QString& deviceUid, Sink sink) {
    const QAudioDevice device = pickInput(deviceUid);
    if (device.isNull()) {
        return tl::make_unexpected(MicrophoneError{MicrophoneError::Kind::noInputDevice,
                                                   QStringLiteral("没有可用的麦克风")});
    }
    const std::optional<QAudioFormat> format = chooseFormat(device);
    if (!format) {
        return tl::make_unexpected(MicrophoneError{MicrophoneError::Kind::openFailed,
                                                   QStringLiteral("麦克风不支持可用的录音格式")});
    }
    const MicrophoneFormat delivered{format->sampleRate(), format->channelCount(),
                                     format->sampleFormat() == QAudioFormat::Float
                                         ? MicrophoneFormat::Sample::float32
                                         : MicrophoneFormat::Sample::int16};

    auto source = std::make_unique<QAudioSource>(device, *format);
    source->setBufferSize(format->bytesForDuration(kBlockMicroseconds));
    QIODevice* io = source->start();
    if (!io || source->error() != QAudio::NoError) {
        const QAudio::Error error = source->error();
        source->stop();
        logEvent("microphone open failed error=%d", int(error));
        return tl::make_unexpected(
            MicrophoneError{MicrophoneError::Kind::openFailed, describe(error)});
    }
    const qint64 most = format->bytesForDuration(kMostPerReadMicroseconds);
    QObject::connect(io, &QIODevice::readyRead, context_, [io, delivered, sink, most] {
        const QByteArray bytes = io->read(most);
        if (!bytes.isEmpty()) sink(delivered, bytes);
    });
    QAudioSource* raw = source.get();
    QObject::connect(raw, &QAudioSource::stateChanged, context_, [this, raw](QAudio::State state) {
        if (state == QAudio::StoppedState && raw->error() != QAudio::NoError) {
            logEvent("microphone stopped error=%d", int(raw->error()));
            running_.store(false);
        }
    });
    source_ = std::move(source);
    running_.store(true);
    return delivered;
}

void QtMicrophone::closeOnCaptureThread() {
    if (source_) {
        source_->disconnect(context_);
        source_->stop();
        source_.reset();
    }
    running_.store(false);
}

}  // namespace orvel
