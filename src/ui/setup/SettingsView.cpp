#include "SettingsView.h"

#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/setup/HotkeyTestView.h"
#include "ui/setup/MicTestView.h"
#include "ui/setup/PermissionsStep.h"

namespace orvel {

SettingsView::SettingsView(AppModel& model, std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), model_(model), onContinue_(std::move(onContinue)) {
    setObjectName(QStringLiteral("settingsGate"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    enter(Step::permissions);
}

void SettingsView::enter(Step step) {
    if (screen_) {
        // Hidden now, so the step it showed ends (the meter stops, the hot-key test ends);
        // deleted later, as its own button may have led here.
        screen_->hide();
        screen_->deleteLater();
    }
    step_ = step;
    switch (step) {
        case Step::permissions:
            screen_ = new PermissionsStep(
                model_, [this] { enter(Step::micTest); }, this);
            break;
        case Step::micTest:
            screen_ = new MicTestView(
                model_, [this] { enter(Step::permissions); }, [this] { enter(Step::hotkeyTest); },
                this);
            break;
        case Step::hotkeyTest:
            screen_ = new HotkeyTestView(
                model_, [this] { enter(Step::micTest); }, [this] { onContinue_(); }, this);
            break;
    }
    layout_->addWidget(screen_);
    // At once, not on the layout's posted show: the step starts its meter or its test when
    // it appears.
    if (isVisible()) screen_->show();
    emit stepChanged(step);
}

}  // namespace orvel
