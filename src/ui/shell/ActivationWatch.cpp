/*
 * Turns the application's focus and activation signals into work posted to the scheduler. Whether
 * a dictation runs is read in that later turn, not when the signal arrives. Both paths mark the
 * tracker's foreground as lost; a focused window is then hidden alone, while activation has the
 * tracker deal with all own windows.
 */
#include "ActivationWatch.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "DashboardWindow.h"
#include "inject/FrontAppTracker.h"
#include "platform/Scheduler.h"
#include "support/Log.h"

namespace orvel {

namespace {

// Needs a non-null window: a top-level widget not yet created natively has a null handle and would
// match.
QWidget* widgetOf(QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() == window) return w;
    }
    return nullptr;
}

// The overlay's panels refuse the focus; they are never stepped aside.
bool isPanel(const QWindow* window) {
    return window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

}  // namespace

ActivationWatch::ActivationWatch(Scheduler& scheduler, FrontAppTracker& tracker, QObject* parent)
    : QObject(parent), scheduler_(scheduler), tracker_(tracker) {}

void ActivationWatch::start() {
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ActivationWatch::windowBecameKey);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) applicationBecameActive();
            });
}

void ActivationWatch::windowBecameKey(QWindow* window) {
    if (!window) return;
    DashboardWindow::wireCloseButton(widgetOf(window));
    // Decided in a later turn, as the desktop settles the focus change.
    QPointer<QWindow> weak(window);
    // A plain pointer, used only after self is found alive, so the tracker must outlive this
    // watch.
    FrontAppTracker* tracker = &tracker_;
    QPointer<ActivationWatch> self(this);
    scheduler_.post([self, weak, tracker] {
        if (!self) return;
        if (!tracker->isDictating) {
            DashboardWindow::scheduleCollapse();
            return;
        }
        // The window may have been destroyed since the signal; the weak pointer is then null.
        if (!weak || isPanel(weak)) return;
        tracker->lostForeground = true;
        logEvent("own window became key during dictation — cannot rebuild Electron caret");
        // Hidden through its widget where there is one, so that QWidget's own visibility state
        // stays in step.
        if (QWidget* w = widgetOf(weak)) {
            w->hide();
        } else {
            weak->hide();
        }
    });
}

void ActivationWatch::applicationBecameActive() {
    FrontAppTracker* tracker = &tracker_;
    QPointer<ActivationWatch> self(this);
    scheduler_.post([self, tracker] {
        if (!self || !tracker->isDictating) return;
        tracker->lostForeground = true;
        logEvent("app became active during dictation — insert will stay on clipboard");
        tracker->parkOwnWindows();
        tracker->resignOwnWindows();
    });
}

}  // namespace orvel
