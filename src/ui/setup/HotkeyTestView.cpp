/*
 * Shows the hot key as a key cap and lets the user go on once the model has seen it pressed. The
 * model owns the key state: its three change signals all lead to render, which redraws everything
 * that varies from the model's current values. Showing the step begins the model's hot-key test,
 * and hiding or destroying it ends the test, with testing_ keeping those calls in pairs. The
 * picker sheet writes to the model only, so a new choice comes back here through
 * hotkeyChoiceChanged.
 */
#include "HotkeyTestView.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"
#include "ui/setup/HotkeyStepPicker.h"
#include "ui/setup/MicTestView.h"
#include "ui/setup/SetupStepBackdrop.h"

namespace orvel {

namespace {

QString subtitleFor(HotkeyChoice choice) {
    return QStringLiteral("按住") + HotkeyChoices::displayName(choice) +
           QStringLiteral(" 说话，松开出字。点一下开始、再点一下或点对勾也可以。");
}

}  // namespace

HotkeyTestView::HotkeyTestView(AppModel& model, std::function<void()> onBack,
                               std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("hotkeyTestStep"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* other = new OutlinePillButtonStyle(QStringLiteral("不，换个键盘快捷键"), this);
    other->setObjectName(QStringLiteral("hotkeyOther"));
    connect(other, &QAbstractButton::clicked, this, &HotkeyTestView::showPicker);
    continue_ = new AllowButtonStyle(QStringLiteral("是的，继续"), this);
    continue_->setObjectName(QStringLiteral("hotkeyContinue"));
    continueOpacity_ = new QGraphicsOpacityEffect(continue_);
    // The widget takes ownership of its graphics effect; the pointer is kept so that render can
    // change the opacity.
    continue_->setGraphicsEffect(continueOpacity_);
    connect(continue_, &QAbstractButton::clicked, this, [onContinue] { onContinue(); });
    // The column takes in both buttons, so they must exist before this call. It returns an empty
    // subtitle that render fills in.
    const MicTestView::Column left =
        MicTestView::leftColumn(this, QStringLiteral("按下以测试您的语音输入快捷键"),
                                QStringLiteral("按下时，您看到按钮变蓝吗？"), other, continue_);
    connect(left.back, &QAbstractButton::clicked, this, [onBack] { onBack(); });
    subtitle_ = left.subtitle;
    subtitle_->setObjectName(QStringLiteral("hotkeySubtitle"));
    row->addWidget(left.widget, 1);

    // A wash of blue, strong at the top and faint at the bottom.
    auto* right = new SetupStepBackdrop({PaletteRole::accent, 0.28}, {PaletteRole::accent, 0.06},
                                        QPointF(0, 0), QPointF(0, 1), this);
    auto* stack = new QVBoxLayout(right);
    stack->setAlignment(Qt::AlignCenter);
    keyCap_ = new QLabel(right);
    keyCap_->setObjectName(QStringLiteral("keyCap"));
    keyCap_->setFont(OrvelTypography::keycapValue());
    keyCap_->setTextFormat(Qt::PlainText);
    auto* shadow = new QGraphicsDropShadowEffect(keyCap_);
    // No shadow role: the card's stroke colour, as faint.
    shadow->setColor(OrvelPalette::of(this).color(PaletteRole::cardStroke));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 6);
    keyCap_->setGraphicsEffect(shadow);
    stack->addWidget(keyCap_, 0, Qt::AlignCenter);
    row->addWidget(right, 1);

    connect(&model_, &AppModel::setupHotkeyDownChanged, this, &HotkeyTestView::render);
    connect(&model_, &AppModel::setupHotkeySeenChanged, this, &HotkeyTestView::render);
    connect(&model_, &AppModel::hotkeyChoiceChanged, this, &HotkeyTestView::render);
    // The signals report changes only, so this first call gives the cap and subtitle their text
    // and sets the initial state of the continue button.
    render();
}

// QWidget's own destructor can no longer reach this class's hideEvent, so a test still running has
// to be ended here.
HotkeyTestView::~HotkeyTestView() {
    // Leaving the setup while the step shows: later presses start dictations again.
    if (testing_) model_.endSetupHotkeyTest();
}

void HotkeyTestView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring a minimised window sends another show event although the test never ended. The
    // flag keeps that from beginning it a second time.
    if (testing_) return;
    testing_ = true;
    model_.beginSetupHotkeyTest();
}

void HotkeyTestView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides its widgets spontaneously; the test goes on meanwhile.
    if (event->spontaneous() || !testing_) return;
    testing_ = false;
    model_.endSetupHotkeyTest();
}

// Safe to call at any time after construction, since it derives the whole appearance from the
// model and keeps no state of its own between calls.
void HotkeyTestView::render() {
    const HotkeyChoice choice = model_.hotkeyChoice();
    subtitle_->setText(subtitleFor(choice));
    keyCap_->setText(HotkeyChoices::displayName(choice));
    const bool down = model_.setupHotkeyDown();
    keyCap_->setProperty("held", down);
    const OrvelPalette& scheme = OrvelPalette::of(this);
    // While the key is held the border turns transparent instead of being removed. Its 1.5 pixels
    // still count in the layout, so the cap keeps its size when pressed.
    keyCap_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1.5px solid %3;"
                       " border-radius: 14px; padding: 22px 36px; }")
            .arg(scheme.css(down ? PaletteRole::onAccent : PaletteRole::ink),
                 scheme.css(down ? PaletteRole::accent : PaletteRole::window),
                 down ? QStringLiteral("transparent") : scheme.css(PaletteRole::ink)));
    const bool seen = model_.setupHotkeySeen();
    // Depends on the key having been seen, not on it being down, so releasing the key does not by
    // itself disable the button.
    continue_->setEnabled(seen);
    continueOpacity_->setOpacity(seen ? 1.0 : kDimmed);
}

void HotkeyTestView::showPicker() {
    // The guarded pointer becomes null once the sheet is deleted, so a second click while it is
    // open does nothing.
    if (picker_) return;
    picker_ = new HotkeyStepPicker(model_, this);
    // Deleting on close clears picker_, and the next click builds a new sheet that ticks the
    // choice valid by then.
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    // Unlike exec, open returns at once and runs no nested event loop, so key signals keep
    // reaching render behind the sheet.
    picker_->open();
}

}  // namespace orvel
