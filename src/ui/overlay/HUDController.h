#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <array>
#include <functional>
#include <mutex>
#include <optional>

#include "app/dictation/Overlay.h"
#include "platform/Scheduler.h"

namespace orvel {

class CircleHitView;
class Compositor;
class FirstMouseView;
class FrontAppTracker;
class LevelBarsView;
class NeedKeyHitView;
class OverlayPanel;
class PassThroughImageView;
class PassThroughTextField;
class PillHitView;

// The floating overlay of a dictation: the pill (listening: level bars, cancel and confirm
// circles, the mode pill; converting: a message over a progress fill), the stage lines and a
// toast with up to two actions. It holds no dictation logic; the model calls the show and
// hide operations and listens to the on… signals of Overlay, which it implements. None of
// its windows ever takes the focus. Main thread, except pulse().
class HUDController : public Overlay {
    Q_OBJECT

  public:
    using Bins = std::array<double, 9>;

    struct ToastLayout {
        int width;
        QRect label;
        QRect action;
        QRect secondary;
    };

    // The tracker, when given, notes the confirm click in its focus log.
    HUDController(Scheduler& scheduler, Compositor& compositor, FrontAppTracker* tracker = nullptr,
                  QObject* parent = nullptr);
    ~HUDController() override;

    void showListening(const QString& mode, const QString& outputMode) override;
    void showConverting(const QString& message, double estimateSeconds) override;
    void hidePill() override;
    // 16-bit little-endian samples. Any thread: computes the bins where it is called and
    // smooths them into the levels under a short lock; never touches a widget.
    void pulse(const QByteArray& pcm16) override;
    void showStageLines(const QStringList& lines) override;
    void hideStageLines() override;
    // An empty title means no such button; autoHideAfter in seconds.
    void showToast(const QString& text, const QString& action, const QString& secondaryAction,
                   bool compact, std::optional<double> autoHideAfter,
                   std::function<void()> onSecondaryAction, std::function<void()> onAction);
    void showToast(const QString& text, ToastOptions options) override;
    void hideToast() override;
    void showUnverifiedToast(bool quiet, bool allowConfirm) override;
    void showKeepGoingToast(int minutes, std::function<void()> onContinue) override;
    void showCanceledToast();
    void showInsertedHeardWrongToast() override;
    void showUpdateAvailableToast() override;
    // After listenMode or outputMode changed.
    void refreshModeLabel() override;
    void setListenMode(const QString& mode) override { listenMode_ = mode; }
    void setOutputModeLabel(const QString& label) override { outputMode_ = label; }
    // The need-key view covers the whole pill and takes every click on it while shown.
    void setNeedKeyShown(bool shown);

    Pill pill() const override { return pill_; }
    bool isToastVisible() const override;
    double progress() const { return progress_; }
    Bins levels() const;
    QString modeTitle() const;

    // The windows, for tests and screenshots; null until first shown.
    OverlayPanel* pillPanel() const { return panel_; }
    OverlayPanel* toastPanel() const { return toastPanel_; }
    OverlayPanel* stagePanel() const { return stagePanel_; }

    // Nine bins of root-mean-square level, each from one contiguous chunk of the samples.
    static Bins bins(const qint16* samples, qsizetype count);
    // The converting fill at `elapsed` seconds, with a slight wobble once past the estimate.
    static double convertingProgress(double elapsed, double estimate);
    // A wider text than the layout's label widens a toast that is not compact, up to
    // kToastMaxWidth.
    static ToastLayout toastLayout(bool compact, bool hasAction, bool hasSecondaryAction,
                                   int textWidth = 0);
    static constexpr int kToastMaxWidth = 600;
    // The toast's whole text; its label may show it shortened.
    QString toastText() const { return toastText_; }
    static int stageHeight(int lineCount);

  private:
    void build();
    void buildToast();
    void buildStagePanel();
    void applySize(QSize size, qreal corner);
    void layoutCircleButtons(int size, int inset);
    void layoutToast(bool compact, bool hasAction, bool hasSecondaryAction);
    void startTimer();
    void stopTimer();
    void tick();
    void updateProgressFill();
    void applyBins(const Bins& bins);
    void resetLevels();
    void toastClicked(bool secondary);

    Scheduler& scheduler_;
    Compositor& compositor_;
    QPointer<FrontAppTracker> tracker_;

    OverlayPanel* panel_ = nullptr;
    FirstMouseView* content_ = nullptr;
    PassThroughTextField* thinkingLabel_ = nullptr;
    PassThroughTextField* modeLabel_ = nullptr;
    PillHitView* outputModeButton_ = nullptr;
    CircleHitView* confirmButton_ = nullptr;
    CircleHitView* cancelButton_ = nullptr;
    NeedKeyHitView* needKeyHit_ = nullptr;
    LevelBarsView* bars_ = nullptr;

    OverlayPanel* toastPanel_ = nullptr;
    FirstMouseView* toastContent_ = nullptr;
    PassThroughImageView* toastIcon_ = nullptr;
    PassThroughTextField* toastLabel_ = nullptr;
    QString toastText_;
    PillHitView* toastAction_ = nullptr;
    PillHitView* toastSecondaryAction_ = nullptr;
    Scheduler::TimerId toastAutoHide_ = 0;
    std::function<void()> toastActionHandler_;
    std::function<void()> toastSecondaryActionHandler_;

    OverlayPanel* stagePanel_ = nullptr;
    FirstMouseView* stageContent_ = nullptr;
    PassThroughTextField* stageLabel_ = nullptr;

    Scheduler::TimerId timer_ = 0;
    Pill pill_ = Pill::hidden;
    // The pill a toast put aside; it comes back when the toast goes.
    bool pillSuspended_ = false;
    QString listenMode_;
    QString outputMode_ = QStringLiteral("整理");
    Date convertStarted_;
    double convertEstimate_ = 25;
    double progress_ = 0;

    mutable std::mutex levelsMutex_;
    Bins levels_;
};

}  // namespace orvel
