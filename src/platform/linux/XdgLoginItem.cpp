/*
 * Turns launch at login on and off through the mere presence of one desktop entry in the autostart
 * folder. The constructor settles the folder; enabling builds the entry's text and writes it there
 * over any earlier one, and disabling deletes it. No on/off flag is kept in memory, so an entry
 * deleted by other means reads as disabled at the next query.
 */
#include "XdgLoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvel {

XdgLoginItem::XdgLoginItem(QString executable, QString autostartDir)
    : executable_(std::move(executable)), dir_(std::move(autostartDir)) {
    if (dir_.isEmpty()) {
        dir_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/autostart");
    }
}

QString XdgLoginItem::entryPath() const {
    return dir_ + QStringLiteral("/orvel.desktop");
}

bool XdgLoginItem::isEnabled() const {
    return QFile::exists(entryPath());
}

QByteArray XdgLoginItem::entry(const QString& executable) {
    // Inside a quoted Exec argument, '"', '`', '$' and '\' are escaped with a backslash, and
    // the backslash itself doubles again in the file's string form.
    QString quoted;
    for (const QChar c : executable) {
        // The character itself is added at the end of the loop, so a quote comes out as two
        // backslashes and the quote, and one backslash as four.
        if (c == u'"' || c == u'`' || c == u'$') quoted += QStringLiteral("\\\\");
        if (c == u'\\') quoted += QStringLiteral("\\\\\\");
        // In Exec a single % begins a field code: a%b is written a%%b, and the continue keeps a
        // third % out.
        if (c == u'%') {
            quoted += QStringLiteral("%%");
            continue;
        }
        // A line break would end the Exec line in the middle of the path.
        if (c == u'\n' || c == u'\r') continue;
        quoted += c;
    }
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Orvel\n";
    text += "Exec=\"" + quoted.toUtf8() + "\"\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    text += "X-LXQt-Need-Tray=true\n";
    text += "X-KDE-autostart-after=panel\n";
    return text;
}

tl::expected<void, QString> XdgLoginItem::setEnabled(bool enabled) {
    if (!enabled) {
        if (QFile::exists(entryPath()) && !QFile::remove(entryPath())) {
            return tl::unexpected(QStringLiteral("无法删除自动启动项：") + entryPath());
        }
        return {};
    }
    if (!QDir().mkpath(dir_)) {
        return tl::unexpected(QStringLiteral("无法创建自动启动文件夹：") + dir_);
    }
    // The old entry stays in place until commit() succeeds.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(entry(executable_)) < 0 || !file.commit()) {
        return tl::unexpected(QStringLiteral("无法写入自动启动项：") + file.errorString());
    }
    return {};
}

}  // namespace orvel
