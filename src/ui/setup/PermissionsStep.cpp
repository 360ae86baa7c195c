/*
 * Builds the whole page once in the constructor and from then on changes it only in render(),
 * which derives the title, the ticks, the visible parts and the right-hand card from the model's
 * grants. A click on a row never ticks it directly: it asks the model, and the model's change
 * signals lead back to render(). Showing the page or bringing the application forward likewise
 * only asks the model to look again. render() may therefore run many times in a row, and repeating
 * it with unchanged grants leaves the page as it is.
 */
#include "PermissionsStep.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/settings/PrivacyPanel.h"
#include "ui/settings/SettingsStyle.h"
#include "ui/setup/AccessibilityGuide.h"
#include "ui/setup/MicTestView.h"
#include "ui/setup/PermissionStepRow.h"

namespace orvel {

PermissionsStep::PermissionsStep(AppModel& model, std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("permissionsStep"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the page follow the viewport's width, so its wrapped labels break anew on a resize
    // instead of the page keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(true);
    QPalette white = page->palette();
    white.setColor(QPalette::Window, OrvelPalette::of(this).color(PaletteRole::window));
    page->setPalette(white);
    scroll->setWidget(page);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(28);

    // Empty for now: the title depends on the grants, and render() sets it at the end of the
    // constructor.
    title_ = MicTestView::wrappedLabel(QString(), OrvelTypography::sheetTitle(), page);
    title_->setObjectName(QStringLiteral("setupStepTitle"));
    stack->addWidget(title_);

    auto* columns = new QHBoxLayout();
    columns->setSpacing(28);
    auto* left = new QVBoxLayout();
    left->setSpacing(14);

    accessibility_ = new PermissionStepRow(QStringLiteral("Orvel"),
                                           QStringLiteral("将文字贴进任何输入框"), page);
    accessibility_->setObjectName(QStringLiteral("accessibilityRow"));
    connect(accessibility_, &QAbstractButton::clicked, this, [this] {
        // Asks again as long as either of the two grants behind this row is missing, even when the
        // other is already there.
        if (!accessibilityGranted()) model_.requestAccessibility();
    });
    left->addWidget(accessibility_);
    microphone_ =
        new PermissionStepRow(QStringLiteral("Orvel"), QStringLiteral("使用麦克风"), page);
    microphone_->setObjectName(QStringLiteral("microphoneRow"));
    connect(microphone_, &QAbstractButton::clicked, this, [this] {
        if (!model_.micAuthorized()) model_.promptPermissions();
    });
    left->addWidget(microphone_);

    // Two conditions decide what shows here: render() hides the whole group once accessibility is
    // granted, and the relaunch button on its own while the microphone is not. With neither grant
    // only the hint shows; with the microphone alone, the hint and the button.
    notGranted_ = new QWidget(page);
    auto* group = new QVBoxLayout(notGranted_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(14);
    relaunch_ = SettingsStyle::relaunchButton(notGranted_);
    connect(relaunch_, &QAbstractButton::clicked, this,
            [this] { model_.relaunchToRefreshPermissions(); });
    group->addWidget(relaunch_, 0, Qt::AlignLeft);
    QLabel* hint = MicTestView::wrappedLabel(
        QStringLiteral("开关已经打开这里却没打勾时，重新启动 Orvel 就能看到。"
                       "之前打开的应用也要重新启动，Orvel 才能读到它们的输入框。"),
        OrvelTypography::supporting(), notGranted_);
    hint->setObjectName(QStringLiteral("permissionsHint"));
    hint->setForegroundRole(QPalette::PlaceholderText);
    group->addWidget(hint);
    left->addWidget(notGranted_);

    // A Wayland session is told plainly what will not work there.
    session_ = MicTestView::wrappedLabel(model_.sessionNote(), OrvelTypography::supporting(), page);
    session_->setObjectName(QStringLiteral("sessionNote"));
    QPalette red = session_->palette();
    red.setColor(QPalette::WindowText, OrvelPalette::of(page).color(PaletteRole::danger));
    session_->setPalette(red);
    // Hidden when there is no note, so that an empty label takes no room or spacing in the column.
    // The text is read only here, so it stays the same for the life of the page.
    session_->setVisible(!session_->text().isEmpty());
    left->addWidget(session_);

    auto* continueRow = new QHBoxLayout();
    continueRow->setContentsMargins(0, 8, 0, 0);
    continueRow->addStretch(1);
    continue_ = new AllowButtonStyle(QStringLiteral("继续"), page);
    continue_->setObjectName(QStringLiteral("permissionsContinue"));
    // The button takes ownership of the effect in setGraphicsEffect(); render() keeps the pointer
    // only to change the opacity.
    continueOpacity_ = new QGraphicsOpacityEffect(continue_);
    continue_->setGraphicsEffect(continueOpacity_);
    connect(continue_, &QAbstractButton::clicked, this, [onContinue] { onContinue(); });
    continueRow->addWidget(continue_);
    left->addLayout(continueRow);
    left->addStretch(1);
    columns->addLayout(left, 1);

    auto* right = new QWidget(page);
    right->setFixedWidth(300);
    rightColumn_ = new QVBoxLayout(right);
    rightColumn_->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last and holds the card at the top; render() inserts the card at index 0,
    // above it.
    rightColumn_->addStretch(1);
    // No alignment flags here: wrapped texts in the cards then get the height they need.
    columns->addWidget(right);
    stack->addLayout(columns);
    stack->addStretch(1);

    connect(&model_, &AppModel::accessibilityTrustedChanged, this, &PermissionsStep::render);
    connect(&model_, &AppModel::postEventTrustedChanged, this, &PermissionsStep::render);
    connect(&model_, &AppModel::micAuthorizedChanged, this, &PermissionsStep::render);
    // Coming back from the desktop's settings shows what changed there without a click.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) model_.refreshPermissions();
    });
    // The signals report later changes only, so the first state has to be drawn by hand.
    render();
}

// One row stands for two grants, trusted access and posting events; with only one of them it stays
// unticked and the page is not ready.
bool PermissionsStep::accessibilityGranted() const {
    return model_.accessibilityTrusted() && model_.postEventTrusted();
}

void PermissionsStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.refreshPermissions();
}

