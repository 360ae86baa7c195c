#pragma once

#include <QAbstractNativeEventFilter>

#include <atomic>

namespace orvel {

// Keeps the application's own windows from reloading the keyboard map at every keymap change
// the typing makes. Qt answers each notice of a change by fetching the whole map from the
// server on the main thread, some milliseconds each time, and the typing waits on the main
// thread between its batches. The application never types into its own windows, so they have
// no use for the spare keys' passing symbols.
//
// Held from a job's first change until just before its keys are restored: the notice of the
// restore reaches Qt, which then reloads once, with whatever else changed meanwhile (a layout
// the user switched to while the keys were typed). Only keyboard map notices are held back.
class X11KeymapNoticeFilter : public QAbstractNativeEventFilter {
  public:
    // Installs itself on the application, when there is one and this is its thread.
    X11KeymapNoticeFilter();
    ~X11KeymapNoticeFilter() override;
    X11KeymapNoticeFilter(const X11KeymapNoticeFilter&) = delete;
    X11KeymapNoticeFilter& operator=(const X11KeymapNoticeFilter&) = delete;

    // The server's first event code of the XKB extension; until it is known only core
    // notices are held back. Any thread.
    void setXkbEventBase(int base) { xkbEventBase_ = base; }
    // Any thread.
    void hold(bool on) { held_ = on; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    bool installed_ = false;
    std::atomic<int> xkbEventBase_{-1};
    std::atomic<bool> held_{false};
};

}  // namespace orvel
