#include "X11KeySynthesizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>

#include "support/AppSupport.h"
#include "support/Log.h"

namespace orvel {
namespace {

constexpr KeySym kUnicodeKeysym = 0x01000000;

// Multimedia-keyboard symbols whose keys may carry characters for the length of a job. A
// desktop that grabs one of them gives up its grab when the key changes, but one that reacts
// late would catch a tap: whatever it does then must be harmless, so keys that act on the
// machine, the screen, the radios, the sound or the windows stay as they are. A browser acts
// on the editing and browsing keys by their position, whatever symbol they carry (cut, paste,
// back, reload): those stay too.
bool borrowableSymbol(KeySym sym) {
    if (sym < 0x1008FF08 || sym > 0x1008FFFF) return false;  // brightness keys below
    static const KeySym kNever[] = {
        XF86XK_Standby,
        XF86XK_AudioLowerVolume,
        XF86XK_AudioMute,
        XF86XK_AudioRaiseVolume,
        XF86XK_AudioPlay,
        XF86XK_AudioStop,
        XF86XK_AudioPrev,
        XF86XK_AudioNext,
        XF86XK_AudioPause,
        XF86XK_AudioRecord,
        XF86XK_AudioRewind,
        XF86XK_AudioForward,
        XF86XK_AudioMedia,
        XF86XK_AudioMicMute,
        XF86XK_PowerDown,
        XF86XK_PowerOff,
        XF86XK_WakeUp,
        XF86XK_Eject,
        XF86XK_ScreenSaver,
        XF86XK_Sleep,
        XF86XK_Close,
        XF86XK_Display,
        XF86XK_LogOff,
        XF86XK_Battery,
        XF86XK_Bluetooth,
        XF86XK_WLAN,
        XF86XK_UWB,
        XF86XK_Suspend,
        XF86XK_Hibernate,
        XF86XK_TouchpadToggle,
        XF86XK_TouchpadOn,
        XF86XK_TouchpadOff,
        XF86XK_WWAN,
        XF86XK_RFKill,
        XF86XK_RotationLockToggle,
        XF86XK_Terminal,
        XF86XK_Copy,
        XF86XK_Cut,
        XF86XK_Paste,
        XF86XK_Back,
        XF86XK_Forward,
        XF86XK_Stop,
        XF86XK_Refresh,
        XF86XK_Reload,
        XF86XK_HomePage,
        XF86XK_Search,
        XF86XK_Favorites,
        XF86XK_ZoomIn,
        XF86XK_ZoomOut,
    };
    return std::find(std::begin(kNever), std::end(kNever), sym) == std::end(kNever);
}

// A key with one symbol on one level of one group and no modifier: it can carry a character
// and be given back exactly.
bool borrowable(XkbDescPtr xkb, int code) {
    return XkbKeyNumGroups(xkb, code) == 1 && XkbKeyGroupWidth(xkb, code, 0) == 1 &&
           XkbKeyKeyTypeIndex(xkb, code, 0) == XkbOneLevelIndex && xkb->map->modmap[code] == 0 &&
           borrowableSymbol(XkbKeySymEntry(xkb, code, 0, 0));
}

bool carriesCharacter(XkbDescPtr xkb, int code) {
    if (XkbKeyNumGroups(xkb, code) == 0) return false;
    const KeySym sym = XkbKeySymEntry(xkb, code, 0, 0);
    return (sym & 0xff000000) == kUnicodeKeysym || (sym >= 0xa0 && sym <= 0xff);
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
    if (xkb_) XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
}

bool X11KeySynthesizer::open() {
    if (display_ && *display_) return true;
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
    shift_ = XKeysymToKeycode(d, XK_Shift_L);
    enter_ = XKeysymToKeycode(d, XK_Return);
    tab_ = XKeysymToKeycode(d, XK_Tab);
    return true;
}

unsigned long X11KeySynthesizer::keysymFor(char32_t codePoint) {
    if (codePoint >= 0xa0 && codePoint <= 0xff) return codePoint;
    return kUnicodeKeysym | KeySym(codePoint);
}

void X11KeySynthesizer::repairAfterCrash() {
    QFile file(recordPath_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    if (!open()) return;
    std::set<int> left;
    std::map<int, unsigned long> borrowed;
    bool capsWasLocked = false;
    const auto validCode = [](int code) { return code >= 8 && code <= 255; };
    for (const QByteArray& line : lines) {
        if (line.startsWith("caps=")) capsWasLocked = line.mid(5) == "1";
        if (line.startsWith("keys=")) {
            for (const QByteArray& k : line.mid(5).split(',')) {
                const int code = k.toInt();
                if (validCode(code)) left.insert(code);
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
    XkbStateRec state{};
    if (capsWasLocked && XkbGetState(d, XkbUseCoreKbd, &state) == Success &&
        !(state.locked_mods & LockMask)) {
        XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    }
    display_->syncError();
    QFile::remove(recordPath_);
    logEvent("typing repaired keys=%d caps=%d", int(ours.size()), capsWasLocked ? 1 : 0);
}

std::vector<int> X11KeySynthesizer::beginJob() {
    changed_.clear();
    borrowed_.clear();
    recorded_ = false;
    spares_.clear();
    if (!open()) return {};
    Display* d = display_->get();
    if (xkb_) XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
    xkb_ = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb_) return {};
    // Free keys first: a short text then leaves every borrowed key alone.
    for (int code = xkb_->min_key_code; code <= xkb_->max_key_code; ++code) {
        if (XkbKeyNumGroups(xkb_, code) == 0) spares_.push_back(code);
    }
    for (int code = xkb_->min_key_code; code <= xkb_->max_key_code; ++code) {
        if (borrowable(xkb_, code)) {
            borrowed_[code] = XkbKeySymEntry(xkb_, code, 0, 0);
            spares_.push_back(code);
        }
    }
    logEvent("typing spare keys free=%d borrowed=%d", int(spares_.size() - borrowed_.size()),
             int(borrowed_.size()));
    XkbStateRec state{};
    capsWasLocked_ =
        XkbGetState(d, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
    if (capsWasLocked_) {
        // Caps Lock would turn every typed letter into a capital, Unicode symbols included.
        if (!writeRecord()) return {};
        XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
        display_->syncError();
    }
    return spares_;
}

bool X11KeySynthesizer::writeRecord() {
    if (recorded_) return true;
    QByteArray keys;
    QByteArray borrowed;
    for (int code : spares_) {
        const auto own = borrowed_.find(code);
        if (own == borrowed_.end()) {
            keys += (keys.isEmpty() ? "" : ",") + QByteArray::number(code);
        } else {
            borrowed += (borrowed.isEmpty() ? "" : ",") + QByteArray::number(code) + ':' +
                        QByteArray::number(qulonglong(own->second), 16);
        }
    }
    QSaveFile file(recordPath_);
    if (!file.open(QIODevice::WriteOnly)) {
        logEvent("typing cannot record spare keys");
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write("caps=" + QByteArray(capsWasLocked_ ? "1" : "0") + "\nkeys=" + keys +
               "\nborrowed=" + borrowed + "\n");
    recorded_ = file.commit();
    return recorded_;
}

bool X11KeySynthesizer::remap(const std::vector<KeyAssignment>& assignments) {
    if (!display_ || !*display_ || !xkb_ || assignments.empty()) return false;
    // Unrecorded changes would outlive a crash.
    if (!writeRecord()) return false;
    int lo = 256;
    int hi = -1;
    for (const KeyAssignment& a : assignments) {
        if (a.code < xkb_->min_key_code || a.code > xkb_->max_key_code) return false;
        int oneLevel = XkbOneLevelIndex;
        // The changes argument stays null: libX11 fills it wrongly (past key code 255).
        if (XkbChangeTypesOfKey(xkb_, a.code, 1, XkbGroup1Mask, &oneLevel, nullptr) != Success) {
            return false;
        }
        XkbKeySymEntry(xkb_, a.code, 0, 0) = keysymFor(a.codePoint);
        changed_.insert(a.code);
        lo = std::min(lo, a.code);
        hi = std::max(hi, a.code);
    }
    changeMap(lo, hi);
    return display_->syncError() == 0;
}

bool X11KeySynthesizer::key(int code, bool down) {
    if (!display_ || !*display_) return false;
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
    if (display_ && *display_) XSync(display_->get(), False);
    std::this_thread::sleep_for(duration);
}

void X11KeySynthesizer::changeMap(int lo, int hi) {
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = KeyCode(lo);
    changes.num_key_syms = (unsigned char)(hi - lo + 1);
    XkbChangeMap(display_->get(), xkb_, &changes);
}

void X11KeySynthesizer::restoreKeys(const std::set<int>& codes,
                                    const std::map<int, unsigned long>& borrowed) {
    if (codes.empty() || !xkb_) return;
    for (int code : codes) {
        const auto own = borrowed.find(code);
        if (own == borrowed.end()) {
            XkbChangeTypesOfKey(xkb_, code, 0, XkbGroup1Mask, nullptr, nullptr);
            continue;
        }
        int oneLevel = XkbOneLevelIndex;
        if (XkbChangeTypesOfKey(xkb_, code, 1, XkbGroup1Mask, &oneLevel, nullptr) == Success) {
            XkbKeySymEntry(xkb_, code, 0, 0) = own->second;
        }
    }
    changeMap(*codes.begin(), *codes.rbegin());
}

void X11KeySynthesizer::endJob() {
    if (!display_ || !*display_) return;
    Display* d = display_->get();
    restoreKeys(changed_, borrowed_);
    if (capsWasLocked_) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    const int error = display_->syncError();
    if (error == 0 && recorded_) QFile::remove(recordPath_);
    changed_.clear();
    recorded_ = false;
}

}  // namespace orvel
