// Start-up of orvel beside an empty Qt Widgets tray application started the same way: the time
// from starting the process until its hot key is armed (orvel) or its event loop runs (the
// baseline), the median of several alternating runs, and orvel's resident memory after 10 s
// idle: for a returning user (setup done, the dashboard on its home screen) and for a new one
// (the first setup step shown). Then the time until the dashboard's first frame is on screen,
// with an empty dictionary and with a full one (20,000 words, the dictionary's limit, and
// 200,000, as a store from an older version may hold), and the ratio of each to the empty one.
//   bench_startup <orvel> <baseline>
// Runs on the test desktop; starts its own tray host (trayer).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "harness/XdgHome.h"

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

// Whether the window, or one of its descendants, belongs to the process, is mapped at the
// dashboard's size and shows anything but black at its centre: its first frame.
bool painted(Display* d, Window w, unsigned long pid, Atom pidAtom, int depth) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &items,
                           &rest, &data) == Success &&
        data && items == 1) {
        ours = *reinterpret_cast<unsigned long*>(data) == pid;
    }
    if (data) XFree(data);
    XWindowAttributes a{};
    if (ours && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width >= 400 &&
        a.height >= 300) {
        XImage* image =
            XGetImage(d, w, a.width / 2 - 20, a.height / 2 - 20, 40, 40, AllPlanes, ZPixmap);
        bool drawn = false;
        for (int y = 0; image && y < 40 && !drawn; ++y) {
            for (int x = 0; x < 40 && !drawn; ++x) drawn = (XGetPixel(image, x, y) & 0xffffff) != 0;
        }
        if (image) XDestroyImage(image);
        if (drawn) return true;
    }
    if (depth == 0) return false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = painted(d, children[i], pid, pidAtom, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

// Starts the program and waits until its dashboard's first frame shows; milliseconds, or -1.
double startUntilFrame(QProcess& p, const QString& program, Display* d) {
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    if (!p.waitForStarted(kTimeoutMs)) return -1;
    const auto pid = static_cast<unsigned long>(p.processId());
    while (t.elapsed() < kTimeoutMs && p.state() != QProcess::NotRunning) {
        if (painted(d, DefaultRootWindow(d), pid, pidAtom, 3))
            return double(t.nsecsElapsed()) / 1e6;
        QThread::msleep(5);
    }
    return -1;
}

// Fills the dictionary of the data folder with approved manual words, as many as `words`.
bool fillDictionary(const QString& corpus, int words) {
    sqlite3* db = nullptr;
    if (sqlite3_open(corpus.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* s = nullptr;
    ok =
        ok && sqlite3_prepare_v2(db,
                                 "INSERT OR IGNORE INTO keywords (term, score, source, updated_at, "
                                 "approved, script, kind) VALUES (?, 100, 'manual', ?, 1, 'en', "
                                 "'word');",
                                 -1, &s, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < words; ++i) {
        const QByteArray term = "Startword" + QByteArray::number(i);
        sqlite3_bind_text(s, 1, term.constData(), int(term.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 2, 1.7e9 + i);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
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
    if (!orvel::test::useXdgHome(home)) {
        std::fprintf(stderr, "bench_startup: cannot make a private XDG home\n");
        return 1;
    }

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

    // The first frame: empty, then with the dictionary full and with a store of an older size.
    Display* display = XOpenDisplay(nullptr);
    // Windows come and go while they are looked through: an error for one is not fatal.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const QString corpus = home.filePath(QStringLiteral("data/Orvel/corpus.sqlite"));
    const auto frames = [&](std::vector<double>& into) {
        for (int i = 0; i < kRuns; ++i) {
            QProcess a;
            into.push_back(startUntilFrame(a, orvel, display));
            end(a);
        }
        return std::find(into.begin(), into.end(), -1.0) == into.end();
    };
    std::vector<double> emptyFrames;
    std::vector<double> fullFrames;
    std::vector<double> legacyFrames;
    const bool framed = display && frames(emptyFrames) && fillDictionary(corpus, 20000) &&
                        frames(fullFrames) && fillDictionary(corpus, 200000) &&
                        frames(legacyFrames);
    if (display) XCloseDisplay(display);
    end(trayer);
    if (!framed) {
        std::fprintf(stderr, "bench_startup: no first frame of the dashboard was seen\n");
        return 1;
    }

    const double a = median(app);
    const double b = median(base);
    std::printf("BENCH cold_start_ms %.1f ms\n", a);
    std::printf("BENCH cold_start_baseline_ms %.1f ms\n", b);
    std::printf("BENCH cold_start_ratio %.2f x\n", a / b);
    std::printf("BENCH idle_rss_mb %.1f MB\n", rss);
    std::printf("BENCH idle_rss_first_run_mb %.1f MB\n", firstRunRss);
    const double emptyFrame = median(emptyFrames);
    std::printf("BENCH cold_start_first_frame_ms %.1f ms\n", emptyFrame);
    std::printf("BENCH cold_start_full_dictionary_ratio %.2f x (%.1f ms, 20000 words)\n",
                median(fullFrames) / emptyFrame, median(fullFrames));
    std::printf("BENCH cold_start_legacy_dictionary_ratio %.2f x (%.1f ms, 200000 words)\n",
                median(legacyFrames) / emptyFrame, median(legacyFrames));
    return 0;
}
