/*
 * Declares the adapter that puts a widget controller behind the overlay interface. It owns the
 * controller and reaches it through a reference, so the forwarding methods need no pointer checks.
 */
#pragma once

#include <memory>

#include "app/dictation/Overlay.h"
#include "ui/overlay/HUDController.h"

namespace orvel {

// The model's overlay over the widgets of HUDController.
class HUDOverlay : public Overlay {
    Q_OBJECT

  public:
    explicit HUDOverlay(std::unique_ptr<HUDController> hud, QObject* parent = nullptr);
    ~HUDOverlay() override;

    void showListening(const QString& mode, const QString& outputMode) override;
    void showConverting(const QString& message, double estimateSeconds) override;
    void hidePill() override;
    void pulse(const QByteArray& pcm16) override;
    void showStageLines(const QStringList& lines) override;
    void hideStageLines() override;
    void showToast(const QString& text, ToastOptions options) override;
    void hideToast() override;
    void showUnverifiedToast(bool quiet, bool allowConfirm) override;
    void showInsertedHeardWrongToast() override;
    void showUpdateAvailableToast() override;
    void showKeepGoingToast(int minutes, std::function<void()> onContinue) override;
    void setOutputModeLabel(const QString& label) override;
    void setListenMode(const QString& mode) override;
    void refreshModeLabel() override;
    Pill pill() const override;
    bool isToastVisible() const override;

    // The reference is good only as long as this overlay lives, since the controller is deleted
    // together with it.
    HUDController& controller() { return *owned_; }

  private:
    static Pill pillOf(HUDController::Pill pill);

    // Must stay declared before hud_: members are initialized in declaration order, and hud_ is
    // bound to the object this pointer holds.
    std::unique_ptr<HUDController> owned_;
    HUDController& hud_;
};

}  // namespace orvel
