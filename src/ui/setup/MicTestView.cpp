/*
 * Joins a level monitor obtained from the model to the bar meter, and names the input being heard.
 * Showing the step refreshes the device name, clears an old error and starts the monitor; hiding
 * or destroying it stops the monitor. Between the two, barsChanged copies the levels into the
 * meter and failed puts its description above the buttons. The two static helpers hold no state
 * and also serve other setup widgets, so a change to them shows beyond this step.
 */
#include "MicTestView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/SettingsStyle.h"
#include "ui/setup/MicStepMeter.h"
#include "ui/setup/SetupStepBackdrop.h"

namespace orvel {

QLabel* MicTestView::wrappedLabel(const QString& text, const QFont& font, QWidget* parent,
                                  bool secondary) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text keeps device names and error descriptions literal, so a "<" in them is never
    // taken for markup.
    label->setTextFormat(Qt::PlainText);
    if (secondary) SettingsStyle::retone(label, SettingsStyle::Tone::secondary);
    return label;
}

// Builds the column from top to bottom and hands back the parts a caller still needs: the widget
// to place, the back control to connect, the subtitle to fill and the question's layout to extend.
// It connects no signals itself.
MicTestView::Column MicTestView::leftColumn(QWidget* parent, const QString& title,
                                            const QString& question, QAbstractButton* no,
                                            QAbstractButton* yes) {
    Column c;
    c.widget = new QWidget(parent);
    // A plain child widget does not paint its background by default; without this the Window
    // colour set below would not show.
    c.widget->setAutoFillBackground(true);
    const OrvelPalette& scheme = OrvelPalette::of(parent);
    QPalette palette = c.widget->palette();
    palette.setColor(QPalette::Window, scheme.color(PaletteRole::window));
    palette.setColor(QPalette::WindowText, scheme.color(PaletteRole::ink));
    c.widget->setPalette(palette);
    c.widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(c.widget);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(0);

    auto* back = new QPushButton(QStringLiteral("返回"), c.widget);
    back->setObjectName(QStringLiteral("setupBack"));
    back->setFlat(true);
    back->setFont(OrvelTypography::supportingMedium());
    back->setIcon(
        SymbolIcon::icon(QStringLiteral("chevron.left"), scheme.color(PaletteRole::ink), 14));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 6px 10px; color: %1; }")
            .arg(scheme.css(PaletteRole::ink)));
    c.back = back;
    column->addWidget(back, 0, Qt::AlignLeft);
    // This stretch and the equal one after the heading share the spare height, which holds the
    // heading midway between the back control and the question.
    column->addStretch(1);

    auto* heading = new QVBoxLayout();
    heading->setSpacing(14);
    QLabel* titleLabel = wrappedLabel(title, OrvelTypography::pageTitle(), c.widget);
    titleLabel->setObjectName(QStringLiteral("setupStepTitle"));
    heading->addWidget(titleLabel);
    c.subtitle = wrappedLabel(QString(), OrvelTypography::supporting(), c.widget, true);
    heading->addWidget(c.subtitle);
    column->addLayout(heading);
    column->addStretch(1);

    c.ask = new QVBoxLayout();
    c.ask->setSpacing(16);
    c.ask->addWidget(wrappedLabel(question, OrvelTypography::bodyEmphasis(), c.widget));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    buttons->addStretch(1);
    c.ask->addLayout(buttons);
    // The layouts are built without a parent. Joining the column's layout here gives them an owner
    // and moves the two buttons, created under the caller's widget, into the column widget.
    column->addLayout(c.ask);
    return c;
}

