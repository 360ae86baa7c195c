#include "AudioArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AtomicFile.h"
#include "audio/PcmFormat.h"
#include "audio/Wav.h"
#include "support/IoError.h"
#include "support/Log.h"

namespace orvel {
namespace {

bool acceptedName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QLatin1String(".."));
}

qint64 unixSeconds() {
    return qint64(Date::now().secondsSince1970);  // truncated toward zero
}

QString randomTag() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

QString newArchiveName() {
    return QString::number(unixSeconds()) + u'-' + randomTag() + QStringLiteral(".wav");
}

bool fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

std::optional<QByteArray> readPcm(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return Wav::pcmOf(bytes);
}

QByteArray describe(const IoError& error) {
    return error.description().toUtf8();
}

bool isFileExists(const IoError& error) {
    for (const IoError* e = &error; e; e = e->underlying.get()) {
        if (e->domain == IoError::Domain::posix && e->code == EEXIST) return true;
    }
    return false;
}

ArchiveSaveFailure classify(const IoError& error) {
    return isDiskFullWrite(error) ? ArchiveSaveFailure::diskFull : ArchiveSaveFailure::writeFailed;
}

// An append checks that the live file ends as the recording does at that place before it adds
// the rest: a file that is not the recording's start is written whole instead.
constexpr qsizetype kOverlapBytes = 4096;

// The WAV header of a file holding that many bytes of PCM.
QByteArray headerFor(qsizetype pcmBytes) {
    QByteArray header = Wav::encode({});
    qToLittleEndian<quint32>(quint32(36 + pcmBytes), header.data() + 4);
    qToLittleEndian<quint32>(quint32(pcmBytes), header.data() + 40);
    return header;
}

// Answers 0 or the errno of the write that failed.
int writeAt(int fd, const char* data, qsizetype size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

// A live file killed between its samples and its header's sizes holds more (or, torn inside
// a write, part of a sample more) than its header says: it is rewritten with every whole
// sample after the header, so that the recovered file is a well-formed recording of all that
// was saved. Any other file is left as it is.
std::optional<IoError> repairLive(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;  // the move reports it
    const QByteArray header = file.read(Wav::kHeaderBytes);
    if (header.size() < Wav::kHeaderBytes || !header.startsWith("RIFF") ||
        std::memcmp(header.constData() + 36, "data", 4) != 0) {
        return std::nullopt;
    }
    const qint64 held = file.size() - Wav::kHeaderBytes;
    const qint64 whole = held - held % PcmFormat::kBytesPerSample;
    if (held == whole && qFromLittleEndian<quint32>(header.constData() + 40) == held &&
        qFromLittleEndian<quint32>(header.constData() + 4) == held + 36) {
        return std::nullopt;
    }
    const QByteArray pcm = file.read(whole);
    if (pcm.size() != whole) return IoError::file(IoError::fileOpenFailed);
    logEvent("live audio header repaired header=%u samples=%lld",
             qFromLittleEndian<quint32>(header.constData() + 40), static_cast<long long>(whole));
    return AtomicFile::write(path, Wav::encode(pcm));
}

}  // namespace

AudioArchive::AudioArchive(QString folder) : folder_(std::move(folder)) {}

QString AudioArchive::pathOf(const QString& name) const {
    return folder_ + u'/' + name;
}

QString AudioArchive::livePath() const {
    return pathOf(liveFileName());
}

// Moves the live file to "<time>-RECOVERED.wav" (or, when a recovery of the same second took
// that name, "<time>-<tag>-RECOVERED.wav"); never over another file. Lock held.
tl::expected<QString, IoError> AudioArchive::moveLiveToRecovered() const {
    if (const std::optional<IoError> error = repairLive(livePath()))
        logEvent("live audio repair failed %s", describe(*error).constData());
    const QString seconds = QString::number(unixSeconds());
    QString name = seconds + QStringLiteral("-RECOVERED.wav");
    std::optional<IoError> error = AtomicFile::moveNoReplace(livePath(), pathOf(name));
    if (error && isFileExists(*error)) {
        name = seconds + u'-' + randomTag() + QStringLiteral("-RECOVERED.wav");
        error = AtomicFile::moveNoReplace(livePath(), pathOf(name));
    }
    if (error) return tl::make_unexpected(*error);
    return name;
}

