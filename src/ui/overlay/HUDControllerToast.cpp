// The toast and the stage lines of the overlay.

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

#include <algorithm>

#include "FirstMouseView.h"
#include "HUDController.h"
#include "HudColor.h"
#include "OverlayPanel.h"
#include "PassThroughImageView.h"
#include "PassThroughTextField.h"
#include "PillHitView.h"

namespace orvel {

namespace {

// The same distance as the pill's, so the toast appears in its place. hideToast() uses this value
// to put the pill back, so the two constants must stay equal.
constexpr int kToastBottom = 80;
constexpr int kStageBottom = 124;
constexpr int kStageWidth = 280;
// The toast and the stage lines let a little of what lies behind them show through.
constexpr qreal kPanelOpacity = 0.88;

// Text of the overlay, in the colour its dark background is drawn for.
void hudText(PassThroughTextField* label, QFont font) {
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, hudColor(PaletteRole::onHud));
    label->setPalette(palette);
}

}  // namespace

HUDController::ToastLayout HUDController::toastLayout(bool compact, bool hasAction,
                                                      bool hasSecondaryAction, int textWidth) {
    // Right of the label, `reserve` holds the buttons and margins. With one action and a text 300
    // wide, 38 + 300 + 78 gives a width of 416, a label of exactly 300 and the action at x 338, 12
    // short of the edge. A compact toast stays 176 wide whatever its text. Both button rectangles
    // are returned even when a button is absent; the caller hides it. The base widths must stay
    // below kToastMaxWidth, as std::clamp requires.
    const int base = compact ? 176 : hasSecondaryAction ? 410 : hasAction ? 360 : 280;
    const int reserve = hasSecondaryAction ? 232 : hasAction ? 78 : 12;
    // A longer line widens the toast rather than being cut, up to the widest toast.
    const int w = compact ? base : std::clamp(38 + textWidth + reserve, base, kToastMaxWidth);
    return {w, QRect(38, 13, w - 38 - reserve, 18), QRect(w - 78, 8, 66, 28),
            QRect(w - 218, 8, 132, 28)};
}

// 18 per line plus 8 above and below: three lines give 70. An empty list is as high as one line,
// 34.
int HUDController::stageHeight(int lineCount) {
    return 18 * std::max(1, lineCount) + 16;
}

void HUDController::buildToast() {
    if (toastPanel_) return;
    toastPanel_ = new OverlayPanel(QSize(280, 44), OverlayPanel::Input::clicks, compositor_);
    toastPanel_->setObjectName(QStringLiteral("hudToast"));
    toastContent_ = new FirstMouseView(toastPanel_);
    toastContent_->setBackground(hudColor(PaletteRole::hud, kPanelOpacity), 22);
    toastIcon_ = new PassThroughImageView(toastContent_);
    toastIcon_->setGeometry(12, 12, 20, 20);
    toastIcon_->setSymbol(QStringLiteral("info.circle.fill"), hudColor(PaletteRole::info), 16);
    toastLabel_ = new PassThroughTextField(toastContent_);
    toastLabel_->setObjectName(QStringLiteral("hudToastText"));
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    hudText(toastLabel_, font);
    // Set before layoutToast() below, which measures this text in the label's font; the font too
    // must be in place by then.
    toastText_ = QStringLiteral("转录已取消");
    toastAction_ = new PillHitView(toastContent_);
    toastAction_->setObjectName(QStringLiteral("hudToastAction"));
    connect(toastAction_, &PillHitView::clicked, this, [this] { toastClicked(false); });
    toastSecondaryAction_ = new PillHitView(toastContent_);
    toastSecondaryAction_->setObjectName(QStringLiteral("hudToastSecondary"));
    toastSecondaryAction_->setTitle({});
    toastSecondaryAction_->hide();
    connect(toastSecondaryAction_, &PillHitView::clicked, this, [this] { toastClicked(true); });
    layoutToast(false, true, false);
}

