// libatspi's GLib headers come before Qt's, whose keywords they would otherwise trip over.
#include <atspi/atspi.h>

#include "AtSpiAccessibility.h"

#include <QElapsedTimer>
#include <QList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvel {
namespace {

constexpr int kCallTimeoutMs = 300;      // one D-Bus call
constexpr qint64 kSearchBudgetMs = 700;  // one focus search
constexpr int kCallerWaitMs = 1500;      // what a caller waits at most
constexpr int kMaxNodes = 4000;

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

bool hasState(AtspiAccessible* a, AtspiStateType state, bool* readable = nullptr) {
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (readable) *readable = set != nullptr;
    if (!set) return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

// Said outright (GTK, browsers), or an editable entry that does not say it is multi-line (Qt's
// QLineEdit states neither).
bool isSingleLine(AtspiAccessible* a) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    if (!ok(&error)) return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (!set) return false;
    const bool entry = role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY;
    const bool single = atspi_state_set_contains(set, ATSPI_STATE_SINGLE_LINE) ||
                        (entry && atspi_state_set_contains(set, ATSPI_STATE_EDITABLE) &&
                         !atspi_state_set_contains(set, ATSPI_STATE_MULTI_LINE));
    g_object_unref(set);
    return single;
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
    bool readable = false;
    if (depth > 0) {
        if (hasState(node, ATSPI_STATE_FOCUSED, &readable)) {
            return Ref(static_cast<AtspiAccessible*>(g_object_ref(node)));
        }
        if (!readable) {
            s.failed = true;
            return {};
        }
        if (depth > 1 && !hasState(node, ATSPI_STATE_SHOWING)) return {};
    }
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (!ok(&error)) {
        s.failed = true;
        return {};
    }
    for (gint i = 0; i < count && !s.exhausted(); ++i) {
        Ref child(atspi_accessible_get_child_at_index(node, i, &error));
        if (!ok(&error)) {
            s.failed = true;
            return {};
        }
        if (!child) continue;
        if (Ref found = findFocused(child.p, depth + 1, s)) return found;
    }
    return {};
}

Ref applicationOf(qint64 pid) {
    Ref desktop(atspi_get_desktop(0));
    if (!desktop) return {};
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.p, &error);
    if (!ok(&error)) return {};
    for (gint i = 0; i < count; ++i) {
        Ref app(atspi_accessible_get_child_at_index(desktop.p, i, &error));
        if (!ok(&error) || !app) continue;
        const guint appPid = atspi_accessible_get_process_id(app.p, &error);
        if (ok(&error) && qint64(appPid) == pid) return app;
    }
    return {};
}

Ref focusedNode(qint64 pid) {
    if (pid <= 0) return {};
    Ref app = applicationOf(pid);
    if (!app) return {};
    Search s;
    s.clock.start();
    return findFocused(app.p, 0, s);
}

