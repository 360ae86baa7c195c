/*
 * Draws one row's mode chips and result panel from the model's reprocessing state and the rules in
 * ModeLadderRules. Each refresh works out the chips, rebuilds the buttons only if their look
 * changed, then fills or hides the panel. A click only passes the dictation and mode to the model;
 * the view changes at the next refresh, which the owner has to call.
 */
#include "ModeLadderView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/history/HistoryInk.h"
#include "ui/history/HistoryPanel.h"
#include "ui/history/ModeLadderRules.h"
#include "ui/kit/CapsuleButton.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

// Sets up an empty chip row; the buttons first appear in refresh, which has the item they depend
// on.
ModeLadderView::ModeLadderView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("modeLadder"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    chips_ = new QWidget(this);
    chipRow_ = new QHBoxLayout(chips_);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(6);
    column->addWidget(chips_);
}

// The result panel, made the first time the row views a mode.
void ModeLadderView::buildPanel() {
    panel_ = new HistoryPanel(PaletteRole::ink, 0.04, 10, this);
    panel_->setObjectName(QStringLiteral("modeResultPanel"));
    auto* inside = new QVBoxLayout(panel_);
    inside->setContentsMargins(12, 12, 12, 12);
    inside->setSpacing(8);
    panelTitle_ = new QLabel(panel_);
    panelTitle_->setObjectName(QStringLiteral("modeResultTitle"));
    panelTitle_->setFont(OrvelTypography::supportingSemibold());
    HistoryInk::set(panelTitle_, PaletteRole::ink);
    panelText_ = new QLabel(panel_);
    panelText_->setObjectName(QStringLiteral("modeResultText"));
    // Keeps a result containing something like "<b>" literal, where QLabel's automatic format
    // detection could render it as markup.
    panelText_->setTextFormat(Qt::PlainText);
    panelText_->setWordWrap(true);
    inside->addWidget(panelTitle_);
    inside->addWidget(panelText_);
    layout()->addWidget(panel_);
}

void ModeLadderView::refresh(const Dictation& item) {
    // Kept for the click handlers, which read it when clicked. Buttons can outlast many refreshes,
    // so a copy captured at their creation would go stale.
    item_ = item;
    const HistoryReprocessing& re = model_.historyReprocessing();
    const auto viewingIt = re.historyViewingMode().constFind(item.id);
    // No entry for this id means the row views no mode, which leaves every chip unviewed and the
    // panel hidden.
    const std::optional<OutputMode> viewing =
        viewingIt != re.historyViewingMode().constEnd() ? std::optional(*viewingIt) : std::nullopt;
    const OrvelPalette& scheme = OrvelPalette::of(this);
    QList<ModeLadderRules::Chip> chips;
    QList<ChipKey> keys;
    for (OutputMode mode : allOutputModes) {
        // The reference is used only within this pass, since the next emplaceBack may move the
        // list's elements.
        const ModeLadderRules::Chip& chip = chips.emplaceBack(ModeLadderRules::chip(
            item, mode, re.historyModeBusyId(), re.historyModeBusyMode(), viewing));
        // The result's text is left out because a chip shows only whether there is one. The scheme
        // is in because colours are fixed when a button is made, so a switch to dark must rebuild
        // the row.
        keys.append(
            {chip.stored.has_value(), chip.canGenerate, chip.busy, chip.viewing, scheme.isDark()});
    }
    // Chips are made anew when their look changes, and only then: a list reload redraws every
    // row.
    if (keys != chipKeys_) {
        chipKeys_ = keys;
        // takeAt hands over the layout item, so it is deleted here, including the trailing
        // stretch, which has no widget. The button goes through deleteLater, so it survives until
        // the event loop runs even if its own click led to this redraw.
        while (QLayoutItem* old = chipRow_->takeAt(0)) {
            if (old->widget()) old->widget()->deleteLater();
            delete old;
        }
        for (int i = 0; i < chips.size(); ++i) {
            // Chips were appended in the order of allOutputModes, so the same index finds the
            // mode.
            const OutputMode mode = allOutputModes[size_t(i)];
            const ModeLadderRules::Chip& chip = chips[i];
            const QString title =
                (chip.busy ? QStringLiteral("… ") : QString()) + ModeLadderRules::chipTitle(mode);
            auto* button = new CapsuleButton(title,
                                             {.fill = chip.fill(scheme),
                                              .ink = chip.text(scheme),
                                              .stroke = chip.outline(scheme),
                                              .insetX = 10,
                                              .insetY = 5,
                                              .pressedOpacity = 0.8},
                                             chips_);
            button->setObjectName(QStringLiteral("modeChip_") + rawValue(mode));
            button->setFont(OrvelTypography::metadataMedium());
            button->setToolTip(chip.tooltip(mode));
            button->setEnabled(chip.enabled());
            if (!chip.enabled()) {
                // The button takes ownership of the effect, so both go together at the next
                // rebuild.
                auto* dim = new QGraphicsOpacityEffect(button);
                dim->setOpacity(chip.opacity());
                button->setGraphicsEffect(dim);
            }
            // The mode is captured by value because the loop variable is gone by the time of a
            // click.
            connect(button, &QAbstractButton::clicked, this,
                    [this, mode] { model_.historyReprocessing().selectHistoryMode(item_, mode); });
            chipRow_->addWidget(button);
        }
        chipRow_->addStretch();
    }

    if (!viewing) {
        // The panel is hidden rather than deleted, so the next viewing reuses it. It may not exist
        // yet if this row has never viewed a mode.
        if (panel_) panel_->hide();
        return;
    }
    if (!panel_) buildPanel();
    panel_->show();
    const auto errorIt = re.historyModeError().constFind(item.id);
    // The error is passed even when a result is stored or a job is running; the rules decide which
    // of them shows.
    const ModeLadderRules::Panel p = ModeLadderRules::panel(
        item, *viewing, re.historyModeBusyId(), re.historyModeBusyMode(),
        errorIt != re.historyModeError().constEnd() ? std::optional(*errorIt) : std::nullopt);
    panelTitle_->setText(p.title);
    panelText_->setText(p.text);
    // Only a stored result is content to read and copy, so it alone gets the body font and mouse
    // selection. Both are set on every refresh because the same label also shows progress, errors
    // and the empty hint.
    const bool stored = p.content == ModeLadderRules::PanelContent::stored;
    panelText_->setFont(stored ? OrvelTypography::body() : OrvelTypography::supporting());
    panelText_->setTextInteractionFlags(stored ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    HistoryInk::set(panelText_, p.content == ModeLadderRules::PanelContent::error
                                    ? PaletteRole::danger
                                : stored ? PaletteRole::ink
                                         : PaletteRole::secondaryInk);
}

}  // namespace orvel