MicTestView::MicTestView(AppModel& model, std::function<void()> onBack,
                         std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("micTestStep"));
    levels_ = model_.newLevelMonitor(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* other = new OutlinePillButtonStyle(QStringLiteral("不，换个麦克风"), this);
    other->setObjectName(QStringLiteral("micTestOther"));
    connect(other, &QAbstractButton::clicked, this, [this] { model_.openSoundSettings(); });
    auto* yes = new AllowButtonStyle(QStringLiteral("是的，继续"), this);
    yes->setObjectName(QStringLiteral("micTestContinue"));
    // The callback is copied into the connection, so it outlives the constructor's parameter. It
    // is called without a check and must not be empty.
    connect(yes, &QAbstractButton::clicked, this, [onContinue] { onContinue(); });
    const Column left =
        leftColumn(this, QStringLiteral("口述以测试您的麦克风"),
                   QStringLiteral("您在说话时看到蓝色条形图在移动吗？"), other, yes);
    connect(left.back, &QAbstractButton::clicked, this, [onBack] { onBack(); });
    left.subtitle->setText(QStringLiteral("这台电脑的内置麦克风通常最稳。对着它说几句话。"));
    error_ = wrappedLabel(QString(), OrvelTypography::supporting(), left.widget);
    error_->setObjectName(QStringLiteral("micTestError"));
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, OrvelPalette::of(left.widget).color(PaletteRole::danger));
    error_->setPalette(red);
    error_->hide();
    // Index 0 is the question, so the error lands between it and the buttons. While hidden it
    // takes up no space.
    left.ask->insertWidget(1, error_);
    row->addWidget(left.widget, 1);

    // From a wash of blue at the top left to a warm one at the bottom right.
    auto* right = new SetupStepBackdrop({PaletteRole::accent, 0.22}, {PaletteRole::warning, 0.12},
                                        QPointF(0, 0), QPointF(1, 1), this);
    auto* stack = new QVBoxLayout(right);
    stack->setAlignment(Qt::AlignCenter);
    stack->setSpacing(12);
    meter_ = new MicStepMeter(right);
    // Takes over the bars the monitor has already, so the meter has its content before the first
    // barsChanged.
    meter_->setBars(levels_->bars());
    stack->addWidget(meter_, 0, Qt::AlignCenter);
    // Which input the bars listen to, so a wrong one is seen at once.
    device_ = wrappedLabel(QString(), OrvelTypography::supporting(), right, true);
    device_->setObjectName(QStringLiteral("micTestDevice"));
    device_->setAlignment(Qt::AlignCenter);
    // Undoes the wrapping that wrappedLabel turns on, so the device name stays on one line.
    device_->setWordWrap(false);
    showDeviceName();
    stack->addWidget(device_, 0, Qt::AlignCenter);
    row->addWidget(right, 1);

    connect(levels_, &MicLevelMonitor::barsChanged, this,
            [this] { meter_->setBars(levels_->bars()); });
    // Only the message changes here; it stays until the step is shown again.
    connect(levels_, &MicLevelMonitor::failed, this, [this](const QString& description) {
        error_->setText(description);
        error_->show();
    });
}

MicTestView::~MicTestView() {
    levels_->stop();
}

// Looks the chosen id up in the current list of inputs. With inputs A and B and B chosen it
// returns B's name; if B is then unplugged, it returns A's. With no inputs at all the name is
// empty.
QString MicTestView::chosenDeviceName() const {
    const QList<AudioInput> inputs = model_.microphones();
    for (const AudioInput& input : inputs) {
        if (input.id == model_.microphoneUID()) return input.name;
    }
    // An empty or vanished choice records from the default input, listed first.
    return inputs.isEmpty() ? QString() : inputs.constFirst().name;
}

void MicTestView::showDeviceName() {
    const QString name = chosenDeviceName();
    // An empty name clears the whole line, so the prefix never stands alone.
    device_->setText(name.isEmpty() ? QString() : QStringLiteral("正在听：") + name);
}

// The device name and id are read from the model on each showing, so a microphone changed while
// the step was hidden is picked up.
void MicTestView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showDeviceName();
    // The old error goes before the monitor starts. In the other order, a failure reported during
    // start would be wiped at once.
    error_->clear();
    error_->hide();
    levels_->start(model_.microphoneUID());
}

// Stops on every hide, also when the window is minimised, so nothing is recorded out of sight; the
// show event on restoring starts the monitor again.
void MicTestView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    levels_->stop();
}

}  // namespace orvel
