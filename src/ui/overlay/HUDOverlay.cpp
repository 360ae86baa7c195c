/*
 * Adapts a widget controller to the overlay interface. Calls pass down to the controller almost
 * unchanged, and its signals come back up as the overlay's own, wired once in the constructor. The
 * pill state is a separate enum on each side, so the signal for a hidden toast and the getter both
 * translate it through one shared mapping. What is on screen is always asked of the controller,
 * since the adapter keeps no copy of it.
 */
#include "HUDOverlay.h"

namespace orvel {

// The pointer must not be null, because it is dereferenced here to bind hud_. The parameter has
// already been moved from by then, which is why the binding reads owned_ and not hud.
HUDOverlay::HUDOverlay(std::unique_ptr<HUDController> hud, QObject* parent)
    : Overlay(parent), owned_(std::move(hud)), hud_(*owned_) {
    connect(&hud_, &HUDController::onCancel, this, &Overlay::onCancel);
    connect(&hud_, &HUDController::onConfirm, this, &Overlay::onConfirm);
    connect(&hud_, &HUDController::onOutputMode, this, &Overlay::onOutputMode);
    connect(&hud_, &HUDController::onUndo, this, &Overlay::onUndo);
    connect(&hud_, &HUDController::onNeedKey, this, &Overlay::onNeedKey);
    connect(&hud_, &HUDController::onCopyUnverified, this, &Overlay::onCopyUnverified);
    connect(&hud_, &HUDController::onConfirmUnverified, this, &Overlay::onConfirmUnverified);
    connect(&hud_, &HUDController::onHeardWrong, this, &Overlay::onHeardWrong);
    connect(&hud_, &HUDController::onInstallUpdate, this, &Overlay::onInstallUpdate);
    // The pill argument has a different enum type on each side, so this signal can't be forwarded
    // directly like those above and goes through a lambda.
    connect(&hud_, &HUDController::onToastHidden, this,
            [this](HUDController::Pill pill) { emit onToastHidden(pillOf(pill)); });
}

HUDOverlay::~HUDOverlay() = default;

Overlay::Pill HUDOverlay::pillOf(HUDController::Pill pill) {
    // With no default label, a compiler that checks enum switches can warn when a state is added
    // to the controller and left out here. Until it is mapped, such a state reads as hidden.
    switch (pill) {
        case HUDController::Pill::listening:
            return Pill::listening;
        case HUDController::Pill::converting:
            return Pill::converting;
        case HUDController::Pill::hidden:
            break;
    }
    return Pill::hidden;
}

void HUDOverlay::showListening(const QString& mode, const QString& outputMode) {
    hud_.showListening(mode, outputMode);
}

void HUDOverlay::showConverting(const QString& message, double estimateSeconds) {
    hud_.showConverting(message, estimateSeconds);
}

void HUDOverlay::hidePill() {
    hud_.hidePill();
}

void HUDOverlay::pulse(const QByteArray& pcm16) {
    hud_.pulse(pcm16);
}

void HUDOverlay::showStageLines(const QStringList& lines) {
    hud_.showStageLines(lines);
}

void HUDOverlay::hideStageLines() {
    hud_.hideStageLines();
}

void HUDOverlay::showToast(const QString& text, ToastOptions options) {
    // options is this call's own copy, so its callback can be moved out. The move touches only
    // onAction, and the other members passed beside it stay intact.
    hud_.showToast(text, options.action, {}, options.compact, options.autoHideAfter, {},
                   std::move(options.onAction));
}

void HUDOverlay::hideToast() {
    hud_.hideToast();
}

void HUDOverlay::showUnverifiedToast(bool quiet, bool allowConfirm) {
    hud_.showUnverifiedToast(quiet, allowConfirm);
}

void HUDOverlay::showInsertedHeardWrongToast() {
    hud_.showInsertedHeardWrongToast();
}

void HUDOverlay::showUpdateAvailableToast() {
    hud_.showUpdateAvailableToast();
}

void HUDOverlay::showKeepGoingToast(int minutes, std::function<void()> onContinue) {
    hud_.showKeepGoingToast(minutes, std::move(onContinue));
}

void HUDOverlay::setListenMode(const QString& mode) {
    hud_.setListenMode(mode);
}

void HUDOverlay::setOutputModeLabel(const QString& label) {
    hud_.setOutputMode(label);
}

void HUDOverlay::refreshModeLabel() {
    hud_.refreshModeLabel();
}

Overlay::Pill HUDOverlay::pill() const {
    return pillOf(hud_.pill());
}

bool HUDOverlay::isToastVisible() const {
    return hud_.isToastVisible();
}

}  // namespace orvel
