#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

// What the user calls an application: the name its desktop entry gives it (the .desktop files
// under the XDG data folders, as the launcher and the taskbar show them), in the user's
// language where the entry has it, found from its window's WM_CLASS. The folders are read once,
// on the first question. Main thread.
class DesktopEntryNames {
  public:
    // The "applications" folders of XDG_DATA_HOME and XDG_DATA_DIRS, with their defaults, and
    // the system's locale.
    DesktopEntryNames();
    // Folders in order of precedence (an entry in an earlier one hides one of the same id
    // later) and a locale name such as "zh_CN".
    DesktopEntryNames(QStringList folders, QString locale);

    // The display name for a window's WM_CLASS instance and class; failing an entry, the class
    // where it reads as a name (see readableClass); absent when neither gives one.
    std::optional<QString> nameFor(const QString& instance, const QString& windowClass);

    // A class is shown as it is unless it is a file or process name ("Gtk_field.py",
    // "my-tool.sh", "steam_app_1"); of a reverse-DNS id ("org.gnome.Nautilus") the last part.
    static std::optional<QString> readableClass(const QString& windowClass);

  private:
    struct Entry {
        QString name;
        QString wmClass;
    };
    void load();
    std::optional<Entry> read(const QString& path) const;

    QStringList folders_;
    QString locale_;
    bool loaded_ = false;
    // By lower-case desktop id ("org.gnome.gedit"), by its last dot-separated part, and by
    // lower-case StartupWMClass.
    QHash<QString, QString> byId_;
    QHash<QString, QString> byIdTail_;
    QHash<QString, QString> byWmClass_;
};

}  // namespace orvel