// Before this dictation writes the live file, a live file of another dictation is moved
// aside, never overwritten: it may be the only copy of that audio. Lock held.
std::optional<IoError> AudioArchive::setAsideForeignLive(std::optional<QString>* setAside) const {
    if (liveOwned_ || !fileExists(livePath())) return std::nullopt;
    const tl::expected<QString, IoError> moved = moveLiveToRecovered();
    if (!moved) return moved.error();
    logEvent("live audio from an earlier dictation kept file=%s", moved->toUtf8().constData());
    if (setAside) *setAside = *moved;
    return std::nullopt;
}

tl::expected<QString, ArchiveSaveFailure> AudioArchive::saveAttempt(const QByteArray& pcm16) {
    if (pcm16.size() <= PcmFormat::kMinimumBytes)
        return tl::make_unexpected(ArchiveSaveFailure::tooShort);
    AtomicFile::makeFolder(folder_);  // a failure shows in the write below
    const QString name = newArchiveName();
    if (const std::optional<IoError> error = AtomicFile::write(pathOf(name), Wav::encode(pcm16))) {
        const ArchiveSaveFailure kind = classify(*error);
        logEvent("audio archive write failed kind=%s %s", caseName(kind),
                 describe(*error).constData());
        return tl::make_unexpected(kind);
    }
    return name;
}

bool AudioArchive::spent(const std::optional<LiveToken>& token) const {
    if (!token || (liveOpen_ && *token == liveToken_)) return false;
    logEvent("live save skipped: the dictation's live file is closed");
    return true;
}

bool AudioArchive::isLiveOpen(LiveToken token) const {
    std::lock_guard lock(liveMutex_);
    return liveOpen_ && token == liveToken_;
}

std::optional<QString> AudioArchive::beginLive(LiveToken* token) {
    std::lock_guard lock(liveMutex_);
    liveOwned_ = false;
    liveOpen_ = true;
    ++liveToken_;
    if (token) *token = liveToken_;
    if (!fileExists(livePath())) return std::nullopt;
    const tl::expected<QString, IoError> moved = moveLiveToRecovered();
    if (!moved) {
        // It stays where it is, as another dictation's audio: this one will not touch it.
        logEvent("live audio set aside failed %s", describe(moved.error()).constData());
        return std::nullopt;
    }
    logEvent("live audio from an earlier dictation kept file=%s", moved->toUtf8().constData());
    return *moved;
}

std::optional<ArchiveSaveFailure> AudioArchive::saveLiveAttempt(const QByteArray& pcm16,
                                                                std::optional<QString>* setAside,
                                                                std::optional<LiveToken> token) {
    std::lock_guard lock(liveMutex_);
    if (spent(token)) return std::nullopt;
    const std::optional<QByteArray> existing =
        liveOwned_ ? readPcm(livePath()) : std::optional<QByteArray>();
    if (existing && existing->size() > pcm16.size() &&
        existing->size() > PcmFormat::kMinimumBytes) {
        logEvent("live keep longer existing=%lld incoming=%lld", qint64(existing->size()),
                 qint64(pcm16.size()));
        return std::nullopt;
    }
    // The flush at the end of recording has usually written this very audio already: writing
    // it again costs two syncs right before the dictation is typed.
    if (existing && liveSynced_ && pcm16.size() > PcmFormat::kMinimumBytes && *existing == pcm16) {
        return std::nullopt;
    }
    return writeWholeLive(pcm16, setAside);
}

// Lock held.
std::optional<ArchiveSaveFailure> AudioArchive::writeWholeLive(const QByteArray& pcm16,
                                                               std::optional<QString>* setAside) {
    if (pcm16.size() <= PcmFormat::kMinimumBytes) return ArchiveSaveFailure::tooShort;
    std::optional<IoError> error = AtomicFile::makeFolder(folder_);
    if (!error) error = setAsideForeignLive(setAside);
    liveSynced_ = false;
    if (!error) error = AtomicFile::write(livePath(), Wav::encode(pcm16));
    if (error) {
        const ArchiveSaveFailure kind = classify(*error);
        logEvent("live audio write failed kind=%s %s", caseName(kind),
                 describe(*error).constData());
        return kind;
    }
    liveOwned_ = true;
    liveSynced_ = true;
    return std::nullopt;
}

