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
    dismiss_ = new QToolButton(errorRow_);
    dismiss_->setObjectName(QStringLiteral("dismissError"));
    dismiss_->setAutoRaise(true);
    dismiss_->setIconSize(QSize(dismissSide, dismissSide));
    dismiss_->setCursor(Qt::PointingHandCursor);
    dismiss_->setToolTip(QStringLiteral("关闭提示"));
    dismiss_->setAccessibleName(QStringLiteral("关闭提示"));
    row->addWidget(error_, 1);
    row->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QToolButton::clicked, this, [this] {
        // The owner clears the error where it is kept; the line hides at once either way.
        showError(std::nullopt);
        emit errorDismissed();
    });
    column->addWidget(errorRow_);

    status_ = line(QStringLiteral("statusText"), this);
    statusOpacity_ = new QGraphicsOpacityEffect(status_);
    statusOpacity_->setOpacity(1.0);
    status_->setGraphicsEffect(statusOpacity_);
    column->addWidget(status_);

    errorRow_->hide();
    status_->hide();
    retone();
    follow();
}

StatusLine::~StatusLine() {
    stopFade();
}

void StatusLine::showStatus(const QString& status) {
    stopFade();
    status_->setText(status);
    statusOpacity_->setOpacity(1.0);
    status_->setVisible(!status.isEmpty());
    if (!status.isEmpty()) {
        holdTimer_ = scheduler_.after(holdTime, [this] {
            holdTimer_ = 0;
            fadeTimer_ = scheduler_.every(fadeStepTime, [this] { fadeStep(); });
        });
    }
    follow();
}

void StatusLine::showError(const std::optional<QString>& error) {
    error_->setText(error.value_or(QString()));
    errorRow_->setVisible(error.has_value() && !error->isEmpty());
    follow();
}

bool StatusLine::showsStatus() const {
    return !status_->isHidden();
}

bool StatusLine::showsError() const {
    return !errorRow_->isHidden();
}

void StatusLine::fadeStep() {
    const double step = double(fadeStepTime.count()) / double(fadeTime.count());
    const double opacity = statusOpacity_->opacity() - step;
    if (opacity > 0.0) {
        statusOpacity_->setOpacity(opacity);
        return;
    }
    stopFade();
    status_->hide();
    follow();
}

void StatusLine::stopFade() {
    if (holdTimer_ != 0) scheduler_.cancel(holdTimer_);
    if (fadeTimer_ != 0) scheduler_.cancel(fadeTimer_);
    holdTimer_ = 0;
    fadeTimer_ = 0;
}

void StatusLine::follow() {
    // Nothing to say: no room taken.
    setVisible(showsStatus() || showsError());
    emit changed();
}

void StatusLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !retoning_) retone();
}

void StatusLine::retone() {
    retoning_ = true;
    const OrvelPalette& scheme = OrvelPalette::of(this);
    ink(status_, scheme.color(PaletteRole::secondaryInk));
    ink(error_, scheme.color(PaletteRole::danger));
    dismiss_->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"),
                                       scheme.color(PaletteRole::secondaryInk), dismissSide));
    retoning_ = false;
}

}  // namespace orvel
