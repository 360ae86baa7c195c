#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

#include "HotkeyChoice.h"
#include "platform/KeyEventSource.h"
#include "platform/Scheduler.h"
#include "support/Date.h"

namespace orvel {

// Watches the chosen Alt key everywhere on the desktop and reports its clean edges, and
// Escape while a dictation can be cancelled. Whether a press is a hold, a tap or a second tap
// is the session's decision, made from the timing fields read here.
//
// A press of another key soon after a reported press (AltGr+Q for "@", Alt+Tab) is a chord:
// chord() is emitted once, and that press's release is not reported, so the session can drop
// the gesture quietly. Only a key pressed within the hold threshold counts: later keys, and
// mouse buttons or the wheel at any time, leave a long hold-to-talk dictation alone. The keys
// themselves always reach the application.
class HotkeyMonitor : public QObject {
    Q_OBJECT

  public:
    // The edge fields, as one consistent snapshot.
    struct Edges {
        bool holding = false;
        Date ignoreUntil = distantPast;
        bool releasedAfterStart = false;
        Date lastEdgeAt = distantPast;
        bool lastEdgeDown = false;
        Date pressBeganAt = distantPast;
        double lastPressDuration = 0;
        bool muted = false;
        bool swallowUntilUp = false;
    };
    static constexpr Date distantPast = Date::fromSeconds(-62135596800.0);

    // debugLogPath empty: a file of the user's own under $XDG_RUNTIME_DIR, else the
    // application folder.
    HotkeyMonitor(KeyEventSource& source, Scheduler& scheduler, QString debugLogPath = {},
                  QObject* parent = nullptr);

    // Starts watching when not yet watching; answers whether the hot key works.
    bool start();
    // A dictation has started.
    void markSessionStarted();

    HotkeyChoice choice() const;
    // Changes the key, and forgets a press of the previous one.
    void setChoice(HotkeyChoice choice);

    bool consumeEscape() const { return consumeEscape_.load(); }
    void setConsumeEscape(bool on) { consumeEscape_.store(on); }

    void setMuted(bool on);
    void setSwallowUntilUp(bool on);
    // Ends the mute around typing: edges are reported again, except the release of a hot key
    // still held (holding, or hotkeyDown by the hardware state), which stays silent.
    void endMutedTyping(bool hotkeyDown);

    Edges edges() const;

    static QString defaultDebugLogPath();

  signals:
    void down();
    void up();
    void escape();
    void chord();
    // Every Escape press and every pointer button press anywhere on the desktop, a dictation
    // or not (our own typing aside): what dismisses a window that never has the keyboard.
    void escapePressed();
    void buttonPressed(int button);

  private:
    void handle(const KeyEdge& edge);
    void handleHotkey(const KeyEdge& edge);
    void appendDebugLine(const QByteArray& line, bool create) const;

    KeyEventSource& source_;
    Scheduler& scheduler_;
    QString debugLogPath_;
    std::atomic<bool> consumeEscape_{false};

    mutable std::mutex lock_;
    HotkeyChoice choice_ = HotkeyChoices::defaultChoice;
    Edges edges_;
    bool escapeFilterInstalled_ = false;
};

}  // namespace orvel
