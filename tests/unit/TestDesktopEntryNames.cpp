// An application's name as its user knows it, from the desktop entries in two data folders of
// the test's own: found by the window's class or instance, by the entry's id or its last part,
// in the user's language, an earlier folder's entry hiding a later one; failing an entry, the
// class where it reads as a name.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/linux/DesktopEntryNames.h"

using namespace orvel;

namespace {

// Makes the missing parent folders first, since opening a file for writing does not. The file is
// flushed and closed as it leaves scope, so a later lookup reads the whole text.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

// The entries are written once, before the first row, and the rows only read them, so rows can be
// added or reordered freely. A changed entry can affect several rows.
class TestDesktopEntryNames : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QTemporaryDir system_;

    // The order is the precedence: the user's folder has to come before the system's for its
    // entries to win.
    QStringList folders() const { return {home_.path(), system_.path()}; }

  private slots:
    void initTestCase() {
        // A temporary folder that could not be made has an empty path, and the entries would then
        // be aimed at the root of the file system.
        QVERIFY(home_.isValid() && system_.isValid());
        const QString sys = system_.path();
        // The second group has a Name of its own. Reading past the first group would turn "Text
        // Editor" into "New Window".
        write(sys + QStringLiteral("/org.gnome.gedit.desktop"),
              "[Desktop Entry]\nType=Application\nName=Text Editor\nName[zh_CN]=文本编辑器\n"
              "Exec=gedit\n\n[Desktop Action new-window]\nName=New Window\n");
        // The translation is given for zh alone, so a reader in zh_TW gets it only after the
        // country is dropped.
        write(sys + QStringLiteral("/google-chrome.desktop"),
              "[Desktop Entry]\nType=Application\nName=Google Chrome\nName[zh]=谷歌浏览器\n"
              "StartupWMClass=Google-chrome\n");
        // A comment stands before the group and Name comes before Type, so neither may be taken
        // for granted when parsing.
        write(sys + QStringLiteral("/xterm.desktop"),
              "# comment\n[Desktop Entry]\nName=XTerm\nType=Application\n");
        write(sys + QStringLiteral("/removed.desktop"),
              "[Desktop Entry]\nType=Application\nName=Removed\n");
        write(sys + QStringLiteral("/link.desktop"),
              "[Desktop Entry]\nType=Link\nName=A Link\nURL=https://example.com\n");
        // The user's own entries come first: one renames xterm, one hides "removed".
        write(home_.path() + QStringLiteral("/xterm.desktop"),
              "[Desktop Entry]\nType=Application\nName=My Terminal\n");
        write(home_.path() + QStringLiteral("/removed.desktop"),
              "[Desktop Entry]\nType=Application\nName=Removed\nHidden=true\n");
    }

    void names_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("name");  // empty: none
        // "gedit" is the last part of org.gnome.gedit. The class alone could only have given
        // "Gedit", so the Chinese name shows that the entry was found.
        QTest::newRow("id's last part, in the user's language") << "zh_CN"
                                                                << "gedit"
                                                                << "Gedit"
                                                                << "文本编辑器";
        // No Name[de_DE] or Name[de] exists, so the key without a language answers.
        QTest::newRow("another language falls back to the plain name") << "de_DE"
                                                                       << "gedit"
                                                                       << "Gedit"
                                                                       << "Text Editor";
        QTest::newRow("by StartupWMClass, the language without its country") << "zh_TW"
                                                                             << "google-chrome"
                                                                             << "Google-chrome"
                                                                             << "谷歌浏览器";
        // The system's entry and the class both read "XTerm", so "My Terminal" can come only from
        // the user's folder.
        QTest::newRow("the user's entry hides the system's") << "en_US"
                                                             << "xterm"
                                                             << "XTerm"
                                                             << "My Terminal";
        QTest::newRow("a hidden entry names nothing; the class does") << "en_US"
                                                                      << "removed"
                                                                      << "Removed"
                                                                      << "Removed";
        // The id matches link.desktop, but its Type is Link, so "A Link" is passed over. The class
        // is tried next, and "link.py" does not read as a name.
        QTest::newRow("a link is no application") << "en_US"
                                                  << "link"
                                                  << "link.py"
                                                  << "";
        QTest::newRow("no entry: a script's name is no name") << "zh_CN"
                                                              << "gtk_field.py"
                                                              << "Gtk_field.py"
                                                              << "";
        QTest::newRow("no entry: a readable class") << "zh_CN"
                                                    << "mousepad"
                                                    << "Mousepad"
                                                    << "Mousepad";
        // A dot alone does not rule a class out: here the part after the last one is the name.
        QTest::newRow("no entry: reverse-DNS id") << "zh_CN"
                                                  << "nautilus"
                                                  << "org.gnome.Nautilus"
                                                  << "Nautilus";
        // Taking the last part here as for org.gnome.Nautilus would answer "sh", so a script's
        // ending has to be told apart from a reverse-DNS id.
        QTest::newRow("no entry: a shell script") << "zh_CN"
                                                  << "tool"
                                                  << "tool.sh"
                                                  << "";
        QTest::newRow("no class at all") << "zh_CN"
                                         << ""
                                         << ""
                                         << "";
    }
    void names() {
        QFETCH(QString, locale);
        QFETCH(QString, instance);
        QFETCH(QString, windowClass);
        QFETCH(QString, name);
        // Built anew for each row, because the locale is given at construction.
        DesktopEntryNames names(folders(), locale);
        // No name and an empty name compare equal here, which lets the table write "none" as an
        // empty string.
        QCOMPARE(names.nameFor(instance, windowClass).value_or(QString()), name);
    }
};

// Only files and strings are involved, so the test needs no display.
QTEST_GUILESS_MAIN(TestDesktopEntryNames)
#include "TestDesktopEntryNames.moc"
