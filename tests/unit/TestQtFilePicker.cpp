// The file and folder chooser as the user meets it: Qt's own dialog speaking Chinese once Qt's
// translations are installed, opening in the home folder (not the working directory) the
// first time and in the folder of the last accepted choice afterwards.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "platform/linux/QtFilePicker.h"
#include "platform/linux/QtTranslations.h"

using namespace orvel;

Q_DECLARE_METATYPE(orvel::FilePicker::Request::Kind)

namespace {

constexpr int kTimeoutMs = 10000;

// The open chooser, found as anyone outside would find it.
QFileDialog* openChooser() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible() &&
            dialog->objectName() == QLatin1String(QtFilePicker::dialogName)) {
            return dialog;
        }
    }
    return nullptr;
}

bool hasHan(const QString& text) {
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han) return true;
    }
    return false;
}

// Presses the chooser's accepting button, as the user does, once it takes presses (the
// dialog reads the folder in the background first).
bool acceptChooser(QFileDialog* dialog) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() != QStringLiteral("导入")) continue;
        if (!QTest::qWaitFor([button] { return button->isEnabled(); }, kTimeoutMs)) return false;
        button->click();
        return true;
    }
    return false;
}

QStringList buttonTexts(QFileDialog* dialog) {
    QStringList texts;
    for (auto* button : dialog->findChildren<QPushButton*>()) texts << button->text();
    return texts;
}

}  // namespace

class TestQtFilePicker : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString home_;
    QString oldHome_;
    QString oldCwd_;

    QString folder(const QString& name) const { return root_.filePath(name); }

    // Opens a chooser of the kind and waits for it.
    QFileDialog* pick(QtFilePicker& picker, FilePicker::Request::Kind kind,
                      std::optional<std::optional<QString>>* answer) {
        picker.pick({.kind = kind,
                     .acceptLabel = QStringLiteral("导入"),
                     .message = {},
                     .extensions = {QStringLiteral("txt")}},
                    [answer](std::optional<QString> path) { *answer = path; });
        QFileDialog* dialog = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((dialog = openChooser()) != nullptr, kTimeoutMs); }();
        return dialog;
    }

  private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        home_ = folder(QStringLiteral("home"));
        for (const QString& name : {QStringLiteral("home"), QStringLiteral("cwd"),
                                    QStringLiteral("words"), QStringLiteral("gone")}) {
            QVERIFY(QDir().mkpath(folder(name)));
        }
        QFile list(folder(QStringLiteral("words/list.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("词\n");
        list.close();
        // The home folder and the working directory differ, as when started from a menu.
        oldHome_ = qEnvironmentVariable("HOME");
        qputenv("HOME", home_.toUtf8());
        oldCwd_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder(QStringLiteral("cwd"))));
        QVERIFY(QtTranslations::install());
    }

    void cleanupTestCase() {
        QDir::setCurrent(oldCwd_);
        qputenv("HOME", oldHome_.toUtf8());
    }

    // Qt's texts of the chooser are the interface's language: its cancel button and its
    // labels read Chinese; the accepting button reads what the caller asked.
    void speaksChinese_data() {
        QTest::addColumn<FilePicker::Request::Kind>("kind");
        QTest::newRow("file") << FilePicker::Request::Kind::file;
        QTest::newRow("folder") << FilePicker::Request::Kind::folder;
    }
    void speaksChinese() {
        QFETCH(FilePicker::Request::Kind, kind);
        QtFilePicker picker;
        std::optional<std::optional<QString>> answer;
        QFileDialog* dialog = pick(picker, kind, &answer);
        QVERIFY(dialog);
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        const QStringList buttons = buttonTexts(dialog);
        QVERIFY2(buttons.contains(QStringLiteral("取消")), qPrintable(buttons.join(u'|')));
        QVERIFY2(buttons.contains(QStringLiteral("导入")), qPrintable(buttons.join(u'|')));
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
            QVERIFY2(label, name);
            QVERIFY2(hasHan(label->text()), qPrintable(label->text()));
        }
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kTimeoutMs);
        QCOMPARE(*answer, std::nullopt);
    }

    // First in the home folder; then where the last accepted choice was made, a cancelled one
    // changing nothing; a folder that has gone since is passed over for the home folder.
    void startsAtHomeThenAtTheLastFolder() {
        QtFilePicker picker;
        std::optional<std::optional<QString>> answer;
        QFileDialog* dialog = pick(picker, FilePicker::Request::Kind::file, &answer);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QDir(home_).absolutePath());

        const QString list = folder(QStringLiteral("words/list.txt"));
        dialog->setDirectory(folder(QStringLiteral("words")));
        dialog->selectFile(list);
        QVERIFY(acceptChooser(dialog));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kTimeoutMs);
        QCOMPARE(*answer, std::optional(QFileInfo(list).absoluteFilePath()));

        // Left in another folder: cancelled, the next chooser still starts where the file was
        // chosen; accepted, the chooser after it would start there.
        for (const bool accept : {false, true}) {
            answer.reset();
            dialog = pick(picker, FilePicker::Request::Kind::folder, &answer);
            QVERIFY(dialog);
            QCOMPARE(dialog->directory().absolutePath(),
                     QDir(folder(QStringLiteral("words"))).absolutePath());
            dialog->setDirectory(folder(QStringLiteral("gone")));
            if (accept) {
                QVERIFY(acceptChooser(dialog));
            } else {
                dialog->reject();
            }
            QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kTimeoutMs);
        }
        QVERIFY(QDir(folder(QStringLiteral("gone"))).removeRecursively());

        answer.reset();
        dialog = pick(picker, FilePicker::Request::Kind::folder, &answer);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QDir(home_).absolutePath());
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kTimeoutMs);
    }
};

QTEST_MAIN(TestQtFilePicker)
#include "TestQtFilePicker.moc"
