// A small application for the typing tests: one focused text field that tells its contents
// when asked. Modes: "plain" (QPlainTextEdit), "password" (a password QLineEdit), "line" (a
// one-line QLineEdit that, like a chat entry, sends and clears its text on Return), "grab" (a
// window that holds the keyboard grab). Reading "dump" on stdin prints the field's text as
// one base64 line of UTF-8.

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <unistd.h>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("plain");
    QWidget* field = nullptr;
    std::function<QString()> text;
    if (mode == QLatin1String("password")) {
        auto* edit = new QLineEdit;
        edit->setEchoMode(QLineEdit::Password);
        text = [edit] { return edit->text(); };
        field = edit;
    } else if (mode == QLatin1String("line")) {
        auto* edit = new QLineEdit;
        QObject::connect(edit, &QLineEdit::returnPressed, edit, &QLineEdit::clear);
        text = [edit] { return edit->text(); };
        field = edit;
    } else {
        auto* edit = new QPlainTextEdit;
        text = [edit] { return edit->toPlainText(); };
        field = edit;
    }
    field->setWindowTitle(QStringLiteral("field app ") + mode);
    field->resize(500, 300);
    field->show();
    field->activateWindow();
    field->setFocus();
    if (mode == QLatin1String("grab")) {
        // The grab succeeds only once the window is viewable: retry until it does.
        auto* retry = new QTimer(field);
        QObject::connect(retry, &QTimer::timeout, field, [field, retry] {
            if (field->windowHandle() && field->windowHandle()->setKeyboardGrabEnabled(true)) {
                retry->stop();
                std::printf("grabbed\n");
                std::fflush(stdout);
            }
        });
        retry->start(100);
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit();
            return;
        }
        if (QByteArray(buf, int(n)).contains("dump")) {
            std::printf("%s\n", text().toUtf8().toBase64().constData());
            std::fflush(stdout);
        }
    });
    return app.exec();
}
