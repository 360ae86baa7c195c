#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvel::test {

// An application to type into on the test desktop, ended by its PID when this goes away. It
// runs with its accessibility switched on, on X11, in C.UTF-8 and without our sanitizer
// options.
class DesktopApp {
  public:
    static constexpr int kTimeoutMs = 15000;

    DesktopApp() = default;
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    // extra: environment variables on top of those above (LC_ALL among them).
    bool start(const QString& program, const QStringList& args,
               const QMap<QString, QString>& extra = {});
    // A browser window showing a text area from a file written into folder, its
    // accessibility switched on.
    bool startBrowser(const QString& chromium, const QString& folder);

    qint64 pid() const { return process.processId(); }
    // Waits until the application has printed the word.
    bool waitForOutput(const QByteArray& word);
    // The text of the field application's field, as it answers "dump".
    QString dump();
    // Empties the field; true once the field application answers "clear" with "cleared".
    bool clear();

    QProcess process;

  private:
    // One command on stdin, its one-line answer from stdout.
    QByteArray ask(const QByteArray& command);
};

}  // namespace orvel::test
