/*
 * Puts a fixed list of panes beside an area that holds the view of the selected one. The start
 * pane and every click on a row go through select(), which marks the row, drops the old view and
 * asks the pane's factory for a new one. The hub keeps a reference to the model and passes it to
 * each factory, so the model must outlive the hub.
 */
#include "SettingsHubView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/kit/Hairline.h"
#include "ui/kit/NavigationRow.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/settings/AboutSettingsPane.h"
#include "ui/settings/AudioSettingsPane.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/settings/HotkeySettingsPane.h"
#include "ui/settings/PermissionSettingsPane.h"
#include "ui/settings/PersonalizeSettingsPane.h"
#include "ui/settings/SignInSettingsPane.h"

namespace orvel {

SettingsHubView::SettingsHubView(AppModel& model, SettingsPane start, PaneFactories factories,
                                 QWidget* parent)
    : QWidget(parent), model_(model), factories_(std::move(factories)), pane_(start) {
    setObjectName(QStringLiteral("settingsHub"));
    // The settings are drawn on white whatever the appearance.
    setPalette(OrvelColorScheme::light());
    // A child widget does not fill its background by default, so without this the parent would
    // show through instead of the light palette.
    setAutoFillBackground(true);
    auto* across = new QHBoxLayout(this);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(0);

    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("paneList"));
    list->setFixedWidth(200);
    list->setAutoFillBackground(true);
    // A copy of the palette inherited from the hub, so that only the window colour differs in the
    // list.
    QPalette tinted = list->palette();
    // A faint panel beside the page.
    tinted.setColor(QPalette::Window, OrvelPalette::of(this).color(PaletteRole::card));
    list->setPalette(tinted);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(4);
    for (SettingsPane pane : SettingsPanes::all) {
        auto* row = new NavigationRow(SettingsPanes::symbol(pane), SettingsPanes::title(pane),
                                      {.radius = 8, .spacing = 8}, list);
        row->setObjectName(QStringLiteral("pane_") + rawValue(pane));
        row->setFont(OrvelTypography::body());
        // The pane is captured by value, because the loop variable is gone by the time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, pane] { select(pane); });
        rows->addWidget(row);
        rows_.insert(pane, row);
    }
    rows->addStretch(1);
    across->addWidget(list);

    auto* divider = new Hairline(Qt::Vertical, this);
    divider->setObjectName(QStringLiteral("paneDivider"));
    across->addWidget(divider);

    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("paneArea"));
    // select() finds the parent for a new view through this layout, whose parent widget is the
    // area.
    detailHolder_ = new QVBoxLayout(area);
    detailHolder_->setContentsMargins(0, 0, 0, 0);
    across->addWidget(area, 1);
    // Comes last because select() needs the rows and the detail layout. The hub is not visible
    // yet, so the first view appears together with it.
    select(start);
}

namespace {

// Works for any view constructible from a model and a parent. The view belongs to the parent it is
// given, and nothing else deletes it except select().
template <typename PaneView>
SettingsHubView::PaneFactory factory() {
    return [](AppModel& model, QWidget* parent) -> QWidget* { return new PaneView(model, parent); };
}

}  // namespace

// A new pane needs an entry here to get a view. The order of the inserts does not matter, as the
// list on screen follows SettingsPanes::all.
SettingsHubView::PaneFactories SettingsHubView::builtInPanes() {
    PaneFactories panes;
    panes.insert(SettingsPane::signIn, factory<SignInSettingsPane>());
    panes.insert(SettingsPane::personalize, factory<PersonalizeSettingsPane>());
    panes.insert(SettingsPane::permissions, factory<PermissionSettingsPane>());
    panes.insert(SettingsPane::hotkey, factory<HotkeySettingsPane>());
    panes.insert(SettingsPane::audio, factory<AudioSettingsPane>());
    panes.insert(SettingsPane::general, factory<GeneralSettingsPane>());
    panes.insert(SettingsPane::about, factory<AboutSettingsPane>());
    return panes;
}

// Returns null for a pane that has no row.
NavigationRow* SettingsHubView::row(SettingsPane pane) const {
    return rows_.value(pane);
}

// Selecting the current pane again is not skipped: its view is thrown away and built afresh.
void SettingsHubView::select(SettingsPane pane) {
    pane_ = pane;
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setSelected(it.key() == pane);
    if (detail_) {
        // Later: the old pane may be the sender of what led here.
        detail_->hide();
        detail_->deleteLater();
        // The QPointer would clear itself only when the deletion really happens, back in the event
        // loop. Clearing it now keeps detail() from returning the outgoing view, also when the
        // method returns early below.
        detail_ = nullptr;
    }
    const auto factory = factories_.constFind(pane);
    // Both a missing entry and an empty std::function count as no factory.
    if (factory == factories_.cend() || !*factory) return;
    detail_ = (*factory)(model_, detailHolder_->parentWidget());
    detailHolder_->addWidget(detail_);
    // At once, not on the layout's posted show: a pane starts its work when it appears.
    if (isVisible()) detail_->show();
}

}  // namespace orvel
