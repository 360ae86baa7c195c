#include "ModeLadderView.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/history/ModeLadderRules.h"
#include "ui/kit/CapsuleButton.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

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
    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("modeResultPanel"));
    panel_->setStyleSheet(
        QStringLiteral("#modeResultPanel { background: rgba(0,0,0,10); border-radius: 10px; }"));
    auto* inside = new QVBoxLayout(panel_);
    inside->setContentsMargins(12, 12, 12, 12);
    inside->setSpacing(8);
    panelTitle_ = new QLabel(panel_);
    panelTitle_->setObjectName(QStringLiteral("modeResultTitle"));
    panelTitle_->setFont(OrvelTypography::supportingSemibold());
    panelText_ = new QLabel(panel_);
    panelText_->setObjectName(QStringLiteral("modeResultText"));
    panelText_->setTextFormat(Qt::PlainText);
    panelText_->setWordWrap(true);
    inside->addWidget(panelTitle_);
    inside->addWidget(panelText_);
    layout()->addWidget(panel_);
}

void ModeLadderView::refresh(const Dictation& item) {
    item_ = item;
    const HistoryReprocessing& re = model_.historyReprocessing();
    const auto viewingIt = re.historyViewingMode().constFind(item.id);
    const std::optional<OutputMode> viewing =
        viewingIt != re.historyViewingMode().constEnd() ? std::optional(*viewingIt) : std::nullopt;
    const QColor primary = palette().color(QPalette::WindowText);
    QList<ModeLadderRules::Chip> chips;
    QList<ChipKey> keys;
    for (OutputMode mode : allOutputModes) {
        const ModeLadderRules::Chip& chip = chips.emplaceBack(ModeLadderRules::chip(
            item, mode, re.historyModeBusyId(), re.historyModeBusyMode(), viewing));
        keys.append({chip.stored.has_value(), chip.canGenerate, chip.busy, chip.viewing, primary});
    }
    // Chips are made anew when their look changes, and only then: a list reload redraws every
    // row.
    if (keys != chipKeys_) {
        chipKeys_ = keys;
        while (QLayoutItem* old = chipRow_->takeAt(0)) {
            if (old->widget()) old->widget()->deleteLater();
            delete old;
        }
        for (int i = 0; i < chips.size(); ++i) {
            const OutputMode mode = allOutputModes[size_t(i)];
            const ModeLadderRules::Chip& chip = chips[i];
            const QString title =
                (chip.busy ? QStringLiteral("… ") : QString()) + ModeLadderRules::chipTitle(mode);
            auto* button = new CapsuleButton(title,
                                             {.fill = chip.fill(primary),
                                              .ink = chip.text(primary),
                                              .stroke = chip.outline() == QColor(Qt::transparent)
                                                            ? std::nullopt
                                                            : std::optional<QColor>(chip.outline()),
                                              .insetX = 10,
                                              .insetY = 5,
                                              .pressedOpacity = 0.8},
                                             chips_);
            button->setObjectName(QStringLiteral("modeChip_") + rawValue(mode));
            button->setFont(OrvelTypography::metadataMedium());
            button->setToolTip(chip.tooltip(mode));
            button->setEnabled(chip.enabled());
            if (!chip.enabled()) {
                auto* dim = new QGraphicsOpacityEffect(button);
                dim->setOpacity(chip.opacity());
                button->setGraphicsEffect(dim);
            }
            connect(button, &QAbstractButton::clicked, this,
                    [this, mode] { model_.historyReprocessing().selectHistoryMode(item_, mode); });
            chipRow_->addWidget(button);
        }
        chipRow_->addStretch();
    }

    if (!viewing) {
        if (panel_) panel_->hide();
        return;
    }
    if (!panel_) buildPanel();
    panel_->show();
    const auto errorIt = re.historyModeError().constFind(item.id);
    const ModeLadderRules::Panel p = ModeLadderRules::panel(
        item, *viewing, re.historyModeBusyId(), re.historyModeBusyMode(),
        errorIt != re.historyModeError().constEnd() ? std::optional(*errorIt) : std::nullopt);
    panelTitle_->setText(p.title);
    panelText_->setText(p.text);
    const bool stored = p.content == ModeLadderRules::PanelContent::stored;
    panelText_->setFont(stored ? OrvelTypography::body() : OrvelTypography::supporting());
    panelText_->setTextInteractionFlags(stored ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    QPalette pal = panelText_->palette();
    QColor ink = palette().color(QPalette::WindowText);
    if (p.content == ModeLadderRules::PanelContent::error)
        ink = QColor(255, 59, 48);
    else if (!stored)
        ink.setAlphaF(0.6f);
    pal.setColor(QPalette::WindowText, ink);
    panelText_->setPalette(pal);
}

}  // namespace orvel
