/*
 * Types characters by putting them on empty key codes of the X keymap and faking presses through
 * XTest, and finds the layout's own keys that already type a character. beginJob() picks the free
 * codes and notes Caps Lock and key repeat, remap() and key() do the typing, and endJob() puts
 * things back except for the keys given to keep(). xkb_ is a local copy of the keymap, edited
 * first and then sent. A record file written before the first change lets repairAfterCrash() undo
 * what a dead process left.
 */
#include "X11KeySynthesizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "X11InputMethods.h"
#include "support/AppSupport.h"
#include "support/Log.h"

namespace orvel {
namespace {

constexpr KeySym kUnicodeKeysym = 0x01000000;

// Tells a key filled by remap() from an ordinary one by its first symbol. An "a" from remap() is
// 0x01000061 and counts, while the layout's own "a" is 0x61 and does not.
bool carriesCharacter(XkbDescPtr xkb, int code) {
    if (XkbKeyNumGroups(xkb, code) == 0) return false;
    const KeySym sym = XkbKeySymEntry(xkb, code, 0, 0);
    return (sym & 0xff000000) == kUnicodeKeysym || (sym >= 0xa0 && sym <= 0xff);
}

// The character a layout key's symbol types: Latin-1 and Unicode symbols that are no control
// characters; 0 for the rest (keypad, dead keys, functions).
char32_t layoutCodePoint(KeySym sym) {
    char32_t cp = 0;
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) {
        cp = char32_t(sym);
    } else if ((sym & 0xff000000) == kUnicodeKeysym) {
        cp = char32_t(sym & 0x00ffffff);
    }
    // Drops control characters that came in as Unicode symbols: 0x01000007 gives 7 and so 0,
    // whereas 0x010020ac gives 0x20ac, the euro sign.
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp > 0x10ffff) return 0;
    return cp;
}

QString defaultRecordPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo info(runtime);
    const QString dir =
        !runtime.isEmpty() && info.isDir() && info.isWritable() ? runtime : AppSupport::root();
    return QDir(dir).filePath(QStringLiteral("orvel-spare-keys"));
}

}  // namespace

X11KeySynthesizer::X11KeySynthesizer(QString recordPath)
    : recordPath_(recordPath.isEmpty() ? defaultRecordPath() : std::move(recordPath)) {}

X11KeySynthesizer::~X11KeySynthesizer() {
    // Frees the local copy only; keys still changed or kept on the server are not restored here.
    if (xkb_) XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
}

bool X11KeySynthesizer::open() {
    if (display_ && *display_) return true;
    // Reached on first use or after the connection was lost. The old copy of the keymap belongs to
    // the old connection, so it goes too, and beginJob() or repairAfterCrash() fetches a new one.
    if (xkb_) XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
    xkb_ = nullptr;
    display_ = std::make_unique<X11Display>();
    Display* d = display_->get();
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!*display_ || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        logEvent("typing no XTest display");
        display_.reset();
        return false;
    }
    int opcode = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(d, &opcode, &event, &error, &xkbMajor, &xkbMinor)) {
        notices_.setXkbEventBase(event);
    }
    // XKeysymToKeycode answers 0 where no key has the symbol, and namedKey() passes that 0 on.
    shift_ = XKeysymToKeycode(d, XK_Shift_L);
    enter_ = XKeysymToKeycode(d, XK_Return);
    tab_ = XKeysymToKeycode(d, XK_Tab);
    return true;
}

unsigned long X11KeySynthesizer::keysymFor(char32_t codePoint) {
    // Latin-1 symbols from 0xa0 up equal their code points, so "é" stays 0xe9. Other characters
    // get the Unicode prefix, ASCII included: "a" becomes 0x01000061.
    if (codePoint >= 0xa0 && codePoint <= 0xff) return codePoint;
    return kUnicodeKeysym | KeySym(codePoint);
}