// Fits the window to toastText_, so the text has to be stored first. The label may receive a
// shortened copy while toastText_ keeps the whole line.
void HUDController::layoutToast(bool compact, bool hasAction, bool hasSecondaryAction) {
    const QFontMetrics metrics(toastLabel_->font());
    const ToastLayout l =
        toastLayout(compact, hasAction, hasSecondaryAction, metrics.horizontalAdvance(toastText_));
    // Beyond the widest toast the line ends in an ellipsis instead of running off the edge.
    toastLabel_->setText(metrics.elidedText(toastText_, Qt::ElideRight, l.label.width()));
    toastPanel_->resize(l.width, 44);
    toastPanel_->setCornerRadius(22);
    toastContent_->setGeometry(0, 0, l.width, 44);
    toastLabel_->setGeometry(l.label);
    toastAction_->setGeometry(l.action);
    toastSecondaryAction_->setGeometry(l.secondary);
}

void HUDController::showToast(const QString& text, const QString& action,
                              const QString& secondaryAction, bool compact,
                              std::optional<double> autoHideAfter,
                              std::function<void()> onSecondaryAction,
                              std::function<void()> onAction) {
    // The toast takes the pill's place; the pill keeps its state and comes back with
    // hideToast() unless it was hidden meanwhile.
    stopTimer();
    // With one toast replacing another the pill is already out, and the flag simply stays set. A
    // hidden pill is not marked, so no toast can make it appear.
    if (panel_ && pill_ != Pill::hidden) {
        panel_->orderOut();
        pillSuspended_ = true;
    }
    buildToast();
    // The previous toast's timer must go, or it would hide this one too early.
    scheduler_.cancel(toastAutoHide_);
    toastAutoHide_ = 0;
    // Both handlers are replaced even when empty, so an action of the previous toast cannot run
    // from this one.
    toastActionHandler_ = std::move(onAction);
    toastSecondaryActionHandler_ = std::move(onSecondaryAction);
    toastText_ = text;
    toastAction_->setTitle(action);
    toastAction_->setVisible(!action.isEmpty());
    toastAction_->update();
    toastSecondaryAction_->setTitle(secondaryAction);
    toastSecondaryAction_->setVisible(!secondaryAction.isEmpty());
    toastSecondaryAction_->update();
    layoutToast(compact, !action.isEmpty(), !secondaryAction.isEmpty());
    toastPanel_->place(kToastBottom);
    toastPanel_->orderFront();
    // Without a time the toast stays until it is clicked, hidden or replaced. Seconds become whole
    // milliseconds: 0.5 gives 500.
    if (autoHideAfter) {
        QPointer<HUDController> self(this);
        toastAutoHide_ = scheduler_.after(Duration(qint64(*autoHideAfter * 1000.0)), [self] {
            if (!self) return;
            // This timer has fired, so its id is forgotten before hideToast() would cancel it.
            self->toastAutoHide_ = 0;
            self->hideToast();
        });
    }
}

void HUDController::showToast(const QString& text, ToastOptions options) {
    showToast(text, options.action, {}, options.compact, options.autoHideAfter, {},
              std::move(options.onAction));
}

void HUDController::toastClicked(bool secondary) {
    // A copy, because hideToast() emits a signal whose listener may show another toast and
    // overwrite the stored handlers.
    const std::function<void()> handler =
        secondary ? toastSecondaryActionHandler_ : toastActionHandler_;
    // Hiding comes before the handler: a handler that shows a toast of its own would otherwise see
    // it hidden at once.
    hideToast();
    if (handler) handler();
}

bool HUDController::isToastVisible() const {
    return toastPanel_ && toastPanel_->isVisible();
}

// Takes the toast away and restores a pill it had put aside. It may be called with no toast up,
// and the signal is emitted then as well.
void HUDController::hideToast() {
    scheduler_.cancel(toastAutoHide_);
    toastAutoHide_ = 0;
    if (toastPanel_) toastPanel_->orderOut();
    // A pill hidden while the toast was up fails this test, as hidePill() clears both the flag and
    // the state.
    if (pillSuspended_ && pill_ != Pill::hidden && panel_) {
        pillSuspended_ = false;
        panel_->place(kToastBottom);
        panel_->orderFront();
        // showToast() stopped the timer; without it the returning pill would stand still.
        startTimer();
    }
    // Last, so that listeners find the pill already back and receive its current state.
    emit onToastHidden(pill_);
}

