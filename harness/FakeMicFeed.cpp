/*
 * Feeds raw audio into a named pipe and asks PulseAudio, through pactl, who is listening. The pipe
 * functions open the FIFO afresh on each call and never block in the open, read or write itself.
 * The queries parse pactl's text or JSON output, and a pactl that fails to answer looks the same
 * as a source that does not exist.
 */
#include "FakeMicFeed.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvel::test {
namespace {

// Waits at most 5 seconds; a pactl that hangs is killed and reaped, and gives empty output like
// one that could not start.
QByteArray pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return p.readAllStandardOutput();
}

// The first column of the "list short" line whose second column is the given name.
QByteArray indexOf(const QByteArray& listing, const QByteArray& name) {
    for (const QByteArray& line : listing.split('\n')) {
        const QList<QByteArray> cols = line.split('\t');
        if (cols.size() > 1 && cols[1] == name) return cols[0];
    }
    return {};
}

}  // namespace

QString FakeMicFeed::write(const QByteArray& fifo, const QByteArray& data, int timeoutMs) {
    // With O_NONBLOCK, opening a FIFO for writing fails with ENXIO when no process has it open for
    // reading, instead of waiting for one.
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("open: ") + QString::fromLocal8Bit(std::strerror(errno));
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    QElapsedTimer elapsed;
    elapsed.start();
    qsizetype done = 0;
    while (done < data.size()) {
        // A pipe may take only part of the data, so each round goes on from what was accepted.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN && elapsed.elapsed() < timeoutMs) {
            QThread::msleep(5);  // the pipe is full until PulseAudio reads on
        } else if (n < 0 && errno != EINTR) {
            // EAGAIN also ends here once the time is up, so a reader that stalls is reported as a
            // write error. EINTR falls through and is simply tried again.
            return QStringLiteral("write: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    return {};
}

void FakeMicFeed::drain(const QByteArray& fifo) {
    // Opening for reading with O_NONBLOCK succeeds even when there is no writer.
    const int fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    char buffer[65536];
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n > 0 || (n < 0 && errno == EINTR));  // until empty (EAGAIN) or no writer left (0)
}

bool FakeMicFeed::hasRecorder(const QByteArray& sourceName) {
    // Two lookups: if the source's line starts with index 3, a source output whose second column
    // is 3 means that somebody is recording.
    const QByteArray source =
        indexOf(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}),
                sourceName);
    if (source.isEmpty()) return false;
    // A source output's second column is the index of the source it records from.
    return !indexOf(pactl({QStringLiteral("list"), QStringLiteral("short"),
                           QStringLiteral("source-outputs")}),
                    source)
                .isEmpty();
}

QString FakeMicFeed::description(const QByteArray& sourceName) {
    const QJsonArray sources =
        QJsonDocument::fromJson(pactl({QStringLiteral("--format=json"), QStringLiteral("list"),
                                       QStringLiteral("sources")}))
            .array();
    for (const QJsonValue& source : sources) {
        const QJsonObject s = source.toObject();
        if (s.value(QLatin1String("name")).toString().toUtf8() == sourceName)
            return s.value(QLatin1String("description")).toString();
    }
    return {};
}

}  // namespace orvel::test
