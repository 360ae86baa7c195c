#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace orvel::test {

// An ibus daemon of the test's own, with its pinyin engine switched on, ended by its PID when
// this goes away. Its address, settings (in memory) and caches live in a folder of its own, so
// that it meets no other daemon on the display and nothing of it outlives the test.
class InputMethodDaemon {
  public:
    static constexpr int kTimeoutMs = 15000;

    InputMethodDaemon() = default;
    ~InputMethodDaemon();
    InputMethodDaemon(const InputMethodDaemon&) = delete;
    InputMethodDaemon& operator=(const InputMethodDaemon&) = delete;

    // Empty when ibus and its pinyin engine are installed, else what is missing.
    static QString missing();

    // Starts the daemon and waits (bounded) until the pinyin engine is the active one.
    bool start();
    // The environment that puts a GTK or Qt application in front of this daemon.
    QMap<QString, QString> clientEnvironment() const;

  private:
    QString ibus(const QStringList& args);

    QTemporaryDir dir_;
    QString address_;
    QProcess daemon_;
};

}  // namespace orvel::test
