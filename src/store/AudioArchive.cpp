#include "AudioArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "AtomicFile.h"
#include "support/AppSupport.h"
#include "support/IoError.h"
#include "support/Log.h"

namespace orvel {
namespace {

constexpr int kSampleRate = 16000;
constexpr double kBytesPerSecond = 32000;

// Whether the live file belongs to the dictation now recording. The live saver writes from a
// worker thread while the session flushes from the main thread; the lock also keeps each
// read-compare-write of the live file whole, so a shorter save never overtakes a longer one.
struct LiveOwnership {
    std::mutex mutex;
    bool owned = false;
};

LiveOwnership& live() {
    static LiveOwnership state;
    return state;
}

QString pathOf(const QString& name) {
    return AudioArchive::folder() + u'/' + name;
}

QString livePath() {
    return pathOf(AudioArchive::liveFileName());
}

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
    if (file.error() != QFileDevice::NoError || bytes.size() <= AudioArchive::kHeaderBytes)
        return std::nullopt;
    return bytes.mid(AudioArchive::kHeaderBytes);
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

// Moves the live file to "<time>-RECOVERED.wav" (or, when a recovery of the same second took
// that name, "<time>-<tag>-RECOVERED.wav"); never over another file. Lock held.
tl::expected<QString, IoError> moveLiveToRecovered() {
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
std::optional<IoError> setAsideForeignLive() {
    if (live().owned || !fileExists(livePath())) return std::nullopt;
    const tl::expected<QString, IoError> moved = moveLiveToRecovered();
    if (!moved) return moved.error();
    logEvent("live audio from an earlier dictation kept file=%s", moved->toUtf8().constData());
    return std::nullopt;
}

}  // namespace

QString AudioArchive::folder() {
    return AppSupport::root() + QStringLiteral("/audio");
}

QByteArray AudioArchive::wav(const QByteArray& pcm16, int sampleRate) {
    QByteArray out(kHeaderBytes, Qt::Uninitialized);
    char* h = out.data();
    const quint32 dataSize = quint32(pcm16.size());
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataSize, h + 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);  // integer PCM
    qToLittleEndian<quint16>(1, h + 22);  // mono
    qToLittleEndian<quint32>(quint32(sampleRate), h + 24);
    qToLittleEndian<quint32>(quint32(sampleRate) * 2, h + 28);
    qToLittleEndian<quint16>(2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataSize, h + 40);
    out += pcm16;
    return out;
}

tl::expected<QString, ArchiveSaveFailure> AudioArchive::saveAttempt(const QByteArray& pcm16) {
    if (pcm16.size() <= kTooShortBytes) return tl::make_unexpected(ArchiveSaveFailure::tooShort);
    AtomicFile::makeFolder(folder());  // a failure shows in the write below
    const QString name = newArchiveName();
    if (const std::optional<IoError> error =
            AtomicFile::write(pathOf(name), wav(pcm16, kSampleRate))) {
        const ArchiveSaveFailure kind = classify(*error);
        logEvent("audio archive write failed kind=%s %s", caseName(kind),
                 describe(*error).constData());
        return tl::make_unexpected(kind);
    }
    return name;
}

std::optional<QString> AudioArchive::beginLive() {
    std::lock_guard lock(live().mutex);
    live().owned = false;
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

std::optional<ArchiveSaveFailure> AudioArchive::saveLiveAttempt(const QByteArray& pcm16) {
    std::lock_guard lock(live().mutex);
    const std::optional<QByteArray> existing =
        live().owned ? readPcm(livePath()) : std::optional<QByteArray>();
    if (existing && existing->size() > pcm16.size() && existing->size() > kTooShortBytes) {
        logEvent("live keep longer existing=%lld incoming=%lld", qint64(existing->size()),
                 qint64(pcm16.size()));
        return std::nullopt;
    }
    if (pcm16.size() <= kTooShortBytes) return ArchiveSaveFailure::tooShort;
    std::optional<IoError> error = AtomicFile::makeFolder(folder());
    if (!error) error = setAsideForeignLive();
    if (!error) error = AtomicFile::write(livePath(), wav(pcm16, kSampleRate));
    if (error) {
        const ArchiveSaveFailure kind = classify(*error);
        logEvent("live audio write failed kind=%s %s", caseName(kind),
                 describe(*error).constData());
        return kind;
    }
    live().owned = true;
    return std::nullopt;
}

bool AudioArchive::appendLive(const QByteArray& pcm16) {
    std::lock_guard lock(live().mutex);
    QByteArray combined;
    if (live().owned) combined = readPcm(livePath()).value_or(QByteArray());
    combined += pcm16;
    if (combined.size() <= kTooShortBytes) return false;
    std::optional<IoError> error = AtomicFile::makeFolder(folder());
    if (!error) error = setAsideForeignLive();
    if (!error) error = AtomicFile::write(livePath(), wav(combined, kSampleRate));
    if (error) {
        logEvent("live audio append failed %s", describe(*error).constData());
        return false;
    }
    live().owned = true;
    return true;
}

std::optional<QByteArray> AudioArchive::loadLivePcm16() {
    std::lock_guard lock(live().mutex);
    if (!live().owned) return std::nullopt;
    return readPcm(livePath());
}

std::optional<QString> AudioArchive::finalizeLive() {
    std::lock_guard lock(live().mutex);
    if (!live().owned || !fileExists(livePath())) return std::nullopt;
    const QString name = newArchiveName();
    if (const std::optional<IoError> error = AtomicFile::moveNoReplace(livePath(), pathOf(name))) {
        logEvent("live audio finalize failed %s", describe(*error).constData());
        return std::nullopt;
    }
    live().owned = false;
    return name;
}

void AudioArchive::clearLive() {
    std::lock_guard lock(live().mutex);
    if (live().owned) QFile::remove(livePath());
    live().owned = false;
}

std::optional<QString> AudioArchive::promoteLiveIfAny() {
    std::lock_guard lock(live().mutex);
    live().owned = false;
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

void AudioArchive::restoreLive(const QString& from) {
    if (!acceptedName(from)) return;
    std::lock_guard lock(live().mutex);
    const QString source = pathOf(from);
    if (!fileExists(source)) return;
    std::optional<IoError> error;
    if (live().owned)
        QFile::remove(livePath());
    else
        error = setAsideForeignLive();
    live().owned = false;
    if (!error) error = AtomicFile::moveNoReplace(source, livePath());
    if (error) logEvent("restore live audio failed %s", describe(*error).constData());
}

std::optional<QByteArray> AudioArchive::loadPcm16(const QString& file) {
    if (!acceptedName(file)) return std::nullopt;
    return readPcm(pathOf(file));
}

bool AudioArchive::exists(const std::optional<QString>& file) {
    return file && acceptedName(*file) && fileExists(pathOf(*file));
}

void AudioArchive::remove(const std::optional<QString>& file) {
    if (file && acceptedName(*file)) QFile::remove(pathOf(*file));
}

std::optional<double> AudioArchive::durationSeconds(const std::optional<QString>& file) {
    if (!file || !acceptedName(*file)) return std::nullopt;
    const QFileInfo info(pathOf(*file));
    if (!info.exists() || info.size() <= kHeaderBytes) return std::nullopt;
    return double(info.size() - kHeaderBytes) / kBytesPerSecond;
}

std::optional<QString> AudioArchive::writeDownloaded(const QByteArray& wavBytes) {
    if (wavBytes.size() <= kHeaderBytes) return std::nullopt;
    const QString name = newArchiveName();
    std::optional<IoError> error = AtomicFile::makeFolder(folder());
    if (!error) error = AtomicFile::write(pathOf(name), wavBytes);
    if (error) {
        logEvent("downloaded audio write failed %s", describe(*error).constData());
        return std::nullopt;
    }
    return name;
}

void AudioArchive::prune(int days, Date now) {
    const double cutoff = now.secondsSince1970 - double(days) * 86400.0;
    const QDir dir(folder());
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
    std::lock_guard lock(live().mutex);
    const QDir dir(folder());
    if (!dir.exists()) return;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() == QLatin1String("wav") || entry.fileName() == liveFileName())
            QFile::remove(entry.filePath());
    }
    live().owned = false;
}

}  // namespace orvel
