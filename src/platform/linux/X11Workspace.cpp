/*
 * Tells which application has the keyboard, reports when the active one changes, and shows, hides
 * or activates windows. A socket notifier on the X connection drives readEvents(), which compares
 * the root window's active window with lastActive_ and emits applicationActivated(). Window ids
 * become applications in appOf(), for that signal as for frontmostApplication(). Our own windows
 * go another way: their handles are QWindow addresses, looked up again among the live windows
 * before use. Without a display the X queries return empty, zero or -1.
 */
#include "X11Workspace.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QWindow>
#include <cerrno>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel {
namespace {

QWindow* ownWindow(Workspace::WindowHandle handle) {
    // A handle may outlive its window: only live top-level windows are touched.
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (reinterpret_cast<Workspace::WindowHandle>(w) == handle) return w;
    }
    return nullptr;
}

bool isPanel(const QWindow* w) {
    return w->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

}  // namespace

X11Workspace::X11Workspace(QObject* parent) : Workspace(parent) {
    display_ = std::make_unique<X11Display>();
    if (!*display_) return;
    Display* d = display_->get();
    // Asked for before the first read of the active window, so that a change right after that read
    // still brings an event.
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    XFlush(d);
    lastActive_ = activeWindow();
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(d), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11Workspace::~X11Workspace() = default;

unsigned long X11Workspace::atom(const char* name) {
    return XInternAtom(display_->get(), name, False);
}

void X11Workspace::readEvents() {
    Display* d = display_->get();
    // A closed socket stays readable, so a notifier left on would fire without end once the
    // connection is gone.
    if (!display_->alive()) {
        notifier_->setEnabled(false);
        return;
    }
    bool activeChanged = false;
    const Atom active = atom("_NET_ACTIVE_WINDOW");
    // The whole queue is drained before the property is read once, so a burst of changes ends in
    // one signal at most, for the window active at the end.
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.atom == active) activeChanged = true;
    }
    if (!activeChanged) return;
    const unsigned long now = activeWindow();
    // A passing 0 leaves lastActive_ alone: going from window A to none and back to A emits
    // nothing.
    if (now == lastActive_ || now == 0) return;
    lastActive_ = now;
    if (std::optional<RunningApp> app = appOf(now)) emit applicationActivated(*app);
}

