#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvel {

// SIGTERM (the desktop session ending, `kill`), SIGINT (Ctrl+C in the terminal) and SIGHUP
// (the terminal closed) as a signal on the main thread, instead of the end of the process at
// once: a dictation under way is kept and the tasks end, as a quit from the menus does. A
// second one after the first has been handled ends the process as the default would. One
// instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  signals:
    void received(int signalNumber);

  private:
    static void handle(int signalNumber);
    void readPending();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orvel
