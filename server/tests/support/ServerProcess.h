#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "TestStore.h"

namespace orvel::server::test {

constexpr int kStartTimeoutMs = 60000;

// The test process's environment without any setting the server reads, so that a developer's
// own XAI_API_KEY or ORVEL_* variables never leak into a test; the speech engine is set to
// upstream, so that a start does not spend a second loading the local speech model.
QProcessEnvironment cleanEnvironment();

// One running orvel-server child process and everything it wrote to stderr so far.
class ServerProcess {
  public:
    ~ServerProcess();

    // Starts the binary and waits for its start line; false (with a warning) when it does not
    // come.
    bool start(const QStringList& args, const QProcessEnvironment& env = cleanEnvironment());

    // Reads stderr until `pattern` matches everything written so far, the process ends or the
    // time runs out.
    QRegularExpressionMatch waitForStderr(const QRegularExpression& pattern, int timeoutMs);

    QProcess& process() { return process_; }
    int port() const { return port_; }
    QString dataDir() const { return dataDir_; }
    QString stderrText();

  private:
    QProcess process_;
    int port_ = 0;
    QString dataDir_;
    QString stderrText_;
};

struct Finished {
    int exitCode = -1;
    QString stderrText;
    QString stdoutText;
};

// The global data rows of a test that runs each case on SQLite and on PostgreSQL.
void addStoreRows();
// The store of the global row under way.
StoreKind currentStore();

// Runs the binary to its end, for argument errors and --help.
Finished runToEnd(const QStringList& args, const QProcessEnvironment& env = cleanEnvironment());

}  // namespace orvel::server::test

// Skips the test locally and fails it under CI (CI=true) when it is to run on PostgreSQL and no
// test cluster runs (scripts/test starts one).
#define ORVEL_REQUIRE_STORE(kind)                                                                  \
    do {                                                                                           \
        if ((kind) == ::orvel::server::test::StoreKind::Postgres &&                                \
            ::orvel::server::test::postgresTestHost().empty()) {                                   \
            if (qgetenv("CI") == "true") QFAIL("no PostgreSQL test cluster (ORVEL_TEST_PG_HOST)"); \
            QSKIP("no PostgreSQL test cluster (ORVEL_TEST_PG_HOST)");                              \
        }                                                                                          \
    } while (false)
