/*
 * Lays out a microphone test in two halves, with the question and buttons on the left and a live
 * meter with the device name on the right. Showing the step names the device and starts the level
 * monitor, whose barsChanged signal feeds the meter; hiding or destroying the step stops it.
 * Leaving the step is up to the two callbacks, so the step knows nothing of what comes before or
 * after it.
 */
#include "MicTestStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"
#include "ui/settings/MicStepMeter.h"
#include "ui/settings/SetupStepBackdrop.h"
#include "ui/settings/SetupStepSymbols.h"

namespace orvel {

namespace {

// Plain text is forced so that a device name or error message containing angle brackets is shown
// literally and not read as markup. The secondary look uses a palette role, not a fixed colour.
QLabel* wrapped(const QString& text, const QFont& font, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

QAbstractButton* MicTestStep::backButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("返回"), parent);
    button->setObjectName(QStringLiteral("setupBack"));
    button->setFlat(true);
    button->setFont(OrvelTypography::supportingMedium());
    button->setIcon(SetupStepSymbols::icon(QStringLiteral("chevron.left"), Qt::black, 14));
    button->setCursor(Qt::PointingHandCursor);
    // The setup is always light: the primary colour is black.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 6px 10px; color: black; }"));
    return button;
}

QWidget* MicTestStep::leftColumn(QWidget* parent) {
    auto* column = new QWidget(parent);
    // Without auto-fill a plain child widget would not paint its Window colour, and the white set
    // below would not show.
    column->setAutoFillBackground(true);
    QPalette palette = column->palette();
    palette.setColor(QPalette::Window, Qt::white);
    column->setPalette(palette);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The constructor casts this layout back to QVBoxLayout without a check, so its type must not
    // change on its own.
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(36, 36, 36, 36);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignLeft);
    return column;
}

MicTestStep::MicTestStep(AppModel& model, std::function<void()> onBack,
                         std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("micTestStep"));
    // Must come before the meter is filled and connected below, since both use levels_.
    levels_ = model_.newLevelMonitor(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QWidget* left = leftColumn(this);
    auto* column = static_cast<QVBoxLayout*>(left->layout());
    QAbstractButton* back = backButton(left);
    // The callback is copied into the lambda, so the caller's object need not outlive the
    // constructor. It is called without a test, so it must not be empty; the same holds for
    // onContinue.
    connect(back, &QAbstractButton::clicked, this, [onBack] { onBack(); });
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addStretch(1);

    auto* heading = new QVBoxLayout();
    heading->setSpacing(14);
    QLabel* title =
        wrapped(QStringLiteral("口述以测试您的麦克风"), OrvelTypography::pageTitle(), left);
    title->setObjectName(QStringLiteral("setupStepTitle"));
    heading->addWidget(title);
    heading->addWidget(wrapped(QStringLiteral("这台电脑的内置麦克风通常最稳。对着它说几句话。"),
                               OrvelTypography::supporting(), left, true));
    column->addLayout(heading);
    // This stretch and the one above the heading share the free height equally, which keeps the
    // heading midway between the back control and the question.
    column->addStretch(1);

    auto* ask = new QVBoxLayout();
    ask->setSpacing(16);
    ask->addWidget(wrapped(QStringLiteral("您在说话时看到蓝色条形图在移动吗？"),
                           OrvelTypography::bodyEmphasis(), left));
    error_ = wrapped(QString(), OrvelTypography::supporting(), left);
    error_->setObjectName(QStringLiteral("micTestError"));
    // A label draws its text with WindowText by default, so changing that role on this label's own
    // palette colours this text alone.
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    error_->setPalette(red);
    error_->hide();
    ask->addWidget(error_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto* other = new OutlinePillButtonStyle(QStringLiteral("不，换个麦克风"), left);
    other->setObjectName(QStringLiteral("micTestOther"));
    // Opens the sound settings and stays on this step; neither callback runs.
    connect(other, &QAbstractButton::clicked, this, [this] { model_.openSoundSettings(); });
    auto* yes = new AllowButtonStyle(QStringLiteral("是的，继续"), left);
    yes->setObjectName(QStringLiteral("micTestContinue"));
    connect(yes, &QAbstractButton::clicked, this, [onContinue] { onContinue(); });
    buttons->addWidget(other);
    buttons->addWidget(yes);
    buttons->addStretch(1);
    ask->addLayout(buttons);
    column->addLayout(ask);
    // Equal stretch factors here and for the right side split the width in half.
    row->addWidget(left, 1);

    auto* right = new SetupStepBackdrop(QColor::fromRgbF(0.78f, 0.88f, 0.97f),
                                        QColor::fromRgbF(0.93f, 0.90f, 0.82f), QPointF(0, 0),
                                        QPointF(1, 1), this);
    auto* stack = new QVBoxLayout(right);
    stack->setAlignment(Qt::AlignCenter);
    stack->setSpacing(12);
    meter_ = new MicStepMeter(right);
    // Gives the meter its first bars, as the signal connected below only reports changes.
    meter_->setBars(levels_->bars());
    stack->addWidget(meter_, 0, Qt::AlignCenter);
    // Which input the bars listen to, so a wrong one is seen at once.
    device_ = wrapped(QString(), OrvelTypography::supporting(), right, true);
    device_->setObjectName(QStringLiteral("micTestDevice"));
    device_->setAlignment(Qt::AlignCenter);
    // Undoes the wrapping that wrapped() turns on, keeping the device name on one line.
    device_->setWordWrap(false);
    stack->addWidget(device_, 0, Qt::AlignCenter);
    row->addWidget(right, 1);

    connect(levels_, &MicLevelMonitor::barsChanged, this,
            [this] { meter_->setBars(levels_->bars()); });
}

MicTestStep::~MicTestStep() {
    // If the step is destroyed while visible, hideEvent of this class can no longer be reached
    // from the base destructor, so the stop is made here. After a normal hide this is a second
    // stop in a row.
    levels_->stop();
}

// Finds the name by the stored id, else takes the first input. With inputs a and c and a stored id
// of b, the name of a is returned; with no inputs the result is empty and showEvent leaves the
// device line blank.
QString MicTestStep::chosenDeviceName() const {
    const QList<AudioInput> inputs = model_.microphones();
    for (const AudioInput& input : inputs) {
        if (input.id == model_.microphoneUID()) return input.name;
    }
    // An empty or vanished choice records from the default input, listed first.
    return inputs.isEmpty() ? QString() : inputs.constFirst().name;
}

void MicTestStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QString name = chosenDeviceName();
    device_->setText(name.isEmpty() ? QString() : QStringLiteral("正在听：") + name);
    // A returned value is the reason the start failed. Text and visibility are set on each show,
    // so an old error disappears once a start succeeds.
    const std::optional<QString> failure = levels_->start(model_.microphoneUID());
    error_->setText(failure.value_or(QString()));
    error_->setVisible(failure.has_value());
}

void MicTestStep::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    levels_->stop();
}

}  // namespace orvel