// Three forms, with `quiet` taking precedence over `allowConfirm`: a compact toast that goes after
// half a second, a question with two answers, and a plain notice. The latter two stay until
// dismissed. All of them offer the copy.
void HUDController::showUnverifiedToast(bool quiet, bool allowConfirm) {
    QPointer<HUDController> self(this);
    auto copy = [self] {
        if (self) emit self->onCopyUnverified();
    };
    if (quiet) {
        showToast(QStringLiteral("已输入"), QStringLiteral("复制"), {}, true, 0.5, {}, copy);
    } else if (allowConfirm) {
        // The titles run action then secondary, but the handlers run secondary then action: `copy`
        // belongs to the second title and the lambda to the first. Swapping them would compile
        // without complaint.
        showToast(QStringLiteral("字出现了吗？"), QStringLiteral("已出现"),
                  QStringLiteral("没出现，复制"), false, std::nullopt, copy, [self] {
                      if (self) emit self->onConfirmUnverified();
                  });
    } else {
        showToast(QStringLiteral("已尝试输入，无法验证"), QStringLiteral("复制"), {}, false,
                  std::nullopt, {}, copy);
    }
}

// No time limit: the question waits for an answer, and only the button runs `onContinue`.
void HUDController::showKeepGoingToast(int minutes, std::function<void()> onContinue) {
    showToast(QStringLiteral("已经说了 %1 分钟，还要继续吗").arg(minutes), QStringLiteral("继续"),
              {}, false, std::nullopt, {}, std::move(onContinue));
}

void HUDController::showCanceledToast() {
    QPointer<HUDController> self(this);
    showToast(QStringLiteral("转录已取消"), QStringLiteral("撤销"), {}, false, std::nullopt, {},
              [self] {
                  if (self) emit self->onUndo();
              });
}

void HUDController::showInsertedHeardWrongToast() {
    QPointer<HUDController> self(this);
    // Unlike the other toasts with a plain action, this one leaves by itself after six seconds.
    showToast(QStringLiteral("已插入"), QStringLiteral("听错了"), {}, false, 6.0, {}, [self] {
        if (self) emit self->onHeardWrong();
    });
}

void HUDController::showUpdateAvailableToast() {
    QPointer<HUDController> self(this);
    showToast(QStringLiteral("有新版本，可安装更新"), QStringLiteral("安装"), {}, false,
              std::nullopt, {}, [self] {
                  if (self) emit self->onInstallUpdate();
              });
}

void HUDController::buildStagePanel() {
    if (stagePanel_) return;
    // Created with no input, unlike the pill and the toast, since the stage lines have nothing to
    // click. The height of 70 is provisional; showStageLines() sets the real one.
    stagePanel_ = new OverlayPanel(QSize(kStageWidth, 70), OverlayPanel::Input::none, compositor_);
    stagePanel_->setObjectName(QStringLiteral("hudStage"));
    stageContent_ = new FirstMouseView(stagePanel_);
    stageContent_->setBackground(hudColor(PaletteRole::hud, kPanelOpacity), 14);
    stagePanel_->setCornerRadius(14);
    stageLabel_ = new PassThroughTextField(stageContent_);
    stageLabel_->setObjectName(QStringLiteral("hudStageText"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    hudText(stageLabel_, font);
    stageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stageLabel_->setWordWrap(true);
}

// The label is inset by 14 at the sides and 8 above and below, which matches the 16 that
// stageHeight() adds: three lines give a window of 70 and a label of 54.
void HUDController::showStageLines(const QStringList& lines) {
    buildStagePanel();
    const QString text = lines.join(u'\n');
    const int h = stageHeight(int(lines.size()));
    stagePanel_->resize(kStageWidth, h);
    stageContent_->setGeometry(0, 0, kStageWidth, h);
    stageLabel_->setGeometry(14, 8, kStageWidth - 28, h - 16);
    // Compared before setText(), after which the two would be equal.
    const bool same = stageLabel_->text() == text;
    stageLabel_->setText(text);
    // Repeated updates with the same text leave a visible window where it is; a changed text or a
    // hidden window is placed and brought forward again.
    if (same && stagePanel_->isVisible()) return;
    stagePanel_->place(kStageBottom);
    stagePanel_->orderFront();
}

void HUDController::hideStageLines() {
    // Null until the first stage lines are shown. The panel is kept for reuse, along with its last
    // text.
    if (stagePanel_) stagePanel_->orderOut();
}

}  // namespace orvel
