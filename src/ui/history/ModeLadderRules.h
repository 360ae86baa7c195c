#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "store/Dictation.h"
#include "support/HistoryModeLadder.h"
#include "support/OutputMode.h"
#include "ui/kit/OrvelPalette.h"

namespace orvel {

// What a history row's processing badge says and how each chip of its mode ladder and its
// result panel look. Pure rules, tested without widgets.
namespace ModeLadderRules {

enum class Tone { secondary, orange, accent };
struct Badge {
    QString title;
    QString icon;
    Tone tone = Tone::secondary;
    bool operator==(const Badge&) const = default;
};
Badge processingBadge(const Dictation& item);

HistoryModeLadder::Record recordOf(const Dictation& item);
bool shouldShowModeLadder(const Dictation& item);
int modeNumber(OutputMode mode);
// "2 · 清理".
QString chipTitle(OutputMode mode);

struct Chip {
    std::optional<QString> stored;
    bool canGenerate = false;
    bool busy = false;
    bool viewing = false;
    bool enabled() const { return canGenerate || stored.has_value(); }
    // The look of the state table in a scheme: text, fill, outline colour (none when clear) and
    // width. The accent marks chips that are viewed or can be generated.
    QColor text(const OrvelPalette& scheme) const;
    QColor fill(const OrvelPalette& scheme) const;
    std::optional<QColor> outline(const OrvelPalette& scheme) const;
    double outlineWidth() const { return viewing ? 1.5 : 1.0; }
    double opacity() const { return enabled() ? 1.0 : 0.35; }
    QString tooltip(OutputMode mode) const;
};
Chip chip(const Dictation& item, OutputMode mode, std::optional<qint64> busyId,
          std::optional<OutputMode> busyMode, std::optional<OutputMode> viewing);

// The result panel of the viewed mode: its title and what shows under it.
enum class PanelContent { busy, stored, error, nothingYet };
struct Panel {
    QString title;
    PanelContent content = PanelContent::nothingYet;
    QString text;
    bool operator==(const Panel&) const = default;
};
Panel panel(const Dictation& item, OutputMode viewed, std::optional<qint64> busyId,
            std::optional<OutputMode> busyMode, const std::optional<QString>& error);

}  // namespace ModeLadderRules
}  // namespace orvel
