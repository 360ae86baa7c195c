/*
 * Stacks an error row above a status row and hides the whole widget when neither has anything to
 * say. Both setters store their input, let arrangeStatus() work out what the status row reads
 * beside the error, and finish in follow(), which updates visibility and emits changed(). A
 * passing status runs through two timers, a single hold and then a repeating fade, and stopFade()
 * must end both before another status is shown. Colours and close icons are set separately by
 * retone(), at construction and on each palette change.
 */
#include "StatusLine.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"

namespace orvel {

namespace {

constexpr Duration fadeStepTime{40};
constexpr int dismissSide = 16;

QLabel* line(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(OrvelTypography::supporting());
    // Statuses and errors carry names and messages from outside.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// Leaves the icon unset; retone() supplies it in the colour of the current scheme.
QToolButton* dismissButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(dismissSide, dismissSide));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("关闭提示"));
    button->setAccessibleName(QStringLiteral("关闭提示"));
    return button;
}

// Changes only WindowText, the role a QLabel draws its text with, and keeps the rest of the
// widget's palette.
void ink(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

}  // namespace

StatusLine::StatusLine(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler) {
    setObjectName(QStringLiteral("statusLine"));
    // As tall as its lines at the width it has (a Maximum policy would hold a wrapped line to
    // the height of one); the column it sits in gives the rest to the screen.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    errorRow_ = new QWidget(this);
    errorRow_->setObjectName(QStringLiteral("errorRow"));
    auto* row = new QHBoxLayout(errorRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    error_ = line(QStringLiteral("errorText"), errorRow_);
    dismiss_ = dismissButton(QStringLiteral("dismissError"), errorRow_);
    row->addWidget(error_, 1);
    row->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QToolButton::clicked, this, [this] {
        // The owner clears the error where it is kept; the line hides at once either way. A
        // failure's status said beside it goes with it: it has no ✕ of its own there.
        const bool withStatus = statusStays_;
        showError(std::nullopt);
        emit errorDismissed();
        if (withStatus) {
            showStatus(QString());
            emit statusDismissed();
        }
    });
    column->addWidget(errorRow_);

    statusRow_ = new QWidget(this);
    statusRow_->setObjectName(QStringLiteral("statusRow"));
    auto* statusAcross = new QHBoxLayout(statusRow_);
    statusAcross->setContentsMargins(0, 0, 0, 0);
    statusAcross->setSpacing(8);
    status_ = line(QStringLiteral("statusText"), statusRow_);
    statusOpacity_ = new QGraphicsOpacityEffect(status_);
    statusOpacity_->setOpacity(1.0);
    // The label takes ownership of the effect. It covers the text only, not the button beside it.
    status_->setGraphicsEffect(statusOpacity_);
    dismissStatus_ = dismissButton(QStringLiteral("dismissStatus"), statusRow_);
    statusAcross->addWidget(status_, 1);
    statusAcross->addWidget(dismissStatus_, 0, Qt::AlignTop);
    connect(dismissStatus_, &QToolButton::clicked, this, [this] {
        showStatus(QString());
        emit statusDismissed();
    });
    column->addWidget(statusRow_);

    errorRow_->hide();
    // Label and row are hidden separately because showsStatus() asks the label, while the row also
    // holds the close button.
    status_->hide();
    statusRow_->hide();
    dismissStatus_->hide();
    retone();
    follow();
}

StatusLine::~StatusLine() {
    // The timer callbacks capture this, so they must be cancelled before the object goes. The
    // scheduler has to outlive the line.
    stopFade();
}

void StatusLine::showStatus(const QString& status, bool stays) {
    // Without this, the timers of the previous status would fade the new one early.
    stopFade();
    statusText_ = status;
    statusStays_ = stays && !status.isEmpty();
    // The previous status may have been replaced halfway through its fade.
    statusOpacity_->setOpacity(1.0);
    arrangeStatus();
    if (!status.isEmpty() && !stays) {
        holdTimer_ = scheduler_.after(holdTime, [this] {
            // The single timer has fired, so its id is dropped and stopFade() will not cancel a
            // spent one.
            holdTimer_ = 0;
            fadeTimer_ = scheduler_.every(fadeStepTime, [this] { fadeStep(); });
        });
    }
    follow();
}

