/*
 * Plays a WAV file's samples from memory through an audio sink. open() checks the file and keeps
 * its samples, play() feeds them from a given position through a buffer, and the sink's state
 * changes reveal the end. A playback that ends by itself or fails after starting calls the
 * finished callback; one ended by stop() does not.
 */
#include "QtAudioPlayer.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>

#include <utility>

#include "audio/PcmFormat.h"
#include "audio/Wav.h"

namespace orvel {

QtAudioPlayer::QtAudioPlayer() = default;

// The sink is deleted later by the event loop, so it must stop reading buffer_ and lose its
// connection to this object first.
QtAudioPlayer::~QtAudioPlayer() {
    stop();
}

std::optional<double> QtAudioPlayer::open(const QString& path) {
    stop();
    // Dropped before the new file is checked: after a failed open(), play() returns false instead
    // of playing the previous recording.
    pcm_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (Wav::problem(bytes)) return std::nullopt;
    std::optional<QByteArray> pcm = Wav::pcmOf(bytes);
    if (!pcm) return std::nullopt;
    pcm_ = std::move(*pcm);
    return Wav::durationSeconds(bytes.size());
}

bool QtAudioPlayer::play(double from, std::function<void()> finished) {
    stop();
    if (pcm_.isEmpty()) return false;
    // Whole samples from the start position on.
    const qsizetype offset = std::clamp<qsizetype>(
        qsizetype(std::max(from, 0.0) * PcmFormat::kSampleRate) * 2, 0, pcm_.size());
    // The position is cut to a whole sample before it is doubled into bytes: 100.7 samples become
    // sample 100, byte 200, never the middle of a 16-bit sample. A start past the end leaves the
    // buffer empty.
    buffer_.setData(pcm_.mid(offset));
    if (!buffer_.open(QIODevice::ReadOnly)) return false;

    QAudioFormat format;
    format.setSampleRate(PcmFormat::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    sink_ = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    QObject::connect(sink_.get(), &QAudioSink::stateChanged, sink_.get(),
                     [this](QAudio::State) { onStateChanged(); });
    finished_ = std::move(finished);
    sink_->start(&buffer_);
    if (sink_->error() != QAudio::NoError) {
        stop();
        return false;
    }
    return true;
}

void QtAudioPlayer::onStateChanged() {
    if (!sink_) return;
    // Idle with every byte handed over is the end; an error ends it too, once.
    const bool drained = sink_->state() == QAudio::IdleState && buffer_.atEnd();
    const bool failed = sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError;
    if (!drained && !failed) return;
    // Taken out before the call, so a callback that starts play() again can store its own without
    // this one clearing it.
    auto done = std::exchange(finished_, nullptr);
    // The sink is the sender: it goes after this call returns.
    QAudioSink* sink = sink_.release();
    QObject::disconnect(sink, nullptr, nullptr, nullptr);
    sink->stop();
    sink->deleteLater();
    buffer_.close();
    if (done) done();
}

void QtAudioPlayer::stop() {
    finished_ = nullptr;
    if (sink_) {
        // No state change of a stopped player reaches onStateChanged().
        QObject::disconnect(sink_.get(), nullptr, nullptr, nullptr);
        QAudioSink* sink = sink_.release();
        sink->stop();
        sink->deleteLater();
    }
    // QBuffer ignores setData() while open, so play() depends on this close before it loads new
    // samples.
    buffer_.close();
}

}  // namespace orvel
