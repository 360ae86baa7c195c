/*
 * Turns a window's WM_CLASS into a display name by indexing desktop entries. The first nameFor
 * call runs load, which walks the folders in order, parses entry files with read and fills three
 * maps from lower-case keys to names. Later calls look in these maps without touching the disk
 * again, so an entry installed meanwhile is not seen by the same object. When no map matches,
 * readableClass decides from the text of the class alone.
 */
#include "DesktopEntryNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QSet>

namespace orvel {

namespace {

// The user's folder goes first because load keeps the first entry of an id: a copy under
// ~/.local/share hides the one in /usr/share. A variable that is set but empty counts as unset and
// gets the default.
QStringList xdgApplicationFolders() {
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    folders << home + QStringLiteral("/applications");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        folders << dir + QStringLiteral("/applications");
    }
    return folders;
}

}  // namespace

DesktopEntryNames::DesktopEntryNames()
    : DesktopEntryNames(xdgApplicationFolders(), QLocale::system().name()) {}

DesktopEntryNames::DesktopEntryNames(QStringList folders, QString locale)
    : folders_(std::move(folders)), locale_(std::move(locale)) {}

std::optional<QString> DesktopEntryNames::readableClass(const QString& windowClass) {
    const QString c = windowClass.trimmed();
    if (c.isEmpty() || c.contains(u'/') || c.contains(u'_')) return std::nullopt;
    const qsizetype dot = c.lastIndexOf(u'.');
    if (dot < 0) return c;
    // "org.gnome.Nautilus" gives "Nautilus", and "org.gnome.gedit" gives "gedit", whose five
    // letters are over the limit below. A tail without letters equals its lower-case form, so
    // "tool.2" is refused like "tool.sh".
    const QString tail = c.mid(dot + 1);
    // A short lower-case tail is a file's extension: the class is a program's file name.
    if (dot == 0 || tail.isEmpty() || (tail.size() <= 4 && tail == tail.toLower())) {
        return std::nullopt;
    }
    return tail;
}

std::optional<QString> DesktopEntryNames::nameFor(const QString& instance,
                                                  const QString& windowClass) {
    load();
    // StartupWMClass is the entry's own statement of its window class, so it is asked before the
    // ids, which match by naming habit. Here the class goes before the instance; for the ids below
    // the order is reversed, and the full id goes before its tail.
    for (const QString& key : {windowClass.toLower(), instance.toLower()}) {
        if (key.isEmpty()) continue;
        if (auto it = byWmClass_.constFind(key); it != byWmClass_.constEnd()) return *it;
    }
    for (const QHash<QString, QString>* index : {&byId_, &byIdTail_}) {
        for (const QString& key : {instance.toLower(), windowClass.toLower()}) {
            if (key.isEmpty()) continue;
            if (auto it = index->constFind(key); it != index->constEnd()) return *it;
        }
    }
    return readableClass(windowClass);
}

void DesktopEntryNames::load() {
    if (loaded_) return;
    // Set before the scan, so folders that are missing or hold no entries are not walked again on
    // the next question.
    loaded_ = true;
    QSet<QString> seen;
    for (const QString& folder : folders_) {
        const QDir root(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id: the path under the folder, its slashes as dashes.
            QString id = root.relativeFilePath(path);
            // sizeof counts the terminating zero, hence the minus one: 8 characters go, and
            // "kde/Foo.desktop" ends up as "kde-foo".
            id.chop(int(sizeof(".desktop") - 1));
            id = id.replace(u'/', u'-').toLower();
            if (seen.contains(id)) continue;
            // Marked before the file is parsed: an entry that read rejects, such as one with
            // Hidden=true in the user's folder, still hides the entry of the same id in a later
            // folder.
            seen.insert(id);
            const std::optional<Entry> entry = read(path);
            if (!entry) continue;
            byId_.insert(id, entry->name);
            // An id without a dot is its own tail. Inserting replaces an earlier name with the
            // same tail, while for StartupWMClass below the first entry found is kept.
            byIdTail_.insert(id.section(u'.', -1), entry->name);
            if (!entry->wmClass.isEmpty() && !byWmClass_.contains(entry->wmClass.toLower())) {
                byWmClass_.insert(entry->wmClass.toLower(), entry->name);
            }
        }
    }
}

std::optional<DesktopEntryNames::Entry> DesktopEntryNames::read(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    // For "zh_CN" the language is "zh", so Name[zh_CN] and Name[zh] are looked for. With a locale
    // such as "de" both keys are the same and the first matching branch below takes the value.
    const QString language = locale_.section(u'_', 0, 0);
    const QString exact = QStringLiteral("Name[%1]").arg(locale_);
    const QString general = QStringLiteral("Name[%1]").arg(language);
    QString plain;
    QString localised;
    QString byLanguage;
    Entry entry;
    bool inMain = false;
    bool application = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            // Only the main group names the application; its actions come after it.
            if (inMain) break;
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines without an equals sign and lines whose key is empty.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            plain = value;
        else if (key == exact)
            localised = value;
        else if (key == general)
            byLanguage = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.wmClass = value;
        else if (key == QLatin1String("Type"))
            application = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
    }
    // The choice waits until the group has been read, so the order of the Name lines in the file
    // does not matter. An empty translation falls through to the next candidate.
    entry.name = !localised.isEmpty() ? localised : !byLanguage.isEmpty() ? byLanguage : plain;
    if (!application || entry.name.isEmpty()) return std::nullopt;
    return entry;
}

}  // namespace orvel
