#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/SystemSettings.h"

namespace orvel {

// The settings tools of GNOME, KDE Plasma and Xfce, started on the page asked for. Other
// desktops have no page to open: the caller shows its own guide.
class DesktopSystemSettings : public SystemSettings {
  public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };

    // desktop: the session's XDG_CURRENT_DESKTOP, a colon-separated list of names.
    static std::optional<Command> commandFor(const QString& desktop, Page page);

    explicit DesktopSystemSettings(QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"));

    bool open(Page page) override;

  private:
    QString desktop_;
};

}  // namespace orvel
