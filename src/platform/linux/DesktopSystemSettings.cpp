/*
 * Picks the settings program and page argument for the running desktop and starts it. open asks
 * commandFor for the command, finds the program on the PATH and launches it detached, so the tool
 * outlives this process. It answers false when the desktop is unknown, the program is not
 * installed or the start fails.
 */
#include "DesktopSystemSettings.h"

#include <QProcess>
#include <QStandardPaths>

#include "support/Log.h"

namespace orvel {

std::optional<DesktopSystemSettings::Command> DesktopSystemSettings::commandFor(
    const QString& desktop, Page page) {
    const bool sound = page == Page::sound;
    // The first recognised name wins and unknown ones are passed over: "ubuntu:GNOME" skips
    // "ubuntu" and takes the GNOME branch. Names are compared in upper case, so "Unity" matches
    // too.
    for (const QString& raw : desktop.split(u':', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed().toUpper();
        if (name == QLatin1String("GNOME") || name == QLatin1String("UNITY")) {
            return Command{QStringLiteral("gnome-control-center"),
                           {sound ? QStringLiteral("sound") : QStringLiteral("universal-access")}};
        }
        if (name == QLatin1String("KDE")) {
            return Command{
                QStringLiteral("systemsettings"),
                {sound ? QStringLiteral("kcm_pulseaudio") : QStringLiteral("kcm_access")}};
        }
        if (name == QLatin1String("XFCE")) {
            // Xfce's own sound settings are the PulseAudio mixer; tab 4 lists the inputs.
            if (sound) return Command{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}};
            return Command{QStringLiteral("xfce4-accessibility-settings"), {}};
        }
    }
    return std::nullopt;
}

DesktopSystemSettings::DesktopSystemSettings(QString desktop) : desktop_(std::move(desktop)) {}

bool DesktopSystemSettings::open(Page page) {
    const std::optional<Command> command = commandFor(desktop_, page);
    if (!command) return false;
    const QString program = QStandardPaths::findExecutable(command->program);
    if (program.isEmpty()) return false;
    // An argument list, never a shell line.
    const bool started = QProcess::startDetached(program, command->arguments);
    logEvent("system settings open page=%d started=%d", int(page), int(started));
    return started;
}

}  // namespace orvel
