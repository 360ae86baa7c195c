/*
 * Feeds prepared bytes to a sink from a worker thread that start() creates and stop() joins. The
 * worker gets its own format, bytes, chunk size and pacing, so play() and the setters reach only
 * later starts, while speak() adds audio to the running one. One mutex guards the shared state and
 * one condition variable serves every waiter, each with its own predicate. The sink is called with
 * the mutex released.
 */
#include "FakeMicrophone.h"

#include <QFile>
#include <QtEndian>

#include <chrono>
#include <utility>

namespace orvel {
namespace {

constexpr int kDefaultChunkFrames = 1024;

struct WavContent {
    MicrophoneFormat format;
    QByteArray samples;
};

// Walks the RIFF chunks for "fmt " and "data"; only 16-bit integer and 32-bit float PCM.
std::optional<WavContent> parseWav(const QByteArray& file) {
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<MicrophoneFormat> format;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        const qsizetype body = at + 8;
        if (qsizetype(size) > file.size() - body) {
            // A streamed file may carry a placeholder size: take the data up to the end.
            if (id != "data") return std::nullopt;
        }
        // Cuts an oversized data chunk at the end of the file: with the body at 44 in a file of
        // 1044 bytes, at most 1000 are taken.
        const qsizetype length = std::min<qsizetype>(qsizetype(size), file.size() - body);
        if (id == "fmt " && length >= 16) {
            const char* f = file.constData() + body;
            quint16 tag = qFromLittleEndian<quint16>(f);
            const quint16 channels = qFromLittleEndian<quint16>(f + 2);
            const quint32 rate = qFromLittleEndian<quint32>(f + 4);
            const quint16 bits = qFromLittleEndian<quint16>(f + 14);
            // In the extensible form the real format code is the first two bytes of the sub-format
            // at offset 24, hence the need for 26 bytes.
            if (tag == 0xFFFE && length >= 26) tag = qFromLittleEndian<quint16>(f + 24);
            MicrophoneFormat m{int(rate), int(channels), MicrophoneFormat::Sample::int16};
            if (tag == 1 && bits == 16) {
                m.sample = MicrophoneFormat::Sample::int16;
            } else if (tag == 3 && bits == 32) {
                m.sample = MicrophoneFormat::Sample::float32;
            } else {
                return std::nullopt;
            }
            // A rate above 2147483647 turns negative as an int and is refused here along with
            // zero.
            if (m.sampleRate <= 0 || m.channelCount <= 0) return std::nullopt;
            format = m;
        } else if (id == "data") {
            // The samples cannot be interpreted without a format, so "fmt " has to come before
            // "data".
            if (!format) return std::nullopt;
            return WavContent{*format, file.mid(body, length)};
        }
        // A body at 20 with length 5 puts the next header at 26.
        at = body + length + (length & 1);  // chunks are padded to an even size
    }
    return std::nullopt;
}

}  // namespace

FakeMicrophone::FakeMicrophone() = default;

FakeMicrophone::~FakeMicrophone() {
    // Destroying a std::thread that is still joinable would terminate the program.
    stop();
}

void FakeMicrophone::play(MicrophoneFormat format, QByteArray bytes) {
    std::lock_guard lock(mutex_);
    format_ = format;
    bytes_ = std::move(bytes);
}

bool FakeMicrophone::playWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const std::optional<WavContent> wav = parseWav(file.readAll());
    if (!wav) return false;
    play(wav->format, wav->samples);
    return true;
}

void FakeMicrophone::setChunkBytes(int bytes) {
    std::lock_guard lock(mutex_);
    chunkBytes_ = bytes;
}

void FakeMicrophone::setRealTime(bool paced) {
    std::lock_guard lock(mutex_);
    paced_ = paced;
}

void FakeMicrophone::setDevices(QStringList ids) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(ids);
}

void FakeMicrophone::failNextStart(MicrophoneError error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

void FakeMicrophone::holdStarts() {
    std::lock_guard lock(mutex_);
    holdStarts_ = true;
}

void FakeMicrophone::releaseStarts() {
    std::lock_guard lock(mutex_);
    holdStarts_ = false;
    changed_.notify_all();
}

bool FakeMicrophone::waitUntilStartHeld(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return startHeld_; });
}

