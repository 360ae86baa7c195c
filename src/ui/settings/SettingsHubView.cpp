#include "SettingsHubView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/kit/NavigationRow.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/settings/AboutSettingsPane.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/settings/PersonalizeSettingsPane.h"
#include "ui/settings/SignInPane.h"

namespace orvel {

SettingsHubView::SettingsHubView(AppModel& model, SettingsPane start, PaneFactories factories,
                                 QWidget* parent)
    : QWidget(parent), model_(model), factories_(std::move(factories)), pane_(start) {
    setObjectName(QStringLiteral("settingsHub"));
    // The settings are drawn on white whatever the appearance.
    setPalette(OrvelColorScheme::light());
    setAutoFillBackground(true);
    auto* across = new QHBoxLayout(this);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(0);

    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("paneList"));
    list->setFixedWidth(200);
    list->setAutoFillBackground(true);
    QPalette tinted = list->palette();
    QColor ink = tinted.color(QPalette::WindowText);
    ink.setAlphaF(0.03f);
    // 3 % of the text colour over the page's background.
    const QColor base = tinted.color(QPalette::Window);
    tinted.setColor(
        QPalette::Window,
        QColor::fromRgbF(base.redF() * (1 - ink.alphaF()) + ink.redF() * ink.alphaF(),
                         base.greenF() * (1 - ink.alphaF()) + ink.greenF() * ink.alphaF(),
                         base.blueF() * (1 - ink.alphaF()) + ink.blueF() * ink.alphaF()));
    list->setPalette(tinted);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(4);
    for (SettingsPane pane : SettingsPanes::all) {
        auto* row = new NavigationRow(SettingsPanes::symbol(pane), SettingsPanes::title(pane),
                                      {.radius = 8, .spacing = 8}, list);
        row->setObjectName(QStringLiteral("pane_") + rawValue(pane));
        row->setFont(OrvelTypography::body());
        connect(row, &QAbstractButton::clicked, this, [this, pane] { select(pane); });
        rows->addWidget(row);
        rows_.insert(pane, row);
    }
    rows->addStretch(1);
    across->addWidget(list);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    across->addWidget(divider);

    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("paneArea"));
    detailHolder_ = new QVBoxLayout(area);
    detailHolder_->setContentsMargins(0, 0, 0, 0);
    across->addWidget(area, 1);
    select(start);
}

SettingsHubView::PaneFactories SettingsHubView::builtInPanes() {
    PaneFactories panes;
    panes.insert(SettingsPane::general, [](AppModel& model, QWidget* parent) -> QWidget* {
        return new GeneralSettingsPane(model, parent);
    });
    panes.insert(SettingsPane::personalize, [](AppModel& model, QWidget* parent) -> QWidget* {
        return new PersonalizeSettingsPane(model, parent);
    });
    panes.insert(SettingsPane::about, [](AppModel& model, QWidget* parent) -> QWidget* {
        return new AboutSettingsPane(model, parent);
    });
    panes.insert(SettingsPane::signIn, [](AppModel& model, QWidget* parent) -> QWidget* {
        return new SignInPane(model, parent);
    });
    return panes;
}

NavigationRow* SettingsHubView::row(SettingsPane pane) const {
    return rows_.value(pane);
}

void SettingsHubView::select(SettingsPane pane) {
    pane_ = pane;
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setSelected(it.key() == pane);
    if (detail_) {
        // Later: the old pane may be the sender of what led here.
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    const auto factory = factories_.constFind(pane);
    if (factory == factories_.cend() || !*factory) return;
    detail_ = (*factory)(model_, detailHolder_->parentWidget());
    detailHolder_->addWidget(detail_);
}

}  // namespace orvel