void X11KeySynthesizer::repairAfterCrash() {
    QFile file(recordPath_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // Without a display the record stays in place, so a later call can still do the repair.
    if (!open()) return;
    std::set<int> left;
    std::set<int> silenced;
    std::map<int, unsigned long> borrowed;
    bool capsWasLocked = false;
    // X key codes run from 8 to 255. Text that is no number turns into 0 and is dropped by the
    // same test.
    const auto validCode = [](int code) { return code >= 8 && code <= 255; };
    for (const QByteArray& line : lines) {
        if (line.startsWith("caps=")) capsWasLocked = line.mid(5) == "1";
        if (line.startsWith("keys=")) {
            for (const QByteArray& k : line.mid(5).split(',')) {
                const int code = k.toInt();
                if (validCode(code)) left.insert(code);
            }
        }
        if (line.startsWith("repeat=")) {
            for (const QByteArray& k : line.mid(7).split(',')) {
                const int code = k.toInt();
                if (validCode(code)) silenced.insert(code);
            }
        }
        if (line.startsWith("borrowed=")) {
            for (const QByteArray& entry : line.mid(9).split(',')) {
                const QList<QByteArray> parts = entry.split(':');
                if (parts.size() != 2) continue;
                const int code = parts[0].toInt();
                bool ok = false;
                const unsigned long sym = parts[1].toULong(&ok, 16);
                // Any multimedia symbol: what an earlier version borrowed goes back too.
                if (validCode(code) && ok && sym >= 0x1008FF00 && sym <= 0x1008FFFF) {
                    borrowed[code] = sym;
                }
            }
        }
    }
    Display* d = display_->get();
    xkb_ = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    std::set<int> ours;
    if (xkb_) {
        const auto inMap = [&](int code) {
            return code >= xkb_->min_key_code && code <= xkb_->max_key_code;
        };
        // Only keys that still carry a character are ours to empty or give back.
        for (int code : left) {
            if (inMap(code) && !borrowed.count(code) && carriesCharacter(xkb_, code)) {
                ours.insert(code);
            }
        }
        std::map<int, unsigned long> giveBack;
        for (const auto& [code, sym] : borrowed) {
            if (inMap(code) && carriesCharacter(xkb_, code)) {
                giveBack[code] = sym;
                ours.insert(code);
            }
        }
        restoreKeys(ours, giveBack);
    }
    for (int code : silenced) setRepeat(code, true);
    XkbStateRec state{};
    if (capsWasLocked && XkbGetState(d, XkbUseCoreKbd, &state) == Success &&
        !(state.locked_mods & LockMask)) {
        XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    }
    // Waits until the server has handled the repairs before the record is deleted, so a crash in
    // between leaves the record for another try.
    display_->syncError();
    QFile::remove(recordPath_);
    logEvent("typing repaired keys=%d caps=%d repeat=%d", int(ours.size()), capsWasLocked ? 1 : 0,
             int(silenced.size()));
}

std::vector<int> X11KeySynthesizer::beginJob() {
    inJob_ = true;
    // The sets of the last job are cleared before anything can fail, so a job that does not get
    // going leaves endJob() nothing old to restore. kept_ is left alone because it outlives jobs.
    changed_.clear();
    repeating_.clear();
    silenced_.clear();
    recorded_ = false;
    spares_.clear();
    if (!open()) return {};
    Display* d = display_->get();
    if (xkb_) XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
    xkb_ = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb_) return {};
    std::vector<int> free;
    for (int code = xkb_->min_key_code; code <= xkb_->max_key_code; ++code) {
        // A key without a group types nothing, so it can be lent a character. Kept keys are left
        // out even when empty, or a new character could replace the one they hold.
        if (XkbKeyNumGroups(xkb_, code) == 0 && !kept_.count(code)) free.push_back(code);
    }
    const std::vector<int> taken = grabbedElsewhere(free);
    for (int code : free) {
        if (std::find(taken.begin(), taken.end(), code) == taken.end()) spares_.push_back(code);
    }
    XkbStateRec state{};
    const bool known = XkbGetState(d, XkbUseCoreKbd, &state) == Success;
    capsWasLocked_ = known && (state.locked_mods & LockMask);
    layout_.clear();
    // With the modifier state unknown, layout_ stays empty and the spare keys have to do all the
    // typing.
    if (known) findLayoutKeys(state.mods, state.locked_mods, state.group);
    logEvent("typing spare keys free=%d grabbed=%d layout=%d", int(spares_.size()),
             int(taken.size()), int(layout_.size()));
    XKeyboardState keyboard{};
    XGetKeyboardControl(d, &keyboard);
    const auto repeats = [&keyboard](int code) {
        // auto_repeats holds one bit per key code: code 38 is bit 6 of byte 4.
        return code >= 0 && code < 256 && (keyboard.auto_repeats[code / 8] & (1 << (code % 8)));
    };
    // repeating_ has to be complete before the first writeRecord(), which writes once per job and
    // puts the set into the file.
    for (int code : spares_) {
        if (repeats(code)) repeating_.insert(code);
    }
    // A kept key is tapped again where it still carries the character.
    for (int code : kept_) {
        if (repeats(code)) repeating_.insert(code);
    }
    for (int code : {int(enter_), int(tab_)}) {
        if (repeats(code)) repeating_.insert(code);
    }
    for (const auto& entry : layout_) {
        if (repeats(entry.second.code)) repeating_.insert(entry.second.code);
    }
    if (capsWasLocked_) {
        // Caps Lock would turn every typed letter into a capital, Unicode symbols included.
        if (!writeRecord()) return {};
        XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
        display_->syncError();
    }
    return spares_;
}

