// Start-up of orvel beside an empty Qt Widgets tray application started the same way: the time
// from starting the process until its hot key is armed (orvel) or its event loop runs (the
// baseline), the median of several alternating runs, and orvel's resident memory after 10 s
// idle: for a returning user (setup done, the dashboard on its home screen) and for a new one
// (the first setup step shown).
//   bench_startup <orvel> <baseline>
// Runs on the test desktop; starts its own tray host (trayer).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 7;
constexpr int kTimeoutMs = 30000;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void end(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

// Starts the program and waits for the line on its stderr; milliseconds, or -1.
double startUntil(QProcess& p, const QString& program, const QByteArray& line) {
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    QByteArray seen;
    while (!seen.contains(line) && t.elapsed() < kTimeoutMs) {
        p.waitForReadyRead(5);
        seen += p.readAllStandardError();
        if (p.state() == QProcess::NotRunning) break;
    }
    return seen.contains(line) ? double(t.nsecsElapsed()) / 1e6 : -1;
}

double rssMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& l : status.readAll().split('\n')) {
        if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup <orvel> <baseline>\n");
        return 2;
    }
    const QString orvel = QString::fromLocal8Bit(argv[1]);
    const QString baseline = QString::fromLocal8Bit(argv[2]);

    // Orvel's data, settings and runtime folder of its own, kept across the runs as a user's.
    QTemporaryDir home;
    for (const char* sub : {"data", "config", "runtime"}) {
        QDir().mkpath(home.filePath(QString::fromLatin1(sub)));
    }
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toUtf8());

    QProcess trayer;
    trayer.start(
        QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
         QStringLiteral("right"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
    if (!trayer.waitForStarted(kTimeoutMs)) {
        std::fprintf(stderr, "bench_startup: trayer did not start (scripts/install-deps)\n");
        return 1;
    }
    QThread::msleep(1000);

    // A first start creates the databases: not timed.
    {
        QProcess p;
        if (startUntil(p, orvel, "monitors armed") < 0) {
            std::fprintf(stderr, "bench_startup: orvel did not arm its hot key\n");
            end(trayer);
            return 1;
        }
        end(p);
    }
    const auto idleRss = [&orvel] {
        QProcess idle;
        startUntil(idle, orvel, "monitors armed");
        QThread::msleep(10000);
        const double rss = rssMb(idle.processId());
        end(idle);
        return rss;
    };
    const double firstRunRss = idleRss();
    {
        QSettings settings(home.filePath(QStringLiteral("config/Orvel/Orvel.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("setupCompleted"), true);
    }

    std::vector<double> app;
    std::vector<double> base;
    for (int i = 0; i < kRuns; ++i) {
        QProcess a;
        app.push_back(startUntil(a, orvel, "monitors armed"));
        end(a);
        QProcess b;
        base.push_back(startUntil(b, baseline, "ready"));
        end(b);
    }
    if (std::find(app.begin(), app.end(), -1.0) != app.end() ||
        std::find(base.begin(), base.end(), -1.0) != base.end()) {
        std::fprintf(stderr, "bench_startup: a run did not get ready\n");
        end(trayer);
        return 1;
    }

    const double rss = idleRss();
    end(trayer);

    const double a = median(app);
    const double b = median(base);
    std::printf("BENCH cold_start_ms %.1f ms\n", a);
    std::printf("BENCH cold_start_baseline_ms %.1f ms\n", b);
    std::printf("BENCH cold_start_ratio %.2f x\n", a / b);
    std::printf("BENCH idle_rss_mb %.1f MB\n", rss);
    std::printf("BENCH idle_rss_first_run_mb %.1f MB\n", firstRunRss);
    return 0;
}