void PermissionsStep::render() {
    const bool ax = accessibilityGranted();
    const bool mic = model_.micAuthorized();
    const bool ready = ax && mic;
    title_->setText(ready ? QStringLiteral("感谢您的信任，我们重视您的隐私")
                          : QStringLiteral("在这台电脑上设置Orvel"));
    accessibility_->setGranted(ax);
    microphone_->setGranted(mic);
    notGranted_->setVisible(!ax);
    relaunch_->setVisible(mic);
    continue_->setEnabled(ready);
    continueOpacity_->setOpacity(ready ? 1.0 : kDimmed);
    // The card is rebuilt only when its kind changes. On the first run card_ is still null, so the
    // guide is built although cardIsPrivacy_ already equals a false ax; a second run with ax false
    // returns here, and one with ax true swaps the card. Anything that must be updated on every
    // run belongs above this line.
    if (card_ && cardIsPrivacy_ == ax) return;
    if (card_) {
        // deleteLater() waits for the event loop; hiding at once keeps the old card from sharing
        // the column with the new one until then.
        card_->hide();
        card_->deleteLater();
    }
    cardIsPrivacy_ = ax;
    // The cast gives both branches a common type, as the two card classes do not convert to each
    // other.
    card_ = ax ? static_cast<QWidget*>(new PrivacyPanel(rightColumn_->parentWidget()))
               : new AccessibilityGuide(rightColumn_->parentWidget());
    rightColumn_->insertWidget(0, card_);
}

}  // namespace orvel
