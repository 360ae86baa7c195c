#include "HotkeyMonitor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "support/AppSupport.h"
#include "support/Log.h"

namespace orvel {
namespace {

// Two edges in the same direction closer than this are one bouncing edge.
constexpr double kBounceSeconds = 0.04;
// A second press sooner than this after the start cannot finish the dictation.
constexpr double kSecondPressSeconds = 0.65;
// The session's hold threshold: a key pressed this soon after the hot key is typing with a
// chord; one pressed later happens while the user dictates.
constexpr double kChordSeconds = 0.32;

}  // namespace

HotkeyMonitor::HotkeyMonitor(KeyEventSource& source, Scheduler& scheduler, QString debugLogPath,
                             QObject* parent)
    : QObject(parent),
      source_(source),
      scheduler_(scheduler),
      debugLogPath_(debugLogPath.isEmpty() ? defaultDebugLogPath() : std::move(debugLogPath)) {}

QString HotkeyMonitor::defaultDebugLogPath() {
    // A folder only the user can write to, never a fixed name in a shared one.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo info(runtime);
    const QString dir =
        !runtime.isEmpty() && info.isDir() && info.isWritable() ? runtime : AppSupport::root();
    return QDir(dir).filePath(QStringLiteral("orvel-hotkey.log"));
}

bool HotkeyMonitor::start() {
    if (source_.isRunning()) return true;
    const bool global = source_.start([this](const KeyEdge& edge) { handle(edge); });
    if (!escapeFilterInstalled_) {
        source_.setOwnEscapeFilter([this] { return consumeEscape_.load(); });
        escapeFilterInstalled_ = true;
    }
    const QByteArray line =
        QByteArray("[语] XInput2 monitors armed global=") + (global ? "1" : "0") +
        " local=" + (escapeFilterInstalled_ ? "1" : "0") + " trusted=" + (global ? "1" : "0");
    logEvent("%s", line.constData() + qstrlen("[语] "));
    appendDebugLine(line + '\n', true);
    return global;
}

void HotkeyMonitor::markSessionStarted() {
    std::lock_guard lock(lock_);
    edges_.ignoreUntil = scheduler_.now() + kSecondPressSeconds;
    if (edges_.lastPressDuration == 0) {
        edges_.releasedAfterStart = false;
        edges_.holding = true;
    }
    edges_.muted = false;
    edges_.swallowUntilUp = false;
}

HotkeyChoice HotkeyMonitor::choice() const {
    std::lock_guard lock(lock_);
    return choice_;
}

void HotkeyMonitor::setChoice(HotkeyChoice choice) {
    std::lock_guard lock(lock_);
    choice_ = choice;
    edges_.holding = false;
    edges_.swallowUntilUp = false;
}

void HotkeyMonitor::setMuted(bool on) {
    std::lock_guard lock(lock_);
    edges_.muted = on;
}

void HotkeyMonitor::setSwallowUntilUp(bool on) {
    std::lock_guard lock(lock_);
    edges_.swallowUntilUp = on;
}

void HotkeyMonitor::endMutedTyping(bool hotkeyDown) {
    std::lock_guard lock(lock_);
    edges_.muted = false;
    edges_.swallowUntilUp = edges_.holding || hotkeyDown;
}

HotkeyMonitor::Edges HotkeyMonitor::edges() const {
    std::lock_guard lock(lock_);
    return edges_;
}

void HotkeyMonitor::handle(const KeyEdge& edge) {
    KeyEdge::Key hotKey;
    {
        std::lock_guard lock(lock_);
        // Our own typing comes from the synthetic device; a remote-desktop user's keys come
        // the same way, so they are ignored only while we type.
        if (edge.synthetic && edges_.muted) return;
        hotKey = HotkeyChoices::key(choice_);
    }
    if (edge.key == hotKey) {
        if (!edge.repeat) handleHotkey(edge);
        return;
    }
    if (!edge.down || edge.repeat) return;
    if (edge.key == KeyEdge::Key::escape) {
        if (consumeEscape_.load()) emit escape();
        emit escapePressed();
        return;
    }
    // A click or a scroll while speaking is part of working, never a chord.
    if (edge.key == KeyEdge::Key::button) {
        emit buttonPressed(edge.code);
        return;
    }
    const Date now = scheduler_.now();
    bool chorded = false;
    {
        std::lock_guard lock(lock_);
        if (edges_.holding && !edges_.muted && !edges_.swallowUntilUp &&
            now - edges_.pressBeganAt <= kChordSeconds) {
            edges_.swallowUntilUp = true;
            chorded = true;
        }
    }
    if (!chorded) return;
    logEvent("hotkey chord key=%d", edge.code);
    emit chord();
}

void HotkeyMonitor::handleHotkey(const KeyEdge& edge) {
    const bool down = edge.down;
    const Date now = scheduler_.now();
    double duration = 0;
    {
        std::lock_guard lock(lock_);
        if (now - edges_.lastEdgeAt < kBounceSeconds && down == edges_.lastEdgeDown) return;
        if (edges_.muted || edges_.swallowUntilUp) {
            edges_.holding = down;
            edges_.lastEdgeAt = now;
            edges_.lastEdgeDown = down;
            if (!down) {
                edges_.swallowUntilUp = false;
                edges_.releasedAfterStart = true;
            }
            return;
        }
        if (down == edges_.holding) return;
        edges_.holding = down;
        edges_.lastEdgeAt = now;
        edges_.lastEdgeDown = down;
        if (down) {
            edges_.pressBeganAt = now;
            edges_.lastPressDuration = 0;
        } else {
            duration = now - edges_.pressBeganAt;
            edges_.lastPressDuration = duration;
            edges_.releasedAfterStart = true;
        }
    }
    if (down) {
        logEvent("hotkey down key=%d", edge.code);
        appendDebugLine("[语] hotkey down key=" + QByteArray::number(edge.code) + '\n', false);
        emit this->down();
    } else {
        logEvent("hotkey up key=%d dur=%.3f", edge.code, duration);
        emit up();
    }
}

void HotkeyMonitor::appendDebugLine(const QByteArray& line, bool create) const {
    // Never through a link, never blocking on something that is not a plain file, readable
    // by the user alone; every failure is silent.
    int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    const int fd = ::open(QFile::encodeName(debugLogPath_).constData(), flags, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
        (void)written;
    }
    ::close(fd);
}

}  // namespace orvel