std::optional<ArchiveSaveFailure> AudioArchive::extendLiveAttempt(
    const std::function<QByteArray(qsizetype)>& pcmFrom, std::optional<QString>* setAside,
    std::optional<LiveToken> token) {
    std::lock_guard lock(liveMutex_);
    if (spent(token)) return std::nullopt;
    if (!liveOwned_) return writeWholeLive(pcmFrom(0), setAside);
    const int fd = ::open(QFile::encodeName(livePath()).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return writeWholeLive(pcmFrom(0), setAside);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // What the last completed save holds is what the header says, whatever an append cut
    // short left after it.
    char header[Wav::kHeaderBytes];
    struct stat st {};
    if (::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) ||
        std::memcmp(header + 36, "data", 4) != 0 || ::fstat(fd, &st) != 0) {
        return writeWholeLive(pcmFrom(0), setAside);
    }
    const qint64 held = qFromLittleEndian<quint32>(header + 40);
    if (st.st_size < Wav::kHeaderBytes + held) return writeWholeLive(pcmFrom(0), setAside);
    const qsizetype overlap = qsizetype(std::min<qint64>(held, kOverlapBytes));
    const QByteArray fresh = pcmFrom(held - overlap);
    if (fresh.size() < overlap) {
        logEvent("live keep longer existing=%lld incoming=%lld", static_cast<long long>(held),
                 static_cast<long long>(held - overlap + fresh.size()));
        return std::nullopt;
    }
    QByteArray last(overlap, Qt::Uninitialized);
    if (::pread(fd, last.data(), size_t(overlap), off_t(Wav::kHeaderBytes + held - overlap)) !=
            ssize_t(overlap) ||
        last != fresh.first(overlap)) {
        logEvent("live file is not the recording's start: written whole");
        return writeWholeLive(pcmFrom(0), setAside);
    }
    const qsizetype added = fresh.size() - overlap;
    if (added == 0) return std::nullopt;
    const qint64 end = Wav::kHeaderBytes + held + added;
    const QByteArray sizes = headerFor(held + added);
    liveSynced_ = false;
    int e = writeAt(fd, fresh.constData() + overlap, added, Wav::kHeaderBytes + held);
    if (!e && st.st_size > end && ::ftruncate(fd, off_t(end)) != 0) e = errno;
    if (!e) e = writeAt(fd, sizes.constData(), sizes.size(), 0);
    if (!e && ::fdatasync(fd) != 0) e = errno;
    if (e) {
        const IoError error = IoError::file(IoError::fileWriteFailed,
                                            std::make_shared<const IoError>(IoError::posix(e)));
        const ArchiveSaveFailure kind = classify(error);
        logEvent("live audio append failed kind=%s %s", caseName(kind),
                 describe(error).constData());
        return kind;
    }
    liveSynced_ = true;
    return std::nullopt;
}

bool AudioArchive::appendLive(const QByteArray& pcm16, std::optional<QString>* setAside,
                              std::optional<LiveToken> token) {
    std::lock_guard lock(liveMutex_);
    if (spent(token)) return true;
    QByteArray combined;
    if (liveOwned_) combined = readPcm(livePath()).value_or(QByteArray());
    combined += pcm16;
    if (combined.size() <= PcmFormat::kMinimumBytes) return false;
    std::optional<IoError> error = AtomicFile::makeFolder(folder_);
    if (!error) error = setAsideForeignLive(setAside);
    liveSynced_ = false;
    if (!error) error = AtomicFile::write(livePath(), Wav::encode(combined));
    if (error) {
        logEvent("live audio append failed %s", describe(*error).constData());
        return false;
    }
    liveOwned_ = true;
    liveSynced_ = true;
    return true;
}

std::optional<QByteArray> AudioArchive::loadLivePcm16() {
    std::lock_guard lock(liveMutex_);
    if (!liveOwned_) return std::nullopt;
    return readPcm(livePath());
}

std::optional<QString> AudioArchive::finalizeLive() {
    std::lock_guard lock(liveMutex_);
    if (!liveOwned_ || !fileExists(livePath())) return std::nullopt;
    const QString name = newArchiveName();
    if (const std::optional<IoError> error = AtomicFile::moveNoReplace(livePath(), pathOf(name))) {
        logEvent("live audio finalize failed %s", describe(*error).constData());
        return std::nullopt;
    }
    liveOwned_ = false;
    liveOpen_ = false;
    return name;
}

