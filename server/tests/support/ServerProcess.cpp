/*
 * Runs the server binary as a child process, either kept running for a test or run to its end for
 * its exit code and output. Starting waits for the line that announces port and data folder and
 * keeps both. Everything read from stderr is appended to one text, so a later wait also matches
 * output that came before it. The store kind travels through Qt's global test data as an int and
 * is cast back when fetched.
 */
#include "ServerProcess.h"

#include <QtTest>

#include <QDeadlineTimer>
#include <QtDebug>

namespace orvel::server::test {

QProcessEnvironment cleanEnvironment() {
    auto env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
        if (name.startsWith(QStringLiteral("ORVEL_"))) env.remove(name);
    }
    env.remove(QStringLiteral("XAI_API_KEY"));
    // Has to follow the loop, which removes every name with this prefix.
    env.insert(QStringLiteral("ORVEL_STT_ENGINE"), QStringLiteral("upstream"));
    return env;
}

ServerProcess::~ServerProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool ServerProcess::start(const QStringList& args, const QProcessEnvironment& env) {
    process_.setProcessEnvironment(env);
    // waitForReadyRead watches the current read channel, so without this waitForStderr would not
    // wake for stderr output.
    process_.setReadChannel(QProcess::StandardError);
    process_.start(QStringLiteral(ORVEL_SERVER_BINARY), args);
    if (!process_.waitForStarted(kStartTimeoutMs)) {
        qWarning() << "orvel-server did not start:" << process_.errorString();
        return false;
    }
    // The closing line break is part of the pattern, so a line that has arrived only in part
    // cannot yield a shortened folder.
    static const QRegularExpression startLine(
        QStringLiteral(R"(orvel-server listening on 127\.0\.0\.1:(\d+) data=(\S+)\n)"));
    // This wait has its own full timeout: together with the one above, a start may take up to 120
    // seconds to fail.
    const auto match = waitForStderr(startLine, kStartTimeoutMs);
    if (!match.hasMatch()) {
        qWarning() << "no start line; stderr was:" << stderrText_;
        return false;
    }
    port_ = match.captured(1).toInt();
    dataDir_ = match.captured(2);
    return port_ > 0;
}

QRegularExpressionMatch ServerProcess::waitForStderr(const QRegularExpression& pattern,
                                                     int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        stderrText_ += QString::fromUtf8(process_.readAllStandardError());
        auto match = pattern.match(stderrText_);
        // Tested after the read, so the last output of a process that has ended is still matched.
        if (match.hasMatch() || deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            return match;
        }
        process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

QString ServerProcess::stderrText() {
    stderrText_ += QString::fromUtf8(process_.readAllStandardError());
    return stderrText_;
}

void addStoreRows() {
    QTest::addColumn<int>("store");
    QTest::newRow("sqlite") << int(StoreKind::Sqlite);
    QTest::newRow("postgresql") << int(StoreKind::Postgres);
}

StoreKind currentStore() {
    QFETCH_GLOBAL(int, store);
    return StoreKind(store);
}

Finished runToEnd(const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVEL_SERVER_BINARY), args);
    Finished result;
    // Also false when the binary cannot be started; the result then keeps exit code -1 and empty
    // texts.
    if (!process.waitForFinished(kStartTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash leaves the exit code at -1.
    if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    result.stderrText = QString::fromUtf8(process.readAllStandardError());
    result.stdoutText = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

}  // namespace orvel::server::test
