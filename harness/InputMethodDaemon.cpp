/*
 * Runs a private ibus daemon and drives it with the ibus command line tool. start() chooses a
 * socket address inside the temporary folder, and both the tool and the client applications are
 * pointed at it through IBUS_ADDRESS. clientEnvironment() is therefore only useful after start().
 */
#include "InputMethodDaemon.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

namespace orvel::test {
namespace {

constexpr char kMemoryConfig[] = "/usr/libexec/ibus-memconf";
constexpr char kPinyinComponent[] = "/usr/share/ibus/component/libpinyin.xml";
constexpr char kGtk4Module[] = "/usr/lib/x86_64-linux-gnu/gtk-4.0/4.0.0/immodules/libim-ibus.so";

}  // namespace

InputMethodDaemon::~InputMethodDaemon() {
    // Asks politely first and kills after 5 seconds, so the process has been given its chance to
    // end before the folder holding its socket is removed.
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(3000);
    }
}

// Lists every absent program and file, separated by commas, so that one run tells all there is to
// install.
QString InputMethodDaemon::missing() {
    QStringList absent;
    for (const char* program : {"ibus-daemon", "ibus"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty()) {
            absent << QLatin1String(program);
        }
    }
    for (const char* file : {kMemoryConfig, kPinyinComponent, kGtk4Module}) {
        if (!QFile::exists(QLatin1String(file))) absent << QLatin1String(file);
    }
    return absent.join(QStringLiteral(", "));
}

QMap<QString, QString> InputMethodDaemon::clientEnvironment() const {
    return {{QStringLiteral("IBUS_ADDRESS"), address_},
            {QStringLiteral("GTK_IM_MODULE"), QStringLiteral("ibus")},
            {QStringLiteral("QT_IM_MODULE"), QStringLiteral("ibus")}};
}

// Gives the trimmed standard output. A call that times out gives an empty string, which start()
// takes as "not the engine yet" and tries again.
QString InputMethodDaemon::ibus(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("IBUS_ADDRESS"), address_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("ibus"), args);
    if (!p.waitForFinished(kTimeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool InputMethodDaemon::start() {
    if (!dir_.isValid()) return false;
    address_ = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("socket"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each variable gets a subfolder of its own name, which keeps the daemon away from the user's
    // settings and caches.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        env.insert(QLatin1String(name), dir_.filePath(QLatin1String(name)));
    }
    env.insert(QStringLiteral("IBUS_ADDRESS_FILE"), dir_.filePath(QStringLiteral("address")));
    env.remove(QStringLiteral("ASAN_OPTIONS"));
    daemon_.setProcessEnvironment(env);
    // The daemon's error output goes straight to the test's own stderr.
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start(QStringLiteral("ibus-daemon"),
                  {QStringLiteral("--address=") + address_, QStringLiteral("--panel=disable"),
                   QStringLiteral("--emoji-extension=disable"),
                   QStringLiteral("--config=") + QLatin1String(kMemoryConfig)});
    if (!daemon_.waitForStarted(kTimeoutMs)) return false;
    // The daemon loads its engines in its own time; on a loaded machine that is long.
    QElapsedTimer t;
    t.start();
    // Tries for up to 60 seconds (4 × 15000 ms), though a round already under way may overrun
    // that. A daemon that exits ends the loop early.
    while (t.elapsed() < 4 * kTimeoutMs && daemon_.state() == QProcess::Running) {
        // The answer to the switch is ignored, since it can fail while engines are loading; asking
        // for the current engine is what decides.
        ibus({QStringLiteral("engine"), QStringLiteral("libpinyin")});
        if (ibus({QStringLiteral("engine")}) == QStringLiteral("libpinyin")) return true;
        // Also runs the event loop, through which daemon_ can notice that its process has ended.
        QTest::qWait(200);
    }
    return false;
}

}  // namespace orvel::test
