#include "AudioArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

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
    if (pcm16.size() <= PcmFormat::kMinimumBytes) return ArchiveSaveFailure::tooShort;
    std::optional<IoError> error = AtomicFile::makeFolder(folder_);
    if (!error) error = setAsideForeignLive(setAside);
    if (!error) error = AtomicFile::write(livePath(), Wav::encode(pcm16));
    if (error) {
        const ArchiveSaveFailure kind = classify(*error);
        logEvent("live audio write failed kind=%s %s", caseName(kind),
                 describe(*error).constData());
        return kind;
    }
    liveOwned_ = true;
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
    if (!error) error = AtomicFile::write(livePath(), Wav::encode(combined));
    if (error) {
        logEvent("live audio append failed %s", describe(*error).constData());
        return false;
    }
    liveOwned_ = true;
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
