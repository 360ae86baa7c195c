#pragma once

#include <QPoint>

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

namespace orvel::test {

// Keys and clicks on the test desktop through XTest, on a connection of its own. Keys go
// either through the X server's physical keyboard device, as a user's keys come, or through
// its XTest device, as synthetic typing does.
class XTestInput {
  public:
    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    // False when there is no display or no physical keyboard to send through.
    bool ready() const { return display_ && keyboard_; }

    void key(int code, bool down);
    void syntheticKey(int code, bool down);
    // Moves the pointer to the root-window position and clicks the first button there.
    void click(QPoint global);

    Display* display() const { return display_; }

  private:
    Display* display_ = nullptr;
    XDevice* keyboard_ = nullptr;
};

}  // namespace orvel::test
