#include "RootView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/correction/CorrectionOperations.h"
#include "app/requests/RequestOperations.h"
#include "ui/correction/CorrectionPresenter.h"
#include "ui/dashboard/SidebarView.h"
#include "ui/dictionary/DictionaryView.h"
#include "ui/history/HistoryView.h"
#include "ui/home/HomeView.h"
#include "ui/kit/BuiltWhenShown.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/StatusLine.h"
#include "ui/requests/RequestVoiceView.h"
#include "ui/requests/RequestsView.h"
#include "ui/settings/SettingsHubView.h"
#include "ui/setup/SettingsView.h"

namespace orvel {

namespace {

constexpr int sidebarWidth = 220;

// A section whose screen is not there yet: its title.
QWidget* placeholder(const QString& title, QWidget* parent) {
    auto* screen = new QWidget(parent);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(32, 32, 32, 32);
    auto* label = new QLabel(title, screen);
    label->setObjectName(QStringLiteral("sectionTitle"));
    label->setFont(OrvelTypography::pageTitle());
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch();
    return screen;
}

std::optional<qint64> draftIdOf(const AppModel& model) {
    if (!model.correctionDraft()) return std::nullopt;
    return model.correctionDraft()->id();
}

// The section screens and the setup screen are always light.
void forceLight(QWidget* widget) {
    widget->setPalette(OrvelColorScheme::light());
    widget->setAutoFillBackground(true);
}

}  // namespace

RootView::RootView(AppModel& model, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), model_(model), scheduler_(scheduler) {
    setObjectName(QStringLiteral("rootView"));
    setFont(OrvelTypography::body());
    setMinimumSize(1040, 680);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    connect(&model_, &AppModel::setupCompletedChanged, this, &RootView::applySetupGate);
    connect(&model_, &AppModel::settingsDeepLinkChanged, this,
            &RootView::onSettingsDeepLinkChanged);
    connect(&model_, &AppModel::correctionDraftChanged, this, &RootView::onCorrectionDraftChanged);
    connect(&model_, &AppModel::wantsDictionaryChanged, this, &RootView::onWantsDictionaryChanged);
    connect(&model_.requestOperations(), &RequestOperations::sheetOpenChanged, this,
            &RootView::onRequestSheetOpenChanged);
    applySetupGate();
    onRequestSheetOpenChanged();
    new CorrectionPresenter(model_, this);
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The microphone is looked for where it is shown or needed (the permission screens, a
    // dictation's press), not on every appearance of the window.
    if (!event->spontaneous()) model_.refreshAccessGrants();
}

void RootView::applySetupGate() {
    if (model_.setupCompleted()) {
        if (main_) return;
        if (gate_) {
            gate_->hide();
            gate_->deleteLater();
            gate_ = nullptr;
        }
        buildMainContent();
        return;
    }
    if (gate_) return;
    if (main_) {
        main_->hide();
        main_->deleteLater();
        main_ = nullptr;
        screen_ = nullptr;
        sidebarColumn_ = nullptr;
        screenHolder_ = nullptr;
        statusLine_ = nullptr;
        statusBand_ = nullptr;
        screenIdentity_.clear();
    }
    gate_ = makeSettingsScreen(true);
    forceLight(gate_);
    layout_->addWidget(gate_);
}

void RootView::buildMainContent() {
    // A dictionary request or a settings link made while the setup showed opens its section
    // now, before any screen is made.
    if (model_.wantsDictionary()) {
        setSection(AppSection::dictionary);
        model_.setWantsDictionary(false);
    } else if (model_.settingsDeepLink()) {
        setSection(AppSection::settings);
    }
    main_ = new QWidget(this);
    main_->setObjectName(QStringLiteral("mainContent"));
    auto* row = new QHBoxLayout(main_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The sidebar's place: it edits the section through setSection().
    sidebarColumn_ = new QWidget(main_);
    sidebarColumn_->setObjectName(QStringLiteral("sidebarColumn"));
    sidebarColumn_->setFixedWidth(sidebarWidth);
    row->addWidget(sidebarColumn_);
    {
        // The sidebar is made when the window first shows it.
        auto* column = new QVBoxLayout(sidebarColumn_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new BuiltWhenShown(
            [this](QWidget* parent) -> QWidget* { return new SidebarView(model_, *this, parent); },
            sidebarColumn_));
    }

    row->addWidget(new Hairline(Qt::Vertical, main_));

    auto* area = new QWidget(main_);
    area->setObjectName(QStringLiteral("sectionArea"));
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    forceLight(area);
    screenHolder_ = new QVBoxLayout(area);
    screenHolder_->setContentsMargins(0, 0, 0, 0);
    screenHolder_->setSpacing(0);
    row->addWidget(area, 1);

    // Under every section: what the last operation came to. It floats over the bottom of the
    // section rather than taking room from it, so that its coming and going never moves what
    // lies under the pointer.
    statusBand_ = new QWidget(area);
    statusBand_->setObjectName(QStringLiteral("statusBand"));
    statusBand_->setAutoFillBackground(true);
    auto* band = new QVBoxLayout(statusBand_);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);
    band->addWidget(new Hairline(Qt::Horizontal, statusBand_));
    statusLine_ = new StatusLine(scheduler_, statusBand_);
    statusLine_->setContentsMargins(32, 8, 32, 10);
    band->addWidget(statusLine_);
    statusBand_->hide();
    area->installEventFilter(this);
    connect(statusLine_, &StatusLine::changed, this, &RootView::placeStatusBand);
    connect(&model_, &AppModel::statusChanged, statusLine_,
            [this] { statusLine_->showStatus(model_.status(), model_.statusIsFailure()); });
    connect(&model_, &AppModel::lastErrorChanged, statusLine_,
            [this] { statusLine_->showError(model_.lastError()); });
    connect(statusLine_, &StatusLine::errorDismissed, &model_, &AppModel::clearLastError);
    connect(statusLine_, &StatusLine::statusDismissed, &model_, &AppModel::dismissStatus);
    statusLine_->showError(model_.lastError());
    if (model_.statusIsFailure()) statusLine_->showStatus(model_.status(), true);

    layout_->addWidget(main_);
    draftId_ = draftIdOf(model_);
    refreshScreen();
}

void RootView::setSection(AppSection section) {
    if (section == section_) return;
    section_ = section;
    // Leaving the settings lets the next request for the same page open it again.
    if (section != AppSection::settings) model_.setSettingsDeepLink(std::nullopt);
    refreshScreen();
    emit sectionChanged(section);
}

QString RootView::settingsIdentity() const {
    const auto& link = model_.settingsDeepLink();
    return link ? rawValue(*link) : QStringLiteral("settings");
}

QString RootView::screenIdentity() const {
    return section_ == AppSection::settings ? QStringLiteral("settings:") + settingsIdentity()
                                            : rawValue(section_);
}

void RootView::refreshScreen() {
    if (!main_ || !screenHolder_) return;
    const QString identity = screenIdentity();
    if (screen_ && identity == screenIdentity_) return;
    if (screen_) {
        // Later: the old screen may be the sender of what led here.
        screen_->hide();
        screen_->deleteLater();
    }
    screenIdentity_ = identity;
    screen_ = makeScreen(section_);
    screen_->setObjectName(QStringLiteral("sectionScreen"));
    screenHolder_->addWidget(screen_, 1);
    // The status line stays over the new screen.
    placeStatusBand();
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    if (statusBand_ && watched == statusBand_->parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        placeStatusBand();
    }
    return QWidget::eventFilter(watched, event);
}

// Across the bottom of the section, as tall as its lines at that width.
void RootView::placeStatusBand() {
    if (!statusBand_ || !statusLine_) return;
    const bool says = !statusLine_->isHidden();
    statusBand_->setVisible(says);
    if (!says) return;
    QWidget* area = statusBand_->parentWidget();
    QLayout* band = statusBand_->layout();
    band->activate();
    const int width = area->width();
    const int height = band->hasHeightForWidth() ? band->totalHeightForWidth(width)
                                                 : statusBand_->sizeHint().height();
    statusBand_->setGeometry(0, area->height() - height, width, height);
    statusBand_->raise();
}

QWidget* RootView::makeScreen(AppSection section) {
    QWidget* area = screenHolder_->parentWidget();
    switch (section) {
        case AppSection::home:
            return new HomeView(model_, area);
        case AppSection::history:
            return new HistoryView(model_, area);
        case AppSection::requests:
            return new RequestsView(model_, area);
        case AppSection::settings:
            return makeSettingsScreen(false);
        case AppSection::dictionary:
            return new DictionaryView(model_, area);
    }
    return placeholder(AppSections::title(section), area);
}

QWidget* RootView::makeSettingsScreen(bool firstRun) {
    // The settings screen connects its continue action to continueSetup() on the first run
    // and to continueSettings() in the settings section.
    if (firstRun) {
        auto* gate = new SettingsView(
            model_, [this] { continueSetup(); }, this);
        gate->setObjectName(QStringLiteral("setupScreen"));
        return gate;
    }
    // The hub opens on the page the settings link asks for; a new link builds a new hub.
    SettingsHubView::PaneFactories panes = SettingsHubView::builtInPanes();
    return new SettingsHubView(model_, SettingsPanes::forLink(model_.settingsDeepLink()),
                               std::move(panes), screenHolder_->parentWidget());
}

QWidget* RootView::makeRequestSheetContent(QWidget* sheet) {
    return new RequestVoiceView(model_, sheet);
}

void RootView::onRequestSheetOpenChanged() {
    if (!model_.requestOperations().sheetOpen()) {
        if (requestSheet_) {
            requestSheet_->hide();
            requestSheet_->deleteLater();
            requestSheet_ = nullptr;
        }
        return;
    }
    if (requestSheet_) return;
    // Over the setup screen as over any section, in the window's own scheme.
    requestSheet_ = new QDialog(this);
    requestSheet_->setObjectName(QStringLiteral("requestSheet"));
    requestSheet_->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(requestSheet_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeRequestSheetContent(requestSheet_));
    // Dismissing the sheet (Esc) closes it as its own close buttons do: a recording stops.
    connect(requestSheet_, &QDialog::finished, this,
            [this] { model_.requestOperations().closeSheet(); });
    requestSheet_->show();
}

void RootView::continueSetup() {
    model_.completeSetup();
}

void RootView::continueSettings() {
    model_.completeSetup();
    setSection(AppSection::home);
}

void RootView::onSettingsDeepLinkChanged() {
    if (!main_) return;
    if (model_.settingsDeepLink()) setSection(AppSection::settings);
    refreshScreen();
}

void RootView::onCorrectionDraftChanged() {
    if (!main_) return;
    const std::optional<qint64> id = draftIdOf(model_);
    const bool changed = id != draftId_;
    draftId_ = id;
    // The history screen presents the correction sheet for the draft.
    if (changed && id) setSection(AppSection::history);
}

void RootView::onWantsDictionaryChanged() {
    if (!main_ || !model_.wantsDictionary()) return;
    setSection(AppSection::dictionary);
    model_.setWantsDictionary(false);
}

}  // namespace orvel
