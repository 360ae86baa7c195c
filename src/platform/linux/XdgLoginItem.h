#pragma once

#include <QString>

#include "platform/LoginItem.h"

namespace orvel {

// Launch at login as an XDG autostart entry: "orvel.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart unless another folder is given).
class XdgLoginItem : public LoginItem {
  public:
    explicit XdgLoginItem(QString executable, QString autostartDir = {});

    bool isEnabled() const override;
    tl::expected<void, QString> setEnabled(bool enabled) override;

    QString entryPath() const;
    // The entry's text; the executable is quoted as the desktop-entry rules ask.
    static QByteArray entry(const QString& executable);

  private:
    QString executable_;
    QString dir_;
};

}  // namespace orvel
