#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace orvel::test {

// The real application binary as a separate process on the test desktop, with data, settings
// and runtime folders of its own that outlive a restart, as a user's would. Its diagnostic
// lines (stderr) are collected; it is killed when this goes away.
class OrvelProcess {
  public:
    static constexpr int kTimeoutMs = 30000;

    explicit OrvelProcess(QString program);
    ~OrvelProcess();
    OrvelProcess(const OrvelProcess&) = delete;
    OrvelProcess& operator=(const OrvelProcess&) = delete;

    // Starts the binary against the backend at `site` (honoured by development builds; others
    // use the origin fixed at build time) and waits until its hot key listens. False, with a
    // warning, when it does not come up.
    bool start(const QUrl& site);
    // Ends the process at once, as a crash would: nothing of it runs on.
    void kill();
    // Waits for the process to end by itself; false when it still runs after the time.
    bool waitForExit(int timeoutMs = kTimeoutMs);
    // How the last run ended: its exit status, or -1 when a signal ended it.
    int exitCode() const;

    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

    // Everything written to stderr since the last start.
    QString log();
    // How much of the log there is now: a mark for waitForLog.
    qsizetype mark();
    // Waits until a line written after `from` matches; the match, empty when none came in time.
    QRegularExpressionMatch waitForLog(const QRegularExpression& pattern, qsizetype from = 0,
                                       int timeoutMs = kTimeoutMs);

    // The application's data folder ("…/Orvel") and its history database.
    QString dataRoot() const;
    QString corpusPath() const;
    // Its settings file, which may be written before a start.
    QString settingsPath() const;
    // Its temporary folder (TMPDIR) and cache folder (XDG_CACHE_HOME).
    QString tempFolder() const;
    QString cacheFolder() const;

  private:
    void collect();

    QString program_;
    QTemporaryDir home_;
    QProcess process_;
    QString log_;
};

}  // namespace orvel::test
