#pragma once

#include <functional>

namespace orvel {

// One raw key or button edge seen anywhere on the desktop.
struct KeyEdge {
    enum class Key { rightAlt, leftAlt, escape, other, button };

    Key key = Key::other;
    bool down = false;
    bool repeat = false;     // auto-repeat of a held key
    bool synthetic = false;  // came from the synthetic-event device (our typing, or a remote user)
    int code = 0;            // the platform's key or button number, for log lines
};

// Global key and button edges, seen without grabbing anything: the focused application still
// gets every key.
class KeyEventSource {
  public:
    using Handler = std::function<void(const KeyEdge&)>;
    using EscapeFilter = std::function<bool()>;

    virtual ~KeyEventSource() = default;

    // Starts delivering edges to handler on the main thread and answers whether it does. While
    // running, another call changes nothing and answers true.
    virtual bool start(Handler handler) = 0;
    virtual bool isRunning() const = 0;

    // Asked on the main thread for each Escape press aimed at one of the application's own
    // windows; answering true keeps the press from that window. The global edge is delivered
    // to the handler either way.
    virtual void setOwnEscapeFilter(EscapeFilter filter) = 0;
};

}  // namespace orvel