void AudioArchive::clearLive() {
    std::lock_guard lock(liveMutex_);
    if (liveOwned_) QFile::remove(livePath());
    liveOwned_ = false;
    liveOpen_ = false;
}

std::optional<QString> AudioArchive::promoteLiveIfAny() {
    std::lock_guard lock(liveMutex_);
    liveOwned_ = false;
    liveOpen_ = false;
    if (!fileExists(livePath())) return std::nullopt;
    const tl::expected<QString, IoError> moved = moveLiveToRecovered();
    if (!moved) {
        // Kept where it is: it is the only copy of that recording, and the next launch tries
        // again.
        logEvent("recover live audio failed %s", describe(moved.error()).constData());
        return std::nullopt;
    }
    return *moved;
}

void AudioArchive::restoreLive(const QString& from, std::optional<QString>* setAside) {
    if (!acceptedName(from)) return;
    std::lock_guard lock(liveMutex_);
    const QString source = pathOf(from);
    if (!fileExists(source)) return;
    std::optional<IoError> error;
    if (liveOwned_) {
        // Renamed over this dictation's live file, never deleted first: a failed move must not
        // leave neither copy in the live place.
        error = AtomicFile::moveReplace(source, livePath());
    } else {
        error = setAsideForeignLive(setAside);
        if (!error) error = AtomicFile::moveNoReplace(source, livePath());
    }
    liveOpen_ = false;  // no save of this dictation may write the live file again
    if (error) {
        logEvent("restore live audio failed %s", describe(*error).constData());
        return;
    }
    liveOwned_ = false;
}

std::optional<QByteArray> AudioArchive::loadPcm16(const QString& file) const {
    if (!acceptedName(file)) return std::nullopt;
    return readPcm(pathOf(file));
}

bool AudioArchive::exists(const std::optional<QString>& file) const {
    return file && acceptedName(*file) && fileExists(pathOf(*file));
}

void AudioArchive::remove(const std::optional<QString>& file) {
    if (file && acceptedName(*file)) QFile::remove(pathOf(*file));
}

std::optional<double> AudioArchive::durationSeconds(const std::optional<QString>& file) const {
    if (!file || !acceptedName(*file)) return std::nullopt;
    const QFileInfo info(pathOf(*file));
    if (!info.exists()) return std::nullopt;
    return Wav::durationSeconds(info.size());
}

std::optional<QString> AudioArchive::writeDownloaded(const QByteArray& wavBytes) {
    if (wavBytes.size() <= Wav::kHeaderBytes) return std::nullopt;
    // Bytes from the network are kept only when they are a recording this application could
    // have made: playback and re-transcription trust the header.
    if (wavBytes.size() > kMaxSyncedAudioBytes) {
        logEvent("downloaded audio dropped bytes=%lld reason=too large",
                 static_cast<long long>(wavBytes.size()));
        return std::nullopt;
    }
    if (const std::optional<const char*> problem = Wav::problem(wavBytes)) {
        logEvent("downloaded audio dropped bytes=%lld reason=%s",
                 static_cast<long long>(wavBytes.size()), *problem);
        return std::nullopt;
    }
    const QString name = newArchiveName();
    std::optional<IoError> error = AtomicFile::makeFolder(folder_);
    if (!error) error = AtomicFile::write(pathOf(name), wavBytes);
    if (error) {
        logEvent("downloaded audio write failed %s", describe(*error).constData());
        return std::nullopt;
    }
    return name;
}

void AudioArchive::prune(int days, Date now) {
    if (days <= 0) {
        logEvent("audio prune refused days=%d", days);
        return;
    }
    const double cutoff = now.secondsSince1970 - double(days) * 86400.0;
    const QDir dir(folder_);
    if (!dir.exists()) return;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() != QLatin1String("wav")) continue;  // the live file is ".partial"
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid()) continue;
        if (modified.toMSecsSinceEpoch() / 1000.0 < cutoff) QFile::remove(entry.filePath());
    }
}

void AudioArchive::clearAll() {
    std::lock_guard lock(liveMutex_);
    liveOwned_ = false;
    liveOpen_ = false;
    const QDir dir(folder_);
    if (!dir.exists()) return;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() == QLatin1String("wav") || entry.fileName() == liveFileName())
            QFile::remove(entry.filePath());
    }
}

}  // namespace orvel