void X11KeySynthesizer::findLayoutKeys(unsigned mods, unsigned lockedMods, int group) {
    // Caps Lock is released for the job; anything else held or latched now, or a layout other
    // than the first, and the spare keys type everything.
    layoutMods_ = lockedMods & ~unsigned(LockMask);
    if ((mods & ~unsigned(LockMask)) != layoutMods_ || group != 0) return;
    std::map<int, std::vector<int>> codesAt;  // by Shift held
    for (const bool shift : {false, true}) {
        const unsigned at = layoutMods_ | (shift ? ShiftMask : 0);
        for (int code = xkb_->min_key_code; code <= xkb_->max_key_code; ++code) {
            // A kept key carries a character only until it is let go.
            if (XkbKeyNumGroups(xkb_, code) == 0 || kept_.count(code)) continue;
            unsigned consumed = 0;
            KeySym sym = NoSymbol;
            if (!XkbTranslateKeyCode(xkb_, KeyCode(code), XkbBuildCoreState(at, 0), &consumed,
                                     &sym)) {
                continue;
            }
            const char32_t cp = layoutCodePoint(sym);
            // The first key found keeps a character: one without Shift where there is one.
            if (cp != 0 && layout_.emplace(cp, LayoutKey{code, shift}).second) {
                codesAt[shift ? 1 : 0].push_back(code);
            }
        }
    }
    // A key another client grabbed at the state of the taps would go to it.
    for (const auto& level : codesAt) {
        const bool shift = level.first != 0;
        const std::vector<int> taken =
            grabbedElsewhere(level.second, layoutMods_ | (shift ? ShiftMask : 0));
        for (int code : taken) {
            // Drops only the Shift state that is grabbed: a key grabbed with Shift loses "!" but
            // keeps its "1". Characters dropped here are not looked up on another key.
            std::erase_if(layout_, [code, shift](const auto& entry) {
                return entry.second == LayoutKey{code, shift};
            });
        }
    }
}

std::map<char32_t, LayoutKey> X11KeySynthesizer::layoutKeys(qint64 pid) {
    if (layout_.empty() || !display_ || !*display_) return {};
    if (X11InputMethods::mayCompose(display_->get(), pid)) {
        logEvent("typing on spare keys only: an input method may take the keys in");
        return {};
    }
    return layout_;
}

bool X11KeySynthesizer::layoutHolds(bool shiftDown) {
    if (!display_ || !*display_) return false;
    XkbStateRec state{};
    if (XkbGetState(display_->get(), XkbUseCoreKbd, &state) != Success) return false;
    // The match is exact, so a modifier pressed or a Caps Lock set since beginJob() makes it
    // false. With layoutMods_ 0x10 and Shift down, mods must be 0x11.
    return state.group == 0 && state.mods == (layoutMods_ | (shiftDown ? ShiftMask : 0));
}

