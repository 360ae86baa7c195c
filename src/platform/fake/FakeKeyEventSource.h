#pragma once

#include "platform/KeyEventSource.h"

namespace orvel {

// A key source that a test drives edge by edge, on the calling thread.
class FakeKeyEventSource : public KeyEventSource {
  public:
    bool start(Handler handler) override {
        ++startCalls;
        if (running_) return true;
        if (!startSucceeds) return false;
        handler_ = std::move(handler);
        running_ = true;
        return true;
    }
    bool isRunning() const override { return running_; }
    void setOwnEscapeFilter(EscapeFilter filter) override { filter_ = std::move(filter); }

    void send(const KeyEdge& edge) {
        if (handler_) handler_(edge);
    }
    // An Escape press in one of the application's own windows: answers whether it was kept
    // from the window.
    bool ownWindowEscape() const { return filter_ && filter_(); }

    bool startSucceeds = true;
    int startCalls = 0;

  private:
    bool running_ = false;
    Handler handler_;
    EscapeFilter filter_;
};

}  // namespace orvel