void StatusLine::showError(const std::optional<QString>& error) {
    error_->setText(error.value_or(QString()));
    // An empty string hides the row just as no error does. Text and visibility are both set before
    // arrangeStatus(), which reads them.
    errorRow_->setVisible(error.has_value() && !error->isEmpty());
    arrangeStatus();
    follow();
}

// Cuts only an exact prefix: "失败 · 超时" loses its first five characters and leaves "超时", "失败" alone
// gives an empty text, and any other status comes back unchanged.
QString StatusLine::besideError(const QString& failureStatus) {
    static const QString failed = QStringLiteral("失败");
    static const QString separator = QStringLiteral(" · ");
    if (failureStatus == failed) return {};
    if (failureStatus.startsWith(failed + separator)) {
        return failureStatus.mid(failed.size() + separator.size());
    }
    return failureStatus;
}

void StatusLine::arrangeStatus() {
    // Only a status that stays can be closed; the others go by themselves. Beside an error,
    // the error's ✕ closes both.
    const bool besideAnError = statusStays_ && !errorRow_->isHidden();
    // Only the label gets the shortened text. statusText_ keeps the full one, so it reads in full
    // again once the error is gone.
    QString text = besideAnError ? besideError(statusText_) : statusText_;
    // Nor is the error said twice.
    if (besideAnError && text == error_->text()) text.clear();
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
    statusRow_->setVisible(!text.isEmpty());
    dismissStatus_->setVisible(statusStays_ && !besideAnError);
}

bool StatusLine::showsStatus() const {
    // isHidden() reports the label's own state even while the whole line is hidden. isVisible()
    // would be false then, and follow() could never bring the line back.
    return !status_->isHidden();
}

bool StatusLine::showsError() const {
    return !errorRow_->isHidden();
}

void StatusLine::fadeStep() {
    // 40 ms out of 400 ms makes a step of 0.1, so the text is gone after about ten ticks.
    const double step = double(fadeStepTime.count()) / double(fadeTime.count());
    const double opacity = statusOpacity_->opacity() - step;
    if (opacity > 0.0) {
        statusOpacity_->setOpacity(opacity);
        return;
    }
    // Cancels the repeating timer from inside its own callback.
    stopFade();
    // Otherwise a later showError() would bring the faded text back through arrangeStatus().
    statusText_.clear();
    status_->hide();
    statusRow_->hide();
    follow();
}

// An id of 0 means that no timer is pending, so this can be called at any time.
void StatusLine::stopFade() {
    if (holdTimer_ != 0) scheduler_.cancel(holdTimer_);
    if (fadeTimer_ != 0) scheduler_.cancel(fadeTimer_);
    holdTimer_ = 0;
    fadeTimer_ = 0;
}

void StatusLine::follow() {
    // Nothing to say: no room taken.
    setVisible(showsStatus() || showsError());
    // Emitted on every call, even when the visibility stays the same, since the text and thus the
    // height may differ.
    emit changed();
}

void StatusLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The flag keeps retone() from being entered again by a palette change raised while it is
    // setting colours.
    if (event->type() == QEvent::PaletteChange && !retoning_) retone();
}

void StatusLine::retone() {
    retoning_ = true;
    const OrvelPalette& scheme = OrvelPalette::of(this);
    ink(status_, scheme.color(PaletteRole::secondaryInk));
    ink(error_, scheme.color(PaletteRole::danger));
    const QIcon close = SymbolIcon::icon(QStringLiteral("xmark.circle.fill"),
                                         scheme.color(PaletteRole::secondaryInk), dismissSide);
    dismiss_->setIcon(close);
    dismissStatus_->setIcon(close);
    retoning_ = false;
}

}  // namespace orvel
