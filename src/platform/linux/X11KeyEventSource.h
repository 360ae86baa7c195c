#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <set>

#include "X11Display.h"
#include "platform/KeyEventSource.h"

namespace orvel {

// XInput2 raw key and button events on the root window, on an own connection read on the
// main thread: nothing is grabbed, and events arrive even while another client holds a grab.
// Events from the XTest devices are marked synthetic.
class X11KeyEventSource : public QObject, public KeyEventSource {
    Q_OBJECT

  public:
    // The physical keys, by their evdev key codes.
    static constexpr int rightAltCode = 108;
    static constexpr int leftAltCode = 64;
    static constexpr int escapeCode = 9;

    explicit X11KeyEventSource(QObject* parent = nullptr);
    ~X11KeyEventSource() override;

    bool start(Handler handler) override;
    bool isRunning() const override { return notifier_ != nullptr; }
    void setOwnEscapeFilter(EscapeFilter filter) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void readEvents();
    void findSyntheticDevices();

    std::unique_ptr<X11Display> display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int xiOpcode_ = 0;
    std::set<int> syntheticDevices_;
    Handler handler_;
    EscapeFilter escapeFilter_;
    bool filterInstalled_ = false;
};

}  // namespace orvel
