// libatspi's GLib headers come before Qt's, whose keywords they would otherwise trip over.
#include <atspi/atspi.h>

#include "AtSpiAccessibility.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <mutex>

#include "GLibWorker.h"

namespace orvel {
namespace {

constexpr int kCallTimeoutMs = 300;                     // one D-Bus call
constexpr qint64 kSearchBudgetMs = 700;                 // one focus search
constexpr std::chrono::milliseconds kCallerWait{1500};  // what a caller waits at most
constexpr std::chrono::milliseconds kAttachWait{2000};
constexpr int kMaxNodes = 4000;

// libatspi is one per process: so is the thread that owns it. Worker thread only.
GMainContext* readerContext = nullptr;
AtspiAccessible* desktopNode = nullptr;

void home(DBusConnection* bus) {
    if (bus && readerContext) atspi_dbus_connection_setup_with_g_main(bus, readerContext);
}

// libatspi attaches the accessibility bus (in atspi_init) and every application's own
// connection (when it first meets the application) to the default main context, which the
// application's main thread iterates: both threads would then read the same replies. Every
// connection is moved back to the worker's context before and after each call.
void rehome(AtspiAccessible* node) {
    home(atspi_get_a11y_bus());
    if (node && node->parent.app) home(node->parent.app->bus);
    if (!desktopNode || !desktopNode->children) return;
    for (guint i = 0; i < desktopNode->children->len; ++i) {
        auto* app = static_cast<AtspiAccessible*>(g_ptr_array_index(desktopNode->children, i));
        if (app && app->parent.app) home(app->parent.app->bus);
    }
}

// Keeps libatspi's connections at home around one call.
struct Homed {
    AtspiAccessible* node;
    explicit Homed(AtspiAccessible* a) : node(a) { rehome(node); }
    ~Homed() { rehome(node); }
    Homed(const Homed&) = delete;
    Homed& operator=(const Homed&) = delete;
};

// Runs on the worker thread, first thing, and again for every new worker.
void attach(GLibWorker* worker) {
    GMainContext* context = worker->context();
    readerContext = context;
    // Events dispatched between reads may introduce applications too.
    worker->setAfterDispatch([] { rehome(nullptr); });
    // Deferred events go to this context, and the connections known so far move to it.
    atspi_set_main_context(context);
    atspi_set_timeout(kCallTimeoutMs, 2000);
    atspi_init();
    rehome(nullptr);
    if (!desktopNode) desktopNode = atspi_get_desktop(0);
    rehome(nullptr);
}

std::shared_ptr<GLibWorker> sharedWorker() {
    static std::mutex mutex;
    static std::weak_ptr<GLibWorker> shared;
    std::lock_guard lock(mutex);
    std::shared_ptr<GLibWorker> worker = shared.lock();
    if (worker) return worker;
    worker = std::make_shared<GLibWorker>();
    shared = worker;
    GLibWorker* w = worker.get();
    // The caller, the main thread, waits: while it does, it cannot dispatch the bus that
    // atspi_init attaches to its context for a moment.
    w->runAndWait([w] { attach(w); }, kAttachWait);
    return worker;
}

// Owns one reference.
struct Ref {
    AtspiAccessible* p = nullptr;
    Ref() = default;
    explicit Ref(AtspiAccessible* a) : p(a) {}
    Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~Ref() {
        if (p) g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
};

bool ok(GError** error) {
    if (!*error) return true;
    g_error_free(*error);
    *error = nullptr;
    return false;
}

// An element's states, read once for every question asked of them: each read is a call to
// the application.
struct States {
    AtspiStateSet* set = nullptr;
    explicit States(AtspiAccessible* a) {
        const Homed homed(a);
        set = atspi_accessible_get_state_set(a);
    }
    ~States() {
        if (set) g_object_unref(set);
    }
    States(const States&) = delete;
    States& operator=(const States&) = delete;
    explicit operator bool() const { return set != nullptr; }
    bool has(AtspiStateType state) const { return set && atspi_state_set_contains(set, state); }
};

// The element's role; none when the call failed.
std::optional<AtspiRole> roleOf(AtspiAccessible* a) {
    const Homed homed(a);
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    if (!ok(&error)) return std::nullopt;
    return role;
}

// Said outright (GTK, browsers), or an editable entry that does not say it is multi-line (Qt's
// QLineEdit states neither).
bool isSingleLine(AtspiRole role, const States& states) {
    const bool entry = role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY;
    return states.has(ATSPI_STATE_SINGLE_LINE) ||
           (entry && states.has(ATSPI_STATE_EDITABLE) && !states.has(ATSPI_STATE_MULTI_LINE));
}

// The bus name of the element's application and the element's object path: unique while the
// element lives.
QString idOf(AtspiAccessible* a) {
    const AtspiObject& o = a->parent;
    if (!o.app || !o.app->bus_name || !o.path) return {};
    return QString::fromUtf8(o.app->bus_name) + QLatin1Char(':') + QString::fromUtf8(o.path);
}

// The toolkit of the element's application, as it names itself; empty when unknown.
QString toolkitOf(AtspiAccessible* a) {
    const Homed homed(a);
    GError* error = nullptr;
    // Asked of the application: toolkits answer it only there (Qt does).
    Ref app(atspi_accessible_get_application(a, &error));
    if (!ok(&error) || !app) return {};
    rehome(app.p);
    gchar* name = atspi_accessible_get_toolkit_name(app.p, &error);
    const bool okName = ok(&error);
    const QString toolkit = QString::fromUtf8(name ? name : "");
    g_free(name);
    return okName ? toolkit : QString();
}

// The element sits in a table, where Tab moves to the next cell; also when its ancestors cannot
// be read.
bool inTable(AtspiAccessible* a) {
    Ref node(static_cast<AtspiAccessible*>(g_object_ref(a)));
    for (int depth = 0; depth < 12; ++depth) {
        const Homed homed(node.p);
        GError* error = nullptr;
        Ref parent(atspi_accessible_get_parent(node.p, &error));
        if (!ok(&error)) return true;
        if (!parent) return false;
        const std::optional<AtspiRole> role = roleOf(parent.p);
        if (!role) return true;
        if (*role == ATSPI_ROLE_TABLE_CELL || *role == ATSPI_ROLE_TABLE) return true;
        if (*role == ATSPI_ROLE_APPLICATION || *role == ATSPI_ROLE_FRAME) return false;
        node = std::move(parent);
    }
    return true;
}

// A multi-line text view of a toolkit whose views type a tab on the Tab key by default, or a
// word processor's editable text body (a paragraph) outside a table. Other fields (a browser's
// text area or editable paragraph, a terminal) move the focus or act on it.
bool takesTab(AtspiAccessible* a, AtspiRole role, const States& states) {
    if (role == ATSPI_ROLE_PARAGRAPH) {
        if (!states.has(ATSPI_STATE_EDITABLE)) return false;
        const QString toolkit = toolkitOf(a);
        return !toolkit.isEmpty() && toolkit != QLatin1String("Chromium") &&
               toolkit != QLatin1String("Gecko") && !inTable(a);
    }
    if (role != ATSPI_ROLE_TEXT) return false;
    if (!states.has(ATSPI_STATE_EDITABLE) || !states.has(ATSPI_STATE_MULTI_LINE)) return false;
    const QString toolkit = toolkitOf(a);
    return toolkit == QLatin1String("GTK") || toolkit == QLatin1String("GTK+") ||
           toolkit == QLatin1String("gtk") || toolkit == QLatin1String("Qt");
}

struct Search {
    QElapsedTimer clock;
    int nodes = 0;
    bool failed = false;
    bool exhausted() const {
        return failed || nodes > kMaxNodes || clock.elapsed() > kSearchBudgetMs;
    }
};

Ref findFocused(AtspiAccessible* node, int depth, Search& s) {
    if (s.exhausted() || depth > 40) return {};
    ++s.nodes;
    if (depth > 0) {
        const States states(node);
        if (!states) {
            s.failed = true;
            return {};
        }
        if (states.has(ATSPI_STATE_FOCUSED)) {
            return Ref(static_cast<AtspiAccessible*>(g_object_ref(node)));
        }
        if (depth > 1 && !states.has(ATSPI_STATE_SHOWING)) return {};
    }
    const Homed homed(node);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (!ok(&error)) {
        s.failed = true;
        return {};
    }
    for (gint i = 0; i < count && !s.exhausted(); ++i) {
        rehome(node);
        Ref child(atspi_accessible_get_child_at_index(node, i, &error));
        if (!ok(&error)) {
            s.failed = true;
            return {};
        }
        if (!child) continue;
        if (Ref found = findFocused(child.p, depth + 1, s)) {
            // A widget and the view it passes its focus to (a Qt text edit's viewport) both say
            // they have it, and the walk names the outer one. Read a moment apart, the widget may
            // have said no while the focus passed through: asked again, it is the element.
            if (depth > 0 && found.p == child.p && States(node).has(ATSPI_STATE_FOCUSED)) {
                return Ref(static_cast<AtspiAccessible*>(g_object_ref(node)));
            }
            return found;
        }
    }
    return {};
}

Ref applicationOf(qint64 pid) {
    const Homed homed(nullptr);
    Ref desktop(atspi_get_desktop(0));
    if (!desktop) return {};
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.p, &error);
    if (!ok(&error)) return {};
    for (gint i = 0; i < count; ++i) {
        rehome(nullptr);
        Ref app(atspi_accessible_get_child_at_index(desktop.p, i, &error));
        if (!ok(&error) || !app) continue;
        const guint appPid = atspi_accessible_get_process_id(app.p, &error);
        if (ok(&error) && qint64(appPid) == pid) return app;
    }
    return {};
}

// busy: the application is on the bus but named no focused element: a call to it timed out,
// or what libatspi holds of its tree (updated by the application's own events) has not caught
// up with the focus it was given.
Ref focusedNode(qint64 pid, bool* busy = nullptr) {
    if (pid <= 0) return {};
    Ref app = applicationOf(pid);
    if (!app) return {};
    Search s;
    s.clock.start();
    Ref found = findFocused(app.p, 0, s);
    if (busy) *busy = !found;
    return found;
}

QString roleFor(AtspiRole role, const States& states) {
    switch (role) {
        case ATSPI_ROLE_PASSWORD_TEXT:
            return QStringLiteral("AXTextField");
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_PARAGRAPH:
            if (!states.has(ATSPI_STATE_EDITABLE)) return QStringLiteral("AXStaticText");
            return states.has(ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                      : QStringLiteral("AXTextField");
        case ATSPI_ROLE_COMBO_BOX:
            return QStringLiteral("AXComboBox");
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return QStringLiteral("AXButton");
        case ATSPI_ROLE_CHECK_BOX:
            return QStringLiteral("AXCheckBox");
        case ATSPI_ROLE_RADIO_BUTTON:
            return QStringLiteral("AXRadioButton");
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
            return QStringLiteral("AXMenuItem");
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_MENU_BAR:
            return QStringLiteral("AXMenu");
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
            return QStringLiteral("AXStaticText");
        case ATSPI_ROLE_IMAGE:
        case ATSPI_ROLE_ICON:
            return QStringLiteral("AXImage");
        case ATSPI_ROLE_TOOL_BAR:
            return QStringLiteral("AXToolbar");
        case ATSPI_ROLE_PAGE_TAB:
            return QStringLiteral("AXTab");
        case ATSPI_ROLE_PAGE_TAB_LIST:
            return QStringLiteral("AXTabGroup");
        case ATSPI_ROLE_SLIDER:
            return QStringLiteral("AXSlider");
        case ATSPI_ROLE_SCROLL_BAR:
            return QStringLiteral("AXScrollBar");
        case ATSPI_ROLE_DOCUMENT_WEB:
            return QStringLiteral("AXWebArea");
        default: {
            gchar* name = atspi_role_get_name(role);
            const QString s = QString::fromUtf8(name ? name : "");
            g_free(name);
            return s;
        }
    }
}

qint64 readFocusedApplicationPid() {
    const Homed homed(nullptr);
    Ref desktop(atspi_get_desktop(0));
    if (!desktop) return 0;
    GError* error = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop.p, &error);
    if (!ok(&error)) return 0;
    for (gint i = 0; i < apps; ++i) {
        rehome(nullptr);
        Ref app(atspi_accessible_get_child_at_index(desktop.p, i, &error));
        if (!ok(&error) || !app) continue;
        const Homed appHomed(app.p);
        const gint frames = atspi_accessible_get_child_count(app.p, &error);
        if (!ok(&error)) continue;
        for (gint f = 0; f < frames; ++f) {
            rehome(app.p);
            Ref frame(atspi_accessible_get_child_at_index(app.p, f, &error));
            if (!ok(&error) || !frame) continue;
            if (States(frame.p).has(ATSPI_STATE_ACTIVE)) {
                const guint pid = atspi_accessible_get_process_id(app.p, &error);
                return ok(&error) ? qint64(pid) : 0;
            }
        }
    }
    return 0;
}

std::optional<FocusedElement> readFocusedElement(qint64 pid) {
    Ref node = focusedNode(pid);
    if (!node) return std::nullopt;
    FocusedElement e;
    e.pid = pid;
    e.id = idOf(node.p);
    const std::optional<AtspiRole> role = roleOf(node.p);
    const States states(node.p);
    if (role) {
        e.role = roleFor(*role, states);
        e.isPassword = *role == ATSPI_ROLE_PASSWORD_TEXT;
        if (e.isPassword) e.subrole = QStringLiteral("AXSecureTextField");
        e.singleLine = isSingleLine(*role, states);
        e.takesTab = !e.isPassword && takesTab(node.p, *role, states);
    }
    if (states) e.focused = states.has(ATSPI_STATE_FOCUSED);
    return e;
}

TextSnapshot busyRead() {
    TextSnapshot read;
    read.busy = true;
    return read;
}

TextSnapshot readFocusedText(qint64 pid) {
    bool busy = false;
    Ref node = focusedNode(pid, &busy);
    if (!node) return busy ? busyRead() : TextSnapshot{};
    if (roleOf(node.p) == ATSPI_ROLE_PASSWORD_TEXT) return {};  // never read
    const Homed homed(node.p);
    TextSnapshot snap;
    snap.element = idOf(node.p);
    AtspiText* text = atspi_accessible_get_text_iface(node.p);
    if (!text) return snap;
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    rehome(node.p);
    gchar* raw = ok(&error) ? atspi_text_get_text(text, 0, count, &error) : nullptr;
    rehome(node.p);
    if (!ok(&error) || !raw) {
        // A field with text that did not give it (a busy application past the call's
        // timeout) is no answer, unlike an element without text.
        g_free(raw);
        g_object_unref(text);
        return busyRead();
    }
    {
        const QString value = QString::fromUtf8(raw);
        // Offsets in the application's own unit; a count that fits neither gives no caret.
        const std::optional<AtSpiAccessibility::OffsetUnit> unit =
            AtSpiAccessibility::unitOf(value, count);
        std::vector<qint64> offsets;
        snap.value = AtSpiAccessibility::normalize(
            value, unit.value_or(AtSpiAccessibility::OffsetUnit::codePoint), &offsets);
        if (!unit) offsets.clear();
        auto at = [&offsets](gint cp) -> std::optional<qint64> {
            if (cp < 0 || size_t(cp) >= offsets.size()) return std::nullopt;
            return offsets[size_t(cp)];
        };
        std::optional<qint64> start;
        std::optional<qint64> end;
        const gint selections = atspi_text_get_n_selections(text, &error);
        rehome(node.p);
        if (ok(&error) && selections > 0) {
            AtspiRange* range = atspi_text_get_selection(text, 0, &error);
            if (ok(&error) && range) {
                start = at(range->start_offset);
                end = at(range->end_offset);
            }
            if (range) g_free(range);
        } else {
            const gint caret = atspi_text_get_caret_offset(text, &error);
            if (ok(&error)) start = end = at(caret);
        }
        if (start && end && *end >= *start) snap.selection = TextRange{*start, *end - *start};
    }
    g_free(raw);
    g_object_unref(text);
    return snap;
}

}  // namespace

void AtSpiAccessibility::keepGLibOffTheMainThread() {
    qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}

AtSpiAccessibility::AtSpiAccessibility() : worker_(sharedWorker()) {}

AtSpiAccessibility::~AtSpiAccessibility() = default;

QCoro::Task<qint64> AtSpiAccessibility::focusedApplicationPid() {
    auto call = worker_->call<qint64>(readFocusedApplicationPid, 0, kCallerWait);
    co_return co_await std::move(call);
}

QCoro::Task<std::optional<FocusedElement>> AtSpiAccessibility::focusedElement(qint64 pid) {
    std::function<std::optional<FocusedElement>()> read = [pid] { return readFocusedElement(pid); };
    auto call =
        worker_->call<std::optional<FocusedElement>>(std::move(read), std::nullopt, kCallerWait);
    co_return co_await std::move(call);
}

QCoro::Task<TextSnapshot> AtSpiAccessibility::focusedText(qint64 pid) {
    std::function<TextSnapshot()> read = [pid] { return readFocusedText(pid); };
    auto call = worker_->call<TextSnapshot>(std::move(read), busyRead(), kCallerWait);
    co_return co_await std::move(call);
}

std::optional<AtSpiAccessibility::OffsetUnit> AtSpiAccessibility::unitOf(const QString& text,
                                                                         qint64 count) {
    const qint64 codePoints = text.toUcs4().size();
    if (count == codePoints) return OffsetUnit::codePoint;
    if (count == text.size()) return OffsetUnit::utf16;
    return std::nullopt;
}

QString AtSpiAccessibility::normalize(const QString& text, OffsetUnit unit,
                                      std::vector<qint64>* offsets) {
    const QList<uint> cps = text.toUcs4();
    QString out;
    out.reserve(text.size());
    offsets->clear();
    offsets->reserve(size_t(unit == OffsetUnit::utf16 ? text.size() : cps.size()) + 1);
    for (qsizetype i = 0; i < cps.size(); ++i) {
        offsets->push_back(out.size());
        const char32_t cp = cps[i];
        // An offset between the halves of a surrogate pair lands inside the character.
        if (unit == OffsetUnit::utf16 && QChar::requiresSurrogates(cp)) {
            offsets->push_back(out.size() + 1);
        }
        if (cp == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') continue;  // CR LF
        if (cp == U'\r' || cp == 0x2028 || cp == 0x2029) {
            out += QLatin1Char('\n');
        } else {
            out += QString::fromUcs4(&cp, 1);
        }
    }
    offsets->push_back(out.size());
    return out;
}

}  // namespace orvel
