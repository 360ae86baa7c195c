#include "QuitSequence.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "app/AppModel.h"
#include "support/Log.h"

namespace orvel {

QuitSequence::QuitSequence(AppModel& model, Scheduler& scheduler, QObject* parent)
    : QObject(parent), model_(model), scheduler_(scheduler) {
    qApp->installEventFilter(this);
}

QuitSequence::~QuitSequence() {
    if (bound_) scheduler_.cancel(bound_);
}

bool QuitSequence::eventFilter(QObject* watched, QEvent* event) {
    if (watched != qApp || event->type() != QEvent::Quit) return false;
    // Taken over, also when asked again while the quit runs: nothing is asked to close.
    event->accept();
    if (!quitting_) begin();
    return true;
}

void QuitSequence::begin() {
    quitting_ = true;
    logEvent("quit requested");
    for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
    model_.quit();
    if (model_.runningTasks() == 0) {
        scheduler_.post([self = QPointer<QuitSequence>(this)] {
            if (self) self->end();
        });
        return;
    }
    connect(&model_, &AppModel::tasksEnded, this, &QuitSequence::end);
    bound_ = scheduler_.after(kTaskBound, [this] {
        bound_ = 0;
        logEvent("quit: %d tasks still running, leaving them", model_.runningTasks());
        end();
    });
}

void QuitSequence::end() {
    if (ended_) return;
    ended_ = true;
    if (bound_) scheduler_.cancel(bound_);
    bound_ = 0;
    // exit() ends the event loop without a Quit event: no window is asked anything.
    QCoreApplication::exit(0);
}

}  // namespace orvel
