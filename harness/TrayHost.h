#pragma once

#include <QProcess>
#include <QString>

namespace orvel::test {

// A system tray on the test desktop: trayer docked at the top right, as a panel holds it. Stopped
// when this goes.
class TrayHost {
  public:
    TrayHost() = default;
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Starts it and waits until it owns the tray selection; what went wrong, empty when it does.
    QString start(int timeoutMs);
    // Asks it to end, and kills it when it has not gone within waitMs; false when it had to be
    // killed.
    bool stop(int waitMs = 3000);

  private:
    QProcess process_;
};

}  // namespace orvel::test
