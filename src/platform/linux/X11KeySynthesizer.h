#pragma once

#include <QString>

#include <memory>
#include <set>

#include "X11Display.h"
#include "platform/KeySynthesizer.h"

struct _XkbDesc;

namespace orvel {

// XTest key events with Unicode keysyms on the keymap's spare key codes, changed through XKB
// in one request per batch. Before the first change of a job the spare keys and the Caps Lock
// state are written down in a file, so that a crash in the middle is repaired at the next
// start (repairAfterCrash()).
class X11KeySynthesizer : public KeySynthesizer {
  public:
    // recordPath empty: a file of the user's own under $XDG_RUNTIME_DIR, else the application
    // folder.
    explicit X11KeySynthesizer(QString recordPath = {});
    ~X11KeySynthesizer() override;

    // Empties keys a crashed run left mapped and gives Caps Lock back. Any thread.
    void repairAfterCrash();

    std::vector<int> beginJob() override;
    bool remap(const std::vector<KeyAssignment>& assignments) override;
    bool key(int code, bool down) override;
    int namedKey(NamedKey key) const override;
    void pause(std::chrono::microseconds duration) override;
    void endJob() override;

  private:
    bool open();
    bool writeRecord();
    void emptyKeys(const std::set<int>& codes);

    QString recordPath_;
    std::unique_ptr<X11Display> display_;
    _XkbDesc* xkb_ = nullptr;
    std::vector<int> spares_;
    std::set<int> changed_;
    bool capsWasLocked_ = false;
    bool recorded_ = false;
    int shift_ = 50;
    int enter_ = 36;
    int tab_ = 23;
};

}  // namespace orvel
