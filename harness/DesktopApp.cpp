/*
 * Runs a target application as a child process and talks to it over its standard streams. start()
 * sets up the environment and launches it, and startBrowser() goes through start() with a page
 * holding one text area. dump() and clear() send one-line commands through ask(), so they need a
 * program that answers them.
 */
#include "DesktopApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

namespace orvel::test {

DesktopApp::~DesktopApp() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
}

bool DesktopApp::start(const QString& program, const QStringList& args,
                       const QMap<QString, QString>& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Applied after the defaults, so a caller can override them; ASAN_OPTIONS is removed last and
    // cannot be passed in this way.
    for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
    env.remove(QStringLiteral("ASAN_OPTIONS"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    return process.waitForStarted(kTimeoutMs);
}

bool DesktopApp::startBrowser(const QString& chromium, const QString& folder) {
    QFile html(folder + QStringLiteral("/field.html"));
    if (!html.open(QIODevice::WriteOnly)) return false;
    html.write(
        "<!doctype html><meta charset=utf-8><title>field</title>"
        "<textarea autofocus style='width:95vw;height:90vh'></textarea>");
    html.close();
    return start(chromium,
                 {QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--no-sandbox"),
                  QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                  QStringLiteral("--disable-gpu"), QStringLiteral("--password-store=basic"),
                  QStringLiteral("--user-data-dir=") + folder + QStringLiteral("/chromium"),
                  QStringLiteral("--app=file://") + html.fileName()});
}

bool DesktopApp::waitForOutput(const QByteArray& word) {
    QElapsedTimer t;
    t.start();
    // Output is gathered across reads because the word may arrive in pieces. Whatever else was
    // read along with it is discarded on return.
    QByteArray seen;
    while (!seen.contains(word) && t.elapsed() < kTimeoutMs) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    return seen.contains(word);
}

QString DesktopApp::dump() {
    // Base64 keeps a text with line breaks on one line, which ask() relies on to find the end of
    // the reply.
    return QString::fromUtf8(QByteArray::fromBase64(ask("dump")));
}

bool DesktopApp::clear() {
    return ask("clear") == "cleared";
}

QByteArray DesktopApp::ask(const QByteArray& command) {
    // Drops leftover output, which would otherwise be taken for the start of this reply.
    process.readAllStandardOutput();
    process.write(command + '\n');
    QElapsedTimer t;
    t.start();
    QByteArray line;
    // A reply is complete at its newline; on a timeout the part received so far is returned,
    // possibly empty.
    while (!line.endsWith('\n') && t.elapsed() < kTimeoutMs) {
        process.waitForReadyRead(100);
        line += process.readAllStandardOutput();
    }
    return line.trimmed();
}

}  // namespace orvel::test