std::vector<int> X11KeySynthesizer::grabbedElsewhere(const std::vector<int>& codes,
                                                     unsigned modifiers, bool syncAfter) {
    if (codes.empty()) return {};
    Display* d = display_->get();
    const Window root = DefaultRootWindow(d);
    // Clears errors of earlier requests, which would otherwise pass for a failed grab below.
    display_->syncError();
    const auto grab = [&](int code) {
        XGrabKey(d, code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    };
    // Tries all the keys with a single round trip. When none is refused, the search key by key is
    // skipped.
    for (int code : codes) grab(code);
    std::vector<int> taken;
    if (display_->syncError() != 0) {
        // Someone holds one of them: find which, one key at a time.
        for (int code : codes) {
            // Grabbing a key this connection already holds raises no error, so BadAccess here
            // points to another client.
            grab(code);
            if (display_->syncError() == BadAccess) taken.push_back(code);
        }
    }
    for (int code : codes) XUngrabKey(d, code, modifiers, root);
    // The caller's next sync takes the ungrabs along.
    if (syncAfter) display_->syncError();
    return taken;
}

bool X11KeySynthesizer::writeRecord() {
    if (recorded_) return true;
    // Lists each spare key, used or not, because the file is written once, before it is known
    // which keys will change. repairAfterCrash() therefore checks which of them carry a character.
    std::set<int> ours(spares_.begin(), spares_.end());
    ours.insert(kept_.begin(), kept_.end());
    QByteArray keys;
    for (int code : ours) keys += (keys.isEmpty() ? "" : ",") + QByteArray::number(code);
    QByteArray repeat;
    for (int code : repeating_) {
        repeat += (repeat.isEmpty() ? "" : ",") + QByteArray::number(code);
    }
    QSaveFile file(recordPath_);
    if (!file.open(QIODevice::WriteOnly)) {
        logEvent("typing cannot record spare keys");
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write("caps=" + QByteArray(capsWasLocked_ ? "1" : "0") + "\nkeys=" + keys +
               "\nrepeat=" + repeat + "\nborrowed=\n");
    // QSaveFile replaces the old record only on commit, so a crash while writing leaves the
    // previous one whole. recorded_ stays false when the commit fails, and the next change tries
    // again.
    recorded_ = file.commit();
    return recorded_;
}

bool X11KeySynthesizer::remap(const std::vector<KeyAssignment>& assignments) {
    if (!display_ || !*display_ || !xkb_ || assignments.empty()) return false;
    // Unrecorded changes would outlive a crash.
    if (!writeRecord()) return false;
    std::vector<int> carrying;
    for (const KeyAssignment& a : assignments) {
        // Codes are checked here, before the keymap is touched, because they index into xkb_
        // below.
        if (a.code < xkb_->min_key_code || a.code > xkb_->max_key_code) return false;
        if (a.codePoint != 0) carrying.push_back(a.code);
    }
    // A tap on a key someone grabbed since the job began would go to them.
    if (const std::vector<int> taken = grabbedElsewhere(carrying, AnyModifier, false);
        !taken.empty()) {
        logEvent("typing key %d grabbed by another client", taken.front());
        return false;
    }
    int lo = 256;
    int hi = -1;
    for (const KeyAssignment& a : assignments) {
        // The changes argument stays null: libX11 fills it wrongly (past key code 255).
        if (a.codePoint == 0) {
            // Zero groups make the key empty again, which is also how beginJob() recognizes a
            // spare key.
            XkbChangeTypesOfKey(xkb_, a.code, 0, XkbGroup1Mask, nullptr, nullptr);
        } else {
            // With a single level the key types the same symbol whether Shift is held or not.
            int oneLevel = XkbOneLevelIndex;
            if (XkbChangeTypesOfKey(xkb_, a.code, 1, XkbGroup1Mask, &oneLevel, nullptr) !=
                Success) {
                return false;
            }
            XkbKeySymEntry(xkb_, a.code, 0, 0) = keysymFor(a.codePoint);
            changed_.insert(a.code);
        }
        lo = std::min(lo, a.code);
        hi = std::max(hi, a.code);
    }
    // Until the keys are restored (endJob), which the application's windows are told of.
    if (!changed_.empty()) notices_.hold(true);
    changeMap(lo, hi);
    return display_->syncError() == 0;
}

bool X11KeySynthesizer::key(int code, bool down) {
    if (!display_ || !*display_) return false;
    // Repeat is switched off at the first press of a key in a job, so a delayed release does not
    // type the character twice. silenced_ remembers the key for endJob().
    if (down && repeating_.count(code) && !silenced_.count(code)) {
        // Recorded first, so a crash does not leave the key without its repeat.
        if (!writeRecord()) return false;
        setRepeat(code, false);
        silenced_.insert(code);
    }
    // The last argument is a delay, and CurrentTime is 0, so the event is sent at once.
    XTestFakeKeyEvent(display_->get(), unsigned(code), down ? True : False, CurrentTime);
    XFlush(display_->get());
    return true;
}

int X11KeySynthesizer::namedKey(NamedKey key) const {
    switch (key) {
        case NamedKey::shift:
            return shift_;
        case NamedKey::enter:
            return enter_;
        case NamedKey::tab:
            return tab_;
    }
    return 0;
}

void X11KeySynthesizer::pause(std::chrono::microseconds duration) {
    // Lets the server catch up first, so the sleep counts from the moment it has handled the keys
    // and not from when they were queued.
    if (display_ && *display_) XSync(display_->get(), False);
    std::this_thread::sleep_for(duration);
}

void X11KeySynthesizer::setRepeat(int code, bool on) {
    XKeyboardControl control{};
    control.key = code;
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    // KBKey limits the change to this one key; without it the repeat of the whole keyboard would
    // switch.
    XChangeKeyboardControl(display_->get(), KBKey | KBAutoRepeatMode, &control);
}

void X11KeySynthesizer::changeMap(int lo, int hi) {
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = KeyCode(lo);
    // The range is sent as one block from xkb_, so unchanged keys between lo and hi go out again
    // as the local copy has them. Codes 93 to 97 make 5 keys.
    changes.num_key_syms = (unsigned char)(hi - lo + 1);
    XkbChangeMap(display_->get(), xkb_, &changes);
}

void X11KeySynthesizer::restoreKeys(const std::set<int>& codes,
                                    const std::map<int, unsigned long>& borrowed) {
    if (codes.empty() || !xkb_) return;
    for (int code : codes) {
        const auto own = borrowed.find(code);
        // A key without an entry in borrowed becomes empty; one with an entry gets its former
        // symbol back on a single level.
        if (own == borrowed.end()) {
            XkbChangeTypesOfKey(xkb_, code, 0, XkbGroup1Mask, nullptr, nullptr);
            continue;
        }
        int oneLevel = XkbOneLevelIndex;
        if (XkbChangeTypesOfKey(xkb_, code, 1, XkbGroup1Mask, &oneLevel, nullptr) == Success) {
            XkbKeySymEntry(xkb_, code, 0, 0) = own->second;
        }
    }
    // The set is sorted, so its first and last elements bound the range to send.
    changeMap(*codes.begin(), *codes.rbegin());
}

void X11KeySynthesizer::endJob() {
    // Before the restore: its notice lets the application's windows reload the keymap.
    notices_.hold(false);
    inJob_ = false;
    // Over a lost connection nothing can be restored. The return comes before the record is
    // touched, so repairAfterCrash() can still use it.
    if (!display_ || !*display_) return;
    Display* d = display_->get();
    std::set<int> emptied;
    // With changed_ {93, 94, 95} and kept_ {94}, keys 93 and 95 are emptied while 94 goes on
    // carrying its character.
    std::set_difference(changed_.begin(), changed_.end(), kept_.begin(), kept_.end(),
                        std::inserter(emptied, emptied.end()));
    restoreKeys(emptied, {});
    for (int code : silenced_) setRepeat(code, true);
    if (capsWasLocked_) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    // Reset before forgetOrRecordKept(), so that a record of kept keys does not ask for Caps Lock
    // to be set again.
    capsWasLocked_ = false;
    const int error = display_->syncError();
    // This connection asks for no events, but the server sends every client a notice of each
    // keymap change, and unread they would pile up for as long as the application runs.
    while (XQLength(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
    }
    changed_.clear();
    silenced_.clear();
    spares_.clear();
    // Makes writeRecord() write again, now with the kept keys alone, since spares_ is empty.
    recorded_ = false;
    // Kept keys stay in the record until they are let go.
    if (error == 0) forgetOrRecordKept();
}

void X11KeySynthesizer::forgetOrRecordKept() {
    if (kept_.empty()) {
        QFile::remove(recordPath_);
    } else {
        writeRecord();
    }
}

std::map<int, char32_t> X11KeySynthesizer::keep(const std::set<int>& codes) {
    std::map<int, char32_t> carried;
    if (!display_ || !*display_ || !xkb_) return carried;
    std::set<int> next;
    for (int code : codes) {
        // Only keys changed in this job or kept already qualify. endJob() clears changed_, so a
        // key newly typed on has to be kept before the job ends.
        if (kept_.count(code) || changed_.count(code)) next.insert(code);
    }
    std::set<int> letGo;
    // With kept_ {93, 94} and next {94}, key 93 is let go.
    std::set_difference(kept_.begin(), kept_.end(), next.begin(), next.end(),
                        std::inserter(letGo, letGo.end()));
    kept_ = std::move(next);
    if (inJob_) {
        // Emptied with the job's own keys when it ends.
        changed_.insert(letGo.begin(), letGo.end());
    } else if (!letGo.empty()) {
        // Outside a job no endJob() is due to empty these keys, so it happens here, and the record
        // is then rewritten or removed.
        restoreKeys(letGo, {});
        if (display_->syncError() == 0) {
            recorded_ = false;
            forgetOrRecordKept();
        }
    }
    for (int code : kept_) {
        // A kept key that remap() has emptied meanwhile stays in kept_ but is not reported, as it
        // carries no character.
        if (XkbKeyNumGroups(xkb_, code) == 0) continue;
        const char32_t cp = layoutCodePoint(XkbKeySymEntry(xkb_, code, 0, 0));
        if (cp != 0) carried[code] = cp;
    }
    return carried;
}

}  // namespace orvel