unsigned long X11Workspace::activeWindow() {
    if (!display_ || !*display_) return 0;
    Display* d = display_->get();
    const std::vector<unsigned long> v =
        windowProperty(d, DefaultRootWindow(d), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    return v.empty() ? 0 : v.front();
}

unsigned long X11Workspace::topLevelOf(unsigned long window) {
    // Climb to the client window the window manager manages (the one with WM_STATE).
    Display* d = display_->get();
    const Atom wmState = atom("WM_STATE");
    Window w = window;
    // The window itself is tested first, then its parents: a focused child without WM_STATE gives
    // way to the client window around it. The depth limit bounds the round trips, as each level
    // costs at least two.
    for (int depth = 0; depth < 32 && w != None; ++depth) {
        if (!windowProperty(d, w, wmState, wmState).empty()) return w;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        // The root is next, so no managed window encloses this one, as with an override-redirect
        // popup. The 0 makes frontmostApplication() fall back to the active window.
        if (parent == root) return 0;
        w = parent;
    }
    return 0;
}

std::optional<RunningApp> X11Workspace::appOf(unsigned long window) {
    if (window == 0) return std::nullopt;
    Display* d = display_->get();
    const std::vector<unsigned long> pid =
        windowProperty(d, window, atom("_NET_WM_PID"), XA_CARDINAL);
    // The pid is the one thing an application can't do without here. A window that doesn't set it
    // counts as no application, while a missing class only leaves bundleId empty.
    if (pid.empty()) return std::nullopt;
    RunningApp app;
    app.pid = qint64(pid.front());
    app.window = window;
    XClassHint hint{};
    QString instance;
    if (XGetClassHint(d, window, &hint)) {
        // fromLocal8Bit copies the text, so both strings can be freed right after.
        app.bundleId = QString::fromLocal8Bit(hint.res_class);
        instance = QString::fromLocal8Bit(hint.res_name);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    // The class is a program's name ("Gtk_field.py"); the user knows the one its desktop
    // entry gives. Empty when there is none to give.
    app.name = names_.nameFor(instance, app.bundleId).value_or(QString());
    display_->syncError();  // a window that vanished meanwhile is only an error record
    return app;
}

std::optional<RunningApp> X11Workspace::frontmostApplication() {
    if (!display_ || !*display_) return std::nullopt;
    Display* d = display_->get();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None) return std::nullopt;  // keys would go nowhere
    const unsigned long active = activeWindow();
    // PointerRoot is a mode and not a window: keys follow the pointer, there is no tree to climb,
    // and the active window has to do.
    if (focus != PointerRoot) {
        // Keys go to the focus window; it outranks the window manager's idea of the front.
        const unsigned long top = topLevelOf(focus);
        if (top != 0 && top != active) {
            if (std::optional<RunningApp> app = appOf(top)) return app;
        }
    }
    return appOf(active);
}

qint64 X11Workspace::ownPid() const {
    return qint64(::getpid());
}

bool X11Workspace::isRunning(qint64 pid) {
    // Signal 0 delivers nothing and only checks that the process exists. EPERM means it does but
    // belongs to another user. Pids of 0 and below are kept out because kill() takes them for
    // process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool X11Workspace::keysPassInputMethod(qint64 pid) {
    // The toolkit loads an input method's module (GTK's im-ibus.so or libim-ibus.so, Qt's
    // libibusplatforminputcontextplugin.so, fcitx's alike) once a field takes the focus; GTK 4
    // loads it also where no input method runs, and it then passes keys on at once.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    // Maps that can't be opened, as for a process that has ended or another user's, count as no
    // input method.
    if (pid <= 0 || !maps.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = maps.readAll();
    const bool ibus = all.contains("im-ibus.so") || all.contains("ibusplatforminputcontext");
    const bool fcitx = all.contains("im-fcitx") || all.contains("fcitx5platforminputcontext") ||
                       all.contains("fcitxplatforminputcontext");
    // A loaded module alone is not enough. The daemon it talks to must run as well, and of the
    // same family: an ibus module with only fcitx running gives false.
    if (!ibus && !fcitx) return false;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& process : processes) {
        QFile comm(QStringLiteral("/proc/") + process + QStringLiteral("/comm"));
        if (!process.front().isDigit() || !comm.open(QIODevice::ReadOnly)) continue;
        const QByteArray name = comm.readAll();
        // The comm file ends in a line break, so an exact comparison would fail. The prefix also
        // takes in fcitx5.
        if ((ibus && name.startsWith("ibus-daemon")) || (fcitx && name.startsWith("fcitx"))) {
            return true;
        }
    }
    return false;
}

bool X11Workspace::isOwnAppActive() {
    const std::optional<RunningApp> front = frontmostApplication();
    return front && front->pid == ownPid();
}

bool X11Workspace::ownPanelIsKey() {
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus && isPanel(focus);
}

QString X11Workspace::keyWindowTitle() {
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus ? focus->title() : QStringLiteral("-");
}

int X11Workspace::fullscreenState(const RunningApp& app) {
    if (!display_ || !*display_ || app.window == 0) return -1;
    const std::vector<unsigned long> states =
        windowProperty(display_->get(), app.window, atom("_NET_WM_STATE"), XA_ATOM);
    // Tells a failed read from an empty list: a window that vanished gives -1 for unknown, a
    // window without states gives 0.
    if (display_->syncError() != 0) return -1;
    const unsigned long full = atom("_NET_WM_STATE_FULLSCREEN");
    return std::find(states.begin(), states.end(), full) != states.end() ? 1 : 0;
}

void X11Workspace::activate(const RunningApp& app) {
    if (!display_ || !*display_ || app.window == 0) return;
    Display* d = display_->get();
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = app.window;
    ev.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // a pager's request: window managers skip focus-stealing rules
    ev.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks, which is where a window manager listens. It is
    // a request only: the window need not be active yet when this returns, or ever become so.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
    display_->syncError();
}

std::vector<Workspace::WindowHandle> X11Workspace::ownWindows() {
    std::vector<WindowHandle> out;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        // Panels, popups and tooltips are left out, so a caller that hides these windows and
        // brings them back doesn't touch them.
        if (w->isVisible() && !isPanel(w) && w->type() != Qt::Popup && w->type() != Qt::ToolTip) {
            out.push_back(reinterpret_cast<WindowHandle>(w));
        }
    }
    return out;
}

void X11Workspace::orderOut(WindowHandle handle) {
    if (QWindow* w = ownWindow(handle)) w->hide();
}

void X11Workspace::orderBack(WindowHandle handle) {
    QWindow* w = ownWindow(handle);
    if (!w) return;
    const QVariant before = w->property("_q_showWithoutActivating");
    // Has to be set before show(), which would otherwise ask for the focus; lower() then puts the
    // window beneath the others. Where the property was unset, before is an invalid QVariant, and
    // setting that removes the property again.
    w->setProperty("_q_showWithoutActivating", true);
    w->show();
    w->lower();
    w->setProperty("_q_showWithoutActivating", before);
}

}  // namespace orvel
