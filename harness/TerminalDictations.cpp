/*
 * Types a series of texts into an xterm at a set spacing and reports what arrived, the method of
 * each insertion and its delay from call to first key. Inside the terminal, cat copies the typed
 * input to a file that is compared with the joined texts. Insertions are started without waiting
 * for the one before, so a short spacing makes them overlap. Calls, outcomes and first keys are
 * matched by index.
 */
#include "TerminalDictations.h"

#include <QCoroTask>
#include <QFile>
#include <QTimer>

#include <signal.h>

#include <memory>
#include <optional>

#include "harness/DesktopApp.h"
#include "harness/FirstKeyClock.h"

namespace orvel::test {
namespace {

using Outcome = TextInjector::Outcome;

QCoro::Task<void> drive(TextInjector* injector, QString text,
                        std::shared_ptr<std::optional<Outcome>> out) {
    // The result slot stays empty until the insertion ends, which is how run() recognises an
    // unfinished one.
    QCoro::Task<Outcome> inserting = injector->insert(std::move(text));
    *out = co_await inserting;
}

QString readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a polling caller simply tries again.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TerminalDictations TerminalDictations::run(RealDesktop& desk, const QStringList& texts,
                                           std::chrono::milliseconds apart, int niceness,
                                           int timeoutMs,
                                           const std::function<void(qint64)>& started) {
    TerminalDictations result;
    result.expected = texts.join(QString());
    DesktopApp terminal;
    // A file of its own for every run in the desktop's folder.
    static int runs = 0;
    // An old file of the same name would satisfy the exists() wait below before the new shell is
    // ready. sh -c binds the argument after its script to $0, so the path needs no quoting.
    const QString out = desk.dir.filePath(QStringLiteral("terminal-%1.out").arg(++runs));
    // The terminal maps its window before its shell runs, and a tty being set up may drop
    // keys: typing starts once the shell has opened its output file.
    QStringList command{QStringLiteral("xterm"),
                        QStringLiteral("-u8"),
                        QStringLiteral("-e"),
                        QStringLiteral("sh"),
                        QStringLiteral("-c"),
                        QStringLiteral("cat > \"$0\""),
                        out};
    // nice becomes xterm: the pid is the terminal's.
    if (niceness != 0)
        command = QStringList{QStringLiteral("-n"), QString::number(niceness)} + command;
    // A niceness of 5 runs "nice -n 5 xterm -u8 ...". With 0, takeFirst() moves "xterm" out of the
    // arguments to be the program.
    const QString program = niceness != 0 ? QStringLiteral("nice") : command.takeFirst();
    if (!terminal.start(program, command) ||
        !RealDesktop::waitUntil([&] { return desk.isFront(terminal.pid()); }) ||
        !RealDesktop::waitUntil([&] { return QFile::exists(out); })) {
        // Only `expected` is filled here; a caller sees no methods and no arrived text.
        return result;
    }
    // Done while the terminal is known to be in front, and before the callback, which may stop the
    // process.
    QCoro::waitFor(desk.tracker.captureSession());
    if (started) started(terminal.pid());

    // An injector of its own, on a keyboard that notes each job's first key.
    FirstKeyClock keys(desk.platform.synth);
    // Shares the desktop's ports except the keyboard. Being declared after `keys`, it is destroyed
    // before it.
    TextInjector injector({desk.scheduler, keys, desk.platform.modifiers, desk.pasteboard,
                           desk.secure, desk.platform.permissions, desk.ax, desk.workspace,
                           desk.tracker});
    std::vector<FirstKeyClock::Clock::time_point> calls;
    std::vector<std::shared_ptr<std::optional<Outcome>>> outcomes;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // The first text goes out at once. The pause runs the event loop, so earlier insertions go
        // on meanwhile; it must stay below kTimeoutMs, where waitUntil() gives up.
        if (i > 0) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.setTimerType(Qt::PreciseTimer);
            pause.start(apart);
            RealDesktop::waitUntil([&] { return !pause.isActive(); });
        }
        // Taken before drive(), which runs into the insertion at once and returns only when that
        // suspends or ends.
        calls.push_back(FirstKeyClock::Clock::now());
        outcomes.push_back(std::make_shared<std::optional<Outcome>>());
        drive(&injector, texts[i], outcomes.back());
    }
    // Running out of time is not an error here: unfinished insertions are reported as such below.
    RealDesktop::waitUntil(
        [&] {
            for (const auto& o : outcomes) {
                if (!*o) return false;
            }
            return injector.keysReleased();
        },
        timeoutMs);
    // Sent keys still have to pass through the terminal and cat, so the file is polled. If the
    // text differs, this lasts the full default time and whatever is there is reported.
    RealDesktop::waitUntil([&] { return readFile(out) == result.expected; });
    result.arrived = readFile(out);
    const std::vector<FirstKeyClock::Clock::time_point> firsts = keys.firstKeys();
    for (size_t i = 0; i < calls.size(); ++i) {
        result.methods << (*outcomes[i] ? (*outcomes[i])->method : QStringLiteral("unfinished"));
        // There may be fewer first keys than calls, which leaves startMs shorter than methods. A
        // call at 100 ms with its first key at 112.5 ms gives 12.5.
        if (i < firsts.size()) {
            result.startMs.push_back(
                std::chrono::duration<double, std::milli>(firsts[i] - calls[i]).count());
        }
    }
    // A test may have left it stopped.
    ::kill(pid_t(terminal.pid()), SIGCONT);
    // A stopped process would leave this signal pending, hence the SIGCONT before it.
    terminal.process.terminate();
    terminal.process.waitForFinished(5000);
    return result;
}

QStringList TerminalDictations::sample() {
    // Only the last text ends in a newline. A tty in its usual line mode hands over whole lines,
    // so cat receives nothing until then.
    return {QStringLiteral("Call Anna at noon. "),   QStringLiteral("Send the draft today. "),
            QStringLiteral("Book a room for ten. "), QStringLiteral("The demo went well. "),
            QStringLiteral("Ask Ben about it. "),    QStringLiteral("Lunch is at one. "),
            QStringLiteral("Move the call to 2. "),  QStringLiteral("Print the report. "),
            QStringLiteral("Reply to the mail. "),   QStringLiteral("See you on Monday.\n")};
}

QStringList TerminalDictations::keyReuse() {
    // Accented letters and Chinese characters that change from line to line. Each text ends in a
    // newline, so each reaches cat as a line of its own.
    return {QStringLiteral("Crème brûlée à la française.\n"),
            QStringLiteral("Øresund, Åland, Šibenik, Łódź.\n"),
            QStringLiteral("Ærøskøbing, Ñandú, Üsküdar, Ćevapi.\n"),
            QStringLiteral("会议改到周四下午三点。\n"),
            QStringLiteral("Ÿ, Ğ, Ş, İ, Ő, Ű, Ș, Ț, þ, ð.\n"),
            QStringLiteral("Straße, Größe, Übermaß, Æsir.\n"),
            QStringLiteral("数据备份已经完成，请检查日志。\n"),
            QStringLiteral("Ça va? Où est la forêt d'Écouves?\n")};
}

}  // namespace orvel::test
