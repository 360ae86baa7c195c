#pragma once

#include <QString>

#include <map>
#include <memory>
#include <set>

#include "X11Display.h"
#include "X11KeymapNoticeFilter.h"
#include "platform/KeySynthesizer.h"

struct _XkbDesc;

namespace orvel {

// XTest key events with Unicode keysyms on the keymap's spare key codes, changed through XKB
// in one request per batch. Before the first change of a job the spare keys and the Caps Lock
// state are written down in a file, so that a crash in the middle is repaired at the next start
// (repairAfterCrash()).
//
// Characters the layout has on a key of its own (level one or two, the first group, with the
// locked modifiers of the job's start) are typed on that key, Shift held by us where needed, as
// long as no input method may take the keys in and no other modifier is held.
//
// Spare keys are the key codes without symbols (19 on an evdev "us" map, about as many on
// other layouts) that no other client holds a grab on. A key with a symbol of its own is never
// used: an application that reads the keymap late, or a desktop daemon that grabbed it, would
// take a tap for that key's own function.
class X11KeySynthesizer : public KeySynthesizer {
  public:
    // recordPath empty: a file of the user's own under $XDG_RUNTIME_DIR, else the application
    // folder. Made on the application's thread, where there is an application, its windows are
    // kept from reloading the keymap at each change of a job (X11KeymapNoticeFilter).
    explicit X11KeySynthesizer(QString recordPath = {});
    ~X11KeySynthesizer() override;

    // Empties keys a crashed run left mapped, gives keys an older version borrowed their
    // symbols back and Caps Lock its state. Any thread.
    void repairAfterCrash();

    // The symbol a code point is typed with: Latin-1 symbols for U+00A0 to U+00FF (clients
    // without an input method, xterm among them, turn their Unicode symbols into one Latin-1
    // byte), the Unicode symbol for everything else.
    static unsigned long keysymFor(char32_t codePoint);

    std::vector<int> beginJob() override;
    std::map<char32_t, LayoutKey> layoutKeys(qint64 pid) override;
    bool layoutHolds(bool shiftDown) override;
    bool remap(const std::vector<KeyAssignment>& assignments) override;
    bool key(int code, bool down) override;
    int namedKey(NamedKey key) const override;
    void pause(std::chrono::microseconds duration) override;
    void endJob() override;
    std::map<int, char32_t> keep(const std::set<int>& codes) override;

  private:
    bool open();
    bool writeRecord();
    // After the keys changed: the record holds the kept keys, or is gone with none.
    void forgetOrRecordKept();
    // The keys among codes that another client has grabbed (with the modifiers given): our own
    // grab of them fails. syncAfter false: the caller syncs before it reads an error.
    std::vector<int> grabbedElsewhere(const std::vector<int>& codes, unsigned modifiers = 1u << 15,
                                      bool syncAfter = true);
    // The keys of the layout that type a character at the keyboard state of the job's start.
    void findLayoutKeys(unsigned mods, unsigned lockedMods, int group);
    // One change that empties free keys and gives borrowed keys their own symbol again.
    void restoreKeys(const std::set<int>& codes, const std::map<int, unsigned long>& borrowed);
    void changeMap(int lo, int hi);
    // Per-key autorepeat: a key held past the repeat delay (our process or the X server
    // starved between press and release) would type its character twice.
    void setRepeat(int code, bool on);

    QString recordPath_;
    std::unique_ptr<X11Display> display_;
    X11KeymapNoticeFilter notices_;
    _XkbDesc* xkb_ = nullptr;
    std::vector<int> spares_;
    std::map<char32_t, LayoutKey> layout_;
    unsigned layoutMods_ = 0;  // the modifiers layout_ was taken at (locked ones, Num Lock)
    std::set<int> changed_;
    std::set<int> kept_;  // keys left as they are past their job (keep())
    bool inJob_ = false;
    std::set<int> repeating_;  // keys of this job that repeat unless we stop them
    std::set<int> silenced_;   // keys whose repeat we stopped, back on at the end
    bool capsWasLocked_ = false;
    bool recorded_ = false;
    int shift_ = 50;
    int enter_ = 36;
    int tab_ = 23;
};

}  // namespace orvel
