/*
 * Runs the application binary as a child process whose XDG and TMPDIR folders lie in one temporary
 * folder, and follows it through its stderr. start() ends an earlier run, empties the log and
 * returns once a log line shows that the hot key is ready. Output reaches log_ through collect()
 * alone, which the waiting, reading and killing methods call. A test takes mark() before an action
 * and passes it to waitForLog(), so that older lines cannot match.
 */
#include "OrvelProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QtDebug>

#include <algorithm>

namespace orvel::test {

OrvelProcess::OrvelProcess(QString program) : program_(std::move(program)) {
    QDir home(home_.path());
    home.mkpath(QStringLiteral("data"));
    home.mkpath(QStringLiteral("config"));
    home.mkpath(QStringLiteral("runtime"));
    home.mkpath(QStringLiteral("cache"));
    home.mkpath(QStringLiteral("tmp"));
    // The XDG rules want the runtime folder private to its user.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // waitForReadyRead() watches the current read channel only. Left on stdout, waitForLog() would
    // not wake when a diagnostic line arrives.
    process_.setReadChannel(QProcess::StandardError);
}

OrvelProcess::~OrvelProcess() {
    kill();
}

bool OrvelProcess::start(const QUrl& site) {
    // QProcess refuses to start while a run is active. Ending the old run comes before the clear,
    // because kill() still collects that run's last output.
    kill();
    log_.clear();
    // The rest of the environment, such as DISPLAY, is inherited; the inserts below replace only
    // the names they give.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir home(home_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("TMPDIR"), tempFolder());
    env.insert(QStringLiteral("ORVEL_SITE_URL"), site.toString());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process_.setProcessEnvironment(env);
    process_.start(program_, {});
    if (!process_.waitForStarted(kTimeoutMs)) {
        qWarning() << "orvel did not start:" << process_.errorString();
        return false;
    }
    // The brackets are escaped because a bare pair would be read as a character class.
    static const QRegularExpression armed(QStringLiteral(R"(\[语\] XInput2 monitors armed)"));
    // A process that exits early ends this wait before its time is up. One that runs without
    // writing the line is left running until kill(), the next start() or the destructor.
    if (!waitForLog(armed).hasMatch()) {
        qWarning().noquote() << "orvel did not arm its hot key; it wrote:\n" << log();
        return false;
    }
    return true;
}

void OrvelProcess::kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    // Waiting lets QProcess notice the end, so that the state is NotRunning and the last output
    // can be collected.
    process_.waitForFinished(kTimeoutMs);
    collect();
}

bool OrvelProcess::waitForExit(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (process_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Short waits let stderr move into the log while the process runs. The call may pass
        // timeoutMs by about one such wait.
        process_.waitForFinished(50);
        collect();
    }
    collect();
    return process_.state() == QProcess::NotRunning;
}

int OrvelProcess::exitCode() const {
    // Meaningful once a run has ended; after kill() it gives -1.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void OrvelProcess::collect() {
    log_ += QString::fromUtf8(process_.readAllStandardError());
}

QString OrvelProcess::log() {
    collect();
    return log_;
}

qsizetype OrvelProcess::mark() {
    return log().size();
}

QRegularExpressionMatch OrvelProcess::waitForLog(const QRegularExpression& pattern, qsizetype from,
                                                 int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        collect();
        // The match comes before the checks for time and exit, so the last output of a process
        // that has just ended is still searched, and a timeout of 0 still looks once.
        QRegularExpressionMatch match = pattern.match(log_, from);
        if (match.hasMatch() || deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            return match;
        }
        // With 30000 ms left this waits 100, with 40 left it waits 40. The lower bound of 1 keeps
        // out negative values, which would mean waiting without limit.
        process_.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
    }
}

QString OrvelProcess::dataRoot() const {
    // Lies under the XDG_DATA_HOME that start() sets; the two must change together.
    return QDir(home_.path()).filePath(QStringLiteral("data/Orvel"));
}

QString OrvelProcess::settingsPath() const {
    return QDir(home_.path()).filePath(QStringLiteral("config/Orvel/Orvel.conf"));
}

QString OrvelProcess::tempFolder() const {
    return QDir(home_.path()).filePath(QStringLiteral("tmp"));
}

QString OrvelProcess::cacheFolder() const {
    return QDir(home_.path()).filePath(QStringLiteral("cache"));
}

QString OrvelProcess::corpusPath() const {
    return dataRoot() + QStringLiteral("/corpus.sqlite");
}

}  // namespace orvel::test