tl::expected<MicrophoneFormat, MicrophoneError> FakeMicrophone::start(const QString& deviceUid,
                                                                      Sink sink) {
    // Comes before the lock because stop() takes the same mutex, which is not recursive. An
    // earlier recording is ended even when this start then fails.
    stop();
    std::unique_lock lock(mutex_);
    // Set and announced before the wait, so that waitUntilStartHeld() can see it. The wait gives
    // up the mutex, which lets releaseStarts() in; with no hold it returns at once.
    startHeld_ = holdStarts_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holdStarts_; });
    startHeld_ = false;
    if (failure_) {
        const MicrophoneError error = *failure_;
        // Cleared so that one failure hits one start. A failed start leaves starts_ and
        // lastDevice_ as they were.
        failure_.reset();
        return tl::make_unexpected(error);
    }
    if (devices_.isEmpty()) {
        return tl::make_unexpected(
            MicrophoneError{MicrophoneError::Kind::noInputDevice, QStringLiteral("no input")});
    }
    // An id that is not offered falls back to the first device instead of failing.
    lastDevice_ = devices_.contains(deviceUid) ? deviceUid : devices_.constFirst();
    ++starts_;
    running_ = true;
    stopRequested_ = false;
    played_ = false;
    more_.clear();
    // At 2 bytes per frame the default comes to 2048 bytes.
    const int chunk = chunkBytes_ > 0 ? chunkBytes_ : kDefaultChunkFrames * format_.bytesPerFrame();
    // Created under the mutex, which run() takes before its first chunk, so the sink hears nothing
    // until the flags above are set and this method is leaving.
    thread_ =
        std::thread(&FakeMicrophone::run, this, std::move(sink), format_, bytes_, chunk, paced_);
    return format_;
}

void FakeMicrophone::run(Sink sink, MicrophoneFormat format, QByteArray bytes, int chunkBytes,
                         bool paced) {
    using Clock = std::chrono::steady_clock;
    const double bytesPerSecond = double(format.sampleRate) * format.bytesPerFrame();
    const Clock::time_point begin = Clock::now();
    qsizetype at = 0;
    std::unique_lock lock(mutex_);
    while (!stopRequested_ && at < bytes.size()) {
        // The last chunk may be short: 5000 bytes in chunks of 2048 go out as 2048, 2048 and 904.
        const QByteArray chunk = bytes.mid(at, chunkBytes);
        at += chunk.size();
        // The sink may thus be slow or call speak() without blocking the others. It must not call
        // start() or stop(), which join this very thread.
        lock.unlock();
        sink(format, chunk);
        lock.lock();
        if (paced) {
            // Counted from the beginning and not from the previous chunk, so delays do not add up:
            // at 32000 bytes per second, byte 64000 is due after 2 seconds. A stop request ends
            // the wait early.
            const auto due = begin + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(at / bytesPerSecond));
            changed_.wait_until(lock, due, [this] { return stopRequested_; });
        }
    }
    // Stays false when a stop cut the audio short; with no bytes at all it is true at once.
    played_ = at >= bytes.size();
    changed_.notify_all();
    for (;;) {
        changed_.wait(lock, [this] { return stopRequested_ || !more_.isEmpty(); });
        if (stopRequested_) return;
        // Takes all that was spoken so far and delivers it as one piece, neither chunked nor
        // paced.
        const QByteArray next = std::exchange(more_, QByteArray());
        lock.unlock();
        sink(format, next);
        lock.lock();
        // Bytes spoken during the sink call are waiting in more_ and keep this false for another
        // round.
        played_ = more_.isEmpty();
        changed_.notify_all();
    }
}

void FakeMicrophone::speak(QByteArray bytes) {
    std::lock_guard lock(mutex_);
    // Audio spoken while nothing runs is dropped, not kept for the next start.
    if (!running_ || bytes.isEmpty()) return;
    more_ += bytes;
    played_ = false;
    changed_.notify_all();
}

void FakeMicrophone::stop() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) return;
    stopRequested_ = true;
    changed_.notify_all();
    // run() needs the mutex to notice the request and return, so joining with it held would
    // deadlock.
    lock.unlock();
    thread_.join();
    lock.lock();
    running_ = false;
}

bool FakeMicrophone::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int FakeMicrophone::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

QString FakeMicrophone::lastDevice() const {
    std::lock_guard lock(mutex_);
    return lastDevice_;
}

bool FakeMicrophone::waitUntilPlayed(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        // A stop also ends the wait; played_ then tells whether the audio had been delivered
        // before it.
        return played_ || !running_;
    }) && played_;
}

}  // namespace orvel
