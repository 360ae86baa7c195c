/*
 * Builds and drives the pill window, which switches between a listening and a converting form.
 * Both show calls build the widgets on first use, set the pill state, lay the window out and start
 * one shared timer; its tick moves either the level bars or the progress fill. Audio arrives
 * through pulse(), possibly on another thread, and meets the tick only in the smoothed levels
 * behind the mutex. The pill state and its suspended flag are shared with the toast, which may put
 * the pill aside and bring it back, so both must be kept in step.
 */
#include "HUDController.h"

#include <QApplication>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include "CircleHitView.h"
#include "FirstMouseView.h"
#include "HudColor.h"
#include "LevelBarsView.h"
#include "NeedKeyHitView.h"
#include "OverlayPanel.h"
#include "PassThroughTextField.h"
#include "PillHitView.h"
#include "inject/FrontAppTracker.h"
#include "support/ConvertProgress.h"

namespace orvel {

namespace {

// The corner radii passed along with these sizes, 26 and 16, are half the heights, which gives the
// pill its round ends; change them together.
constexpr QSize kListening(236, 52);
constexpr QSize kConverting(148, 32);
constexpr int kPillBottom = 80;
// Also a marker: tick() compares the label with this text to decide whether it may replace the
// message.
const QString kThinking = QStringLiteral("转化中");
// The converting fill: the text colour, thinned so the message stays readable over it.
constexpr qreal kProgressFillOpacity = 0.22;

QFont systemFont(int pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void styleLabel(PassThroughTextField* label, const QFont& font, const QColor& color,
                Qt::Alignment alignment) {
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(alignment);
}

// Root mean square of nine equal chunks, times 8 and capped at 1, so an RMS of 0.125 of full scale
// already fills a bar. With 100 samples a chunk is 11 long and the last sample is left out; with 4
// samples the first four bins hold one each and the other five stay 0.
template <typename Sample>
HUDController::Bins binsOf(qsizetype n, Sample sample) {
    HUDController::Bins out{};
    if (n < 1) return out;
    const qsizetype chunk = n < 9 ? 1 : n / 9;
    for (qsizetype i = 0; i < 9; ++i) {
        const qsizetype from = i * chunk;
        const qsizetype to = std::min(from + chunk, n);
        // Fewer than nine samples leave the later chunks empty; going on would divide by zero.
        if (from >= to) continue;
        double sum = 0;
        for (qsizetype k = from; k < to; ++k) {
            const double s = double(sample(k)) / 32767.0;
            sum += s * s;
        }
        out[size_t(i)] = std::min(8.0 * std::sqrt(sum / double(to - from)), 1.0);
    }
    return out;
}

}  // namespace

HUDController::HUDController(Scheduler& scheduler, Compositor& compositor, FrontAppTracker* tracker,
                             QObject* parent)
    : Overlay(parent), scheduler_(scheduler), compositor_(compositor), tracker_(tracker) {
    // The array has no initial value of its own; 0.16 is the resting height that resetLevels()
    // also returns to.
    levels_.fill(0.16);
    convertStarted_ = scheduler_.now();
}

// The timers go first so that no callback is left pending. The panels were created without a
// parent, so they are deleted here and take their child widgets with them; one that was never
// shown is null, which delete accepts.
HUDController::~HUDController() {
    stopTimer();
    scheduler_.cancel(toastAutoHide_);
    delete panel_;
    delete toastPanel_;
    delete stagePanel_;
}

HUDController::Bins HUDController::bins(const qint16* samples, qsizetype count) {
    return binsOf(count, [samples](qsizetype k) { return samples[k]; });
}

double HUDController::convertingProgress(double elapsed, double estimate) {
    double p = ConvertProgress::fraction(elapsed, estimate);
    if (elapsed >= estimate) {
        p = std::max(p - 0.04 * (0.5 + 0.5 * std::sin(2.2 * elapsed)), 0.9);
    }
    return p;
}

void HUDController::build() {
    // Every caller may build again at will; a second pass would leak the first panel and its
    // widgets.
    if (panel_) return;
    panel_ = new OverlayPanel(kListening, OverlayPanel::Input::clicks, compositor_);
    panel_->setObjectName(QStringLiteral("hudPill"));
    content_ = new FirstMouseView(panel_);
    content_->setBackground(hudColor(PaletteRole::hud), 26);

    thinkingLabel_ = new PassThroughTextField(content_);
    thinkingLabel_->setObjectName(QStringLiteral("hudThinking"));
    styleLabel(thinkingLabel_, systemFont(14, QFont::Medium), hudColor(PaletteRole::onHud),
               Qt::AlignCenter);
    thinkingLabel_->setText(kThinking);
    thinkingLabel_->hide();

    modeLabel_ = new PassThroughTextField(content_);
    styleLabel(modeLabel_, systemFont(10, QFont::Medium), hudColor(PaletteRole::onHudFaint),
               Qt::AlignCenter);
    modeLabel_->hide();

    outputModeButton_ = new PillHitView(content_);
    outputModeButton_->setObjectName(QStringLiteral("hudMode"));
    outputModeButton_->setTitle(QStringLiteral("在线 · 整理"));
    connect(outputModeButton_, &PillHitView::clicked, this, &HUDController::onOutputMode);

    cancelButton_ = new CircleHitView(content_);
    cancelButton_->setObjectName(QStringLiteral("hudCancel"));
    cancelButton_->setFill(hudColor(PaletteRole::onHud, 0.16));
    cancelButton_->setSymbol(QStringLiteral("xmark"), hudColor(PaletteRole::onHud));
    connect(cancelButton_, &CircleHitView::clicked, this, &HUDController::onCancel);

    confirmButton_ = new CircleHitView(content_);
    confirmButton_->setObjectName(QStringLiteral("hudConfirm"));
    confirmButton_->setFill(hudColor(PaletteRole::onHud));
    confirmButton_->setSymbol(QStringLiteral("checkmark"), hudColor(PaletteRole::hud));
    connect(confirmButton_, &CircleHitView::clicked, this, [this] {
        // The tracker is held by a QPointer, so this also covers one destroyed before the click.
        if (tracker_) tracker_->logBox(QStringLiteral("checkmark"));
        emit onConfirm();
    });

    needKeyHit_ = new NeedKeyHitView(content_);
    needKeyHit_->setObjectName(QStringLiteral("hudNeedKey"));
    needKeyHit_->hide();
    connect(needKeyHit_, &NeedKeyHitView::clicked, this, &HUDController::onNeedKey);

    bars_ = new LevelBarsView(content_);
    bars_->setObjectName(QStringLiteral("hudBars"));
    // The bars keep to the band above the mode pill; its title is drawn over them all the same.
    bars_->stackUnder(outputModeButton_);
    applySize(kListening, 26);
}

// Needs every child made by build(). It leaves the two circles alone: layoutCircleButtons() must
// follow, since it reads the content size set here. At 236 by 52 the mode pill lands at x 72, y
// 30.
void HUDController::applySize(QSize size, qreal corner) {
    panel_->resize(size);
    panel_->setCornerRadius(corner);
    content_->setGeometry(0, 0, size.width(), size.height());
    content_->setBackground(hudColor(PaletteRole::hud), corner);
    thinkingLabel_->setGeometry(content_->rect());
    modeLabel_->setGeometry(44, size.height() - 3 - 12, size.width() - 88, 12);
    outputModeButton_->setGeometry((size.width() - 92) / 2, size.height() - 2 - 20, 92, 20);
    needKeyHit_->setGeometry(content_->rect());
    bars_->setGeometry(content_->rect());
}

// Centres the circles vertically and keeps them `inset` from either end. Listening uses 32 and 10,
// which gives y 10 and puts confirm at x 194 of 236.
void HUDController::layoutCircleButtons(int size, int inset) {
    const int y = (content_->height() - size) / 2;
    cancelButton_->setGeometry(inset, y, size, size);
    confirmButton_->setGeometry(content_->width() - inset - size, y, size, size);
}

void HUDController::showListening(const QString& mode, const QString& outputMode) {
    pill_ = Pill::hidden;  // the toast that ends now must not bring back an older pill
    hideToast();
    build();
    pill_ = Pill::listening;
    // hideToast() skipped the suspended pill because the state read hidden, so the flag may still
    // be set; left on, the next hideToast() would bring the pill forward without cause.
    pillSuspended_ = false;
    cancelButton_->setClickEnabled(true);
    cancelButton_->show();
    confirmButton_->setClickEnabled(true);
    confirmButton_->show();
    needKeyHit_->hide();
    thinkingLabel_->hide();
    // Zero width removes the strip a previous conversion left behind.
    content_->setFill(hudColor(PaletteRole::onHud, kProgressFillOpacity), 0);
    progress_ = 0;
    bars_->show();
    listenMode_ = mode;
    outputMode_ = outputMode;
    refreshModeLabel();
    outputModeButton_->show();
    applySize(kListening, 26);
    layoutCircleButtons(32, 10);
    panel_->place(kPillBottom);
    panel_->orderFront();
    startTimer();
}

void HUDController::showConverting(const QString& message, double estimateSeconds) {
    build();
    pill_ = Pill::converting;
    pillSuspended_ = false;
    convertStarted_ = scheduler_.now();
    // NaN needs its own test, because std::max with NaN as its first argument returns NaN. Zero
    // and negative estimates become 0.001.
    convertEstimate_ = std::isnan(estimateSeconds) ? 0.001 : std::max(estimateSeconds, 0.001);
    progress_ = 0;
    confirmButton_->setClickEnabled(false);
    confirmButton_->hide();
    cancelButton_->show();
    needKeyHit_->hide();
    bars_->hide();
    modeLabel_->hide();
    outputModeButton_->hide();
    thinkingLabel_->setText(message);
    thinkingLabel_->show();
    applySize(kConverting, 16);
    layoutCircleButtons(24, 6);
    panel_->place(kPillBottom);
    // Only after applySize(): the fill is a share of the new content width, and this replaces the
    // full-size label geometry set there.
    updateProgressFill();
    startTimer();
    panel_->orderFront();
}

// The state is reset even if no panel was ever built. Marking the pill hidden and not suspended
// also keeps a toast that is still up from bringing it back when it goes.
void HUDController::hidePill() {
    stopTimer();
    pill_ = Pill::hidden;
    pillSuspended_ = false;
    resetLevels();
    progress_ = 0;
    if (!panel_) return;
    needKeyHit_->hide();
    thinkingLabel_->setText(kThinking);
    modeLabel_->hide();
    outputModeButton_->hide();
    panel_->orderOut();
}

// Call it after showListening() or showConverting(), as both hide this view again. It is raised
// because it must lie above the buttons it covers.
void HUDController::setNeedKeyShown(bool shown) {
    build();
    needKeyHit_->setVisible(shown);
    if (shown) needKeyHit_->raise();
}

QString HUDController::modeTitle() const {
    QStringList parts;
    if (!listenMode_.isEmpty()) parts << listenMode_;
    if (!outputMode_.isEmpty()) parts << outputMode_;
    return parts.join(QStringLiteral(" · "));
}

// The two label setters only store their text; this brings it to the button. While converting the
// button stays hidden, whatever the title.
void HUDController::refreshModeLabel() {
    if (!panel_) return;
    outputModeButton_->setTitle(modeTitle());
    outputModeButton_->update();
    outputModeButton_->setVisible(pill_ != Pill::converting);
    modeLabel_->hide();
}

void HUDController::startTimer() {
    // Zero means no timer, so repeated show calls keep the running one instead of adding a second.
    if (timer_) return;
    QPointer<HUDController> self(this);
    timer_ = scheduler_.every(Duration(33), [self] {
        if (self) self->tick();
    });
}

void HUDController::stopTimer() {
    scheduler_.cancel(timer_);
    timer_ = 0;
}

void HUDController::tick() {
    if (!panel_) return;
    if (pill_ == Pill::converting) {
        // Progress comes from the clock and not from counted ticks, so a pause of the timer under
        // a toast loses nothing.
        const double elapsed = scheduler_.now() - convertStarted_;
        progress_ = convertingProgress(elapsed, convertEstimate_);
        updateProgressFill();
        // After eight seconds the standard message changes, once, as the new text no longer
        // matches. A message of the caller's own is left as it is.
        if (elapsed >= 8 && thinkingLabel_->text() == kThinking) {
            thinkingLabel_->setText(QStringLiteral("还在转"));
        }
        return;
    }
    bars_->setLevels(levels());
}

// Halfway through, a content width of 148 gives a strip of 74; the label sits in an 18-pixel band
// centred in the height.
void HUDController::updateProgressFill() {
    content_->setFill(hudColor(PaletteRole::onHud, kProgressFillOpacity),
                      content_->width() * progress_);
    thinkingLabel_->setGeometry(0, (content_->height() - 18) / 2, content_->width(), 18);
}

// Samples are assembled from bytes, so neither the buffer's alignment nor the machine's byte order
// matters. An odd last byte is ignored: 5 bytes give 2 samples.
void HUDController::pulse(const QByteArray& pcm16) {
    const auto* bytes = reinterpret_cast<const uchar*>(pcm16.constData());
    applyBins(binsOf(pcm16.size() / 2,
                     [bytes](qsizetype k) { return qFromLittleEndian<qint16>(bytes + 2 * k); }));
}

void HUDController::applyBins(const Bins& bins) {
    std::lock_guard lock(levelsMutex_);
    // Each block moves a level 45% of the way to its new bin: from 0.16, a full bin gives 0.538
    // and a silent one after it about 0.296. Bars thus fall off gradually instead of flickering.
    for (size_t i = 0; i < levels_.size(); ++i) levels_[i] = 0.45 * bins[i] + 0.55 * levels_[i];
}

// Returns a copy, so the caller draws from one consistent set without holding the lock.
HUDController::Bins HUDController::levels() const {
    std::lock_guard lock(levelsMutex_);
    return levels_;
}

void HUDController::resetLevels() {
    std::lock_guard lock(levelsMutex_);
    levels_.fill(0.16);
}

}  // namespace orvel