QString roleFor(AtspiAccessible* a, bool* password) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    if (!ok(&error)) return {};
    *password = role == ATSPI_ROLE_PASSWORD_TEXT;
    switch (role) {
        case ATSPI_ROLE_PASSWORD_TEXT:
            return QStringLiteral("AXTextField");
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_PARAGRAPH:
            if (!hasState(a, ATSPI_STATE_EDITABLE)) return QStringLiteral("AXStaticText");
            return hasState(a, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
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

}  // namespace

struct AtSpiAccessibility::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;

    Worker() : thread([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void loop() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        // Events of the accessibility bus are dispatched here, never on the main thread.
        atspi_set_main_context(context);
        atspi_set_timeout(kCallTimeoutMs, 2000);
        atspi_init();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait_for(lock, std::chrono::milliseconds(50),
                              [this] { return stopping || !jobs.empty(); });
                if (stopping) break;
                if (!jobs.empty()) {
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
            }
            if (job) job();
            while (g_main_context_iteration(context, FALSE)) {
            }
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    template <typename T>
    T run(std::function<T()> work, T fallback) {
        struct Pending {
            std::mutex m;
            std::condition_variable cv;
            std::optional<T> value;
        };
        auto pending = std::make_shared<Pending>();
        {
            std::lock_guard lock(mutex);
            jobs.push_back([pending, work = std::move(work)] {
                T v = work();
                std::lock_guard l(pending->m);
                pending->value = std::move(v);
                pending->cv.notify_all();
            });
        }
        wake.notify_all();
        std::unique_lock l(pending->m);
        pending->cv.wait_for(l, std::chrono::milliseconds(kCallerWaitMs),
                             [&] { return pending->value.has_value(); });
        return pending->value ? std::move(*pending->value) : std::move(fallback);
    }
};

AtSpiAccessibility::AtSpiAccessibility() : worker_(std::make_unique<Worker>()) {}

AtSpiAccessibility::~AtSpiAccessibility() = default;

qint64 AtSpiAccessibility::focusedApplicationPid() {
    return worker_->run<qint64>(
        [] {
            Ref desktop(atspi_get_desktop(0));
            if (!desktop) return qint64(0);
            GError* error = nullptr;
            const gint apps = atspi_accessible_get_child_count(desktop.p, &error);
            if (!ok(&error)) return qint64(0);
            for (gint i = 0; i < apps; ++i) {
                Ref app(atspi_accessible_get_child_at_index(desktop.p, i, &error));
                if (!ok(&error) || !app) continue;
                const gint frames = atspi_accessible_get_child_count(app.p, &error);
                if (!ok(&error)) continue;
                for (gint f = 0; f < frames; ++f) {
                    Ref frame(atspi_accessible_get_child_at_index(app.p, f, &error));
                    if (!ok(&error) || !frame) continue;
                    if (hasState(frame.p, ATSPI_STATE_ACTIVE)) {
                        const guint pid = atspi_accessible_get_process_id(app.p, &error);
                        return ok(&error) ? qint64(pid) : qint64(0);
                    }
                }
            }
            return qint64(0);
        },
        0);
}

std::optional<FocusedElement> AtSpiAccessibility::focusedElement(qint64 pid) {
    return worker_->run<std::optional<FocusedElement>>(
        [pid]() -> std::optional<FocusedElement> {
            Ref node = focusedNode(pid);
            if (!node) return std::nullopt;
            FocusedElement e;
            e.pid = pid;
            e.role = roleFor(node.p, &e.isPassword);
            if (e.isPassword) e.subrole = QStringLiteral("AXSecureTextField");
            e.singleLine = isSingleLine(node.p);
            bool readable = false;
            const bool focused = hasState(node.p, ATSPI_STATE_FOCUSED, &readable);
            if (readable) e.focused = focused;
            return e;
        },
        std::nullopt);
}

TextSnapshot AtSpiAccessibility::focusedText(qint64 pid) {
    return worker_->run<TextSnapshot>(
        [pid]() -> TextSnapshot {
            Ref node = focusedNode(pid);
            if (!node) return {};
            bool password = false;
            roleFor(node.p, &password);
            if (password) return {};  // never read
            AtspiText* text = atspi_accessible_get_text_iface(node.p);
            if (!text) return {};
            TextSnapshot snap;
            GError* error = nullptr;
            const gint count = atspi_text_get_character_count(text, &error);
            gchar* raw = ok(&error) ? atspi_text_get_text(text, 0, count, &error) : nullptr;
            if (ok(&error) && raw) {
                std::vector<qint64> offsets;
                snap.value = normalize(QString::fromUtf8(raw), &offsets);
                auto at = [&offsets](gint cp) -> std::optional<qint64> {
                    if (cp < 0 || size_t(cp) >= offsets.size()) return std::nullopt;
                    return offsets[size_t(cp)];
                };
                std::optional<qint64> start;
                std::optional<qint64> end;
                const gint selections = atspi_text_get_n_selections(text, &error);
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
                if (start && end && *end >= *start)
                    snap.selection = TextRange{*start, *end - *start};
            }
            g_free(raw);
            g_object_unref(text);
            return snap;
        },
        TextSnapshot{});
}

QString AtSpiAccessibility::normalize(const QString& text, std::vector<qint64>* utf16OfCodePoint) {
    const QList<uint> cps = text.toUcs4();
    QString out;
    out.reserve(text.size());
    utf16OfCodePoint->assign(size_t(cps.size()) + 1, 0);
    for (qsizetype i = 0; i < cps.size(); ++i) {
        (*utf16OfCodePoint)[size_t(i)] = out.size();
        const char32_t cp = cps[i];
        if (cp == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') continue;  // CR LF
        if (cp == U'\r' || cp == 0x2028 || cp == 0x2029) {
            out += QLatin1Char('\n');
        } else {
            out += QString::fromUcs4(&cp, 1);
        }
    }
    (*utf16OfCodePoint)[size_t(cps.size())] = out.size();
    return out;
}

}  // namespace orvel
