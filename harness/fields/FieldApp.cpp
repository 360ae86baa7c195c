// A small application for the typing tests: one focused text field that tells its contents
// when asked. Modes: "plain" (QPlainTextEdit), "password" (a password QLineEdit), "line" (a
// one-line QLineEdit that, like a chat entry, sends and clears its text on Return), "lineedit"
// (a one-line QLineEdit that counts its activations, Return), "maxlength" (the same, holding at
// most 12 characters), "textedit" (a rich-text QTextEdit), "grab" (a window that holds the
// keyboard grab), "split" (two views of one text, the focus moving from the first to the second
// once the text holds 10 characters), "reversing" (a plain text edit that puts every character
// after its 10th at the 10th place, so that they arrive in reverse order), "latebreak" (a plain
// text edit that puts a line break in 300 ms after its key, at the caret of then, as a target
// that takes that key on another path than text keys), "slow" (a plain text edit that takes
// in each key 80 ms after the one before, as a target far behind its events). Commands, one a
// line on
// stdin: "dump" prints the field's text as one base64 line of UTF-8; "clear" empties the field and
// prints "cleared"; "activations" prints how often a one-line field fired its default action.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <unistd.h>
#include <cstdio>
#include <deque>
#include <memory>

namespace {

constexpr int kTurnAt = 10;

// Characters after the 10th go in at the 10th place.
class ReversingEdit : public QPlainTextEdit {
  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (document()->characterCount() - 1 >= kTurnAt && !e->text().isEmpty() &&
            e->text().at(0).isPrint()) {
            QTextCursor at(document());
            at.setPosition(kTurnAt);
            at.insertText(e->text());
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

// The line-break key takes effect late, behind the keys that follow it.
class LateBreakEdit : public QPlainTextEdit {
  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            QTimer::singleShot(300, this, [this] { insertPlainText(QStringLiteral("\n")); });
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

// Every key goes in kSlowKeyMs after the one before: the field keeps showing more, late.
constexpr int kSlowKeyMs = 80;

class SlowEdit : public QPlainTextEdit {
  public:
    SlowEdit() {
        pace_.setInterval(kSlowKeyMs);
        QObject::connect(&pace_, &QTimer::timeout, this, [this] {
            if (queue_.empty()) {
                pace_.stop();
                return;
            }
            std::unique_ptr<QKeyEvent> e = std::move(queue_.front());
            queue_.pop_front();
            QPlainTextEdit::keyPressEvent(e.get());
        });
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        queue_.emplace_back(e->clone());
        if (!pace_.isActive()) pace_.start();
    }

  private:
    QTimer pace_;
    std::deque<std::unique_ptr<QKeyEvent>> queue_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("plain");
    QWidget* field = nullptr;
    std::function<QString()> text;
    std::function<void()> clear;
    int activations = 0;
    if (mode == QLatin1String("password")) {
        auto* edit = new QLineEdit;
        edit->setEchoMode(QLineEdit::Password);
        text = [edit] { return edit->text(); };
        clear = [edit] { edit->clear(); };
        field = edit;
    } else if (mode == QLatin1String("line")) {
        auto* edit = new QLineEdit;
        QObject::connect(edit, &QLineEdit::returnPressed, edit, &QLineEdit::clear);
        text = [edit] { return edit->text(); };
        clear = [edit] { edit->clear(); };
        field = edit;
    } else if (mode == QLatin1String("lineedit") || mode == QLatin1String("maxlength")) {
        auto* edit = new QLineEdit;
        if (mode == QLatin1String("maxlength")) edit->setMaxLength(12);
        QObject::connect(edit, &QLineEdit::returnPressed, edit, [&activations] { ++activations; });
        text = [edit] { return edit->text(); };
        clear = [edit] { edit->clear(); };
        field = edit;
    } else if (mode == QLatin1String("split")) {
        auto* box = new QWidget;
        auto* first = new QPlainTextEdit(box);
        auto* second = new QPlainTextEdit(box);
        second->setDocument(first->document());
        first->setGeometry(0, 0, 500, 140);
        second->setGeometry(0, 150, 500, 140);
        QObject::connect(
            first->document(), &QTextDocument::contentsChanged, second, [first, second] {
                if (!first->hasFocus() || first->document()->characterCount() - 1 < kTurnAt) return;
                // The second view goes on where the first stopped: the text reads as typed.
                second->moveCursor(QTextCursor::End);
                second->setFocus();
            });
        text = [first] { return first->toPlainText(); };
        clear = [first] { first->clear(); };
        field = box;
        QTimer::singleShot(0, first, [first] { first->setFocus(); });
    } else if (mode == QLatin1String("reversing")) {
        auto* edit = new ReversingEdit;
        text = [edit] { return edit->toPlainText(); };
        clear = [edit] { edit->clear(); };
        field = edit;
    } else if (mode == QLatin1String("latebreak")) {
        auto* edit = new LateBreakEdit;
        text = [edit] { return edit->toPlainText(); };
        clear = [edit] { edit->clear(); };
        field = edit;
    } else if (mode == QLatin1String("slow")) {
        auto* edit = new SlowEdit;
        text = [edit] { return edit->toPlainText(); };
        clear = [edit] { edit->clear(); };
        field = edit;
    } else if (mode == QLatin1String("textedit")) {
        auto* edit = new QTextEdit;
        text = [edit] { return edit->toPlainText(); };
        clear = [edit] { edit->clear(); };
        field = edit;
    } else {
        auto* edit = new QPlainTextEdit;
        text = [edit] { return edit->toPlainText(); };
        clear = [edit] { edit->clear(); };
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
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending += QByteArray(buf, int(n));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "dump") {
                std::printf("%s\n", text().toUtf8().toBase64().constData());
            } else if (command == "clear") {
                clear();
                std::printf("cleared\n");
            } else if (command == "activations") {
                std::printf("%d\n", activations);
            }
            std::fflush(stdout);
        }
    });
    return app.exec();
}
