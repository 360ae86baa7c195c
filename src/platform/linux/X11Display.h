#pragma once

#include <atomic>
#include <vector>

// Xlib stays out of headers: its macros (None, Bool, Status, KeyPress) break Qt's.
typedef struct _XDisplay Display;

namespace orvel {

// An own connection to the X server that never takes the process down: protocol errors are
// recorded for the caller to read, a lost connection marks the display dead instead of
// exiting. Use one instance from one thread at a time.
class X11Display {
  public:
    X11Display();
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    Display* get() const { return display_; }
    explicit operator bool() const { return display_ && alive(); }
    bool alive() const { return !dead_.load(); }

    // Waits for the server to handle every request so far, then answers the first error
    // code they raised since the last call (0 for none).
    int syncError();

    // Called when the connection is lost.
    void markDead();

  private:
    Display* display_ = nullptr;
    std::atomic<bool> dead_{false};
};

// One window property of 32-bit items (windows, atoms, cardinals); empty when missing.
std::vector<unsigned long> windowProperty(Display* d, unsigned long window, unsigned long name,
                                          unsigned long type);

}  // namespace orvel
