#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace orvel::test {

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary folder while it lives, so
// AppSupport::root() and the settings file land there; restores both afterwards.
class TempAppSupport {
  public:
    TempAppSupport();
    ~TempAppSupport();
    TempAppSupport(const TempAppSupport&) = delete;
    TempAppSupport& operator=(const TempAppSupport&) = delete;

    QString dataHome() const;                     // the XDG data directory ("…/data")
    QString configHome() const;                   // the XDG config directory ("…/config")
    QString path(const QString& relative) const;  // inside the temporary folder

  private:
    QTemporaryDir dir_;
    QByteArray oldData_, oldConfig_;
    bool hadData_, hadConfig_;
};

}  // namespace orvel::test
