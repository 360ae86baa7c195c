#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "store/Dictation.h"
#include "store/DictationReview.h"
#include "support/OutputMode.h"
#include "support/StageTiming.h"

namespace orvel {

// What the processing detail sheet says about one stored dictation: the decoded polish trace,
// the subtitle, the stage titles, the processing actions and the stage times. Pure.
namespace ProcessingDetailRules {

struct AppliedAlias {
    QString from;
    QString to;
    bool operator==(const AppliedAlias&) const = default;
};
struct Trace {
    QList<AppliedAlias> appliedAliases;
    qint64 removedFillers = 0;
    bool reordered = false;
    bool answered = false;
    QString validatorReason;
    qint64 latencyMs = 0;
    bool operator==(const Trace&) const = default;
};
// Every one of the six keys with its JSON type, or no trace at all.
std::optional<Trace> decodeTrace(const std::optional<QString>& metadata);

// The output mode of the table: absent or unknown counts as clean.
OutputMode modeOf(const Dictation& item);
// The field trimmed; absent when it is absent or blank.
std::optional<QString> trimmedText(const std::optional<QString>& text);

// Date and time, engine, mode, and the length summary when there is one.
QString subtitle(const Dictation& item, std::optional<double> duration);
QString secondStageTitle(const Dictation& item);
bool hasUserCorrection(const Dictation& item, const std::optional<DictationReview>& review);
std::optional<QString> correctionLine(const std::optional<DictationReview>& review);

struct ActionRow {
    QString icon;
    QString text;
    bool operator==(const ActionRow&) const = default;
};
std::optional<ActionRow> normalizationRow(const Dictation& item);
ActionRow stateRow(const Dictation& item);
std::optional<ActionRow> traceRow(const Dictation& item);

struct StageRow {
    QString label;
    std::optional<QString> value;  // absent: "没走"
    bool operator==(const StageRow&) const = default;
};
QList<StageRow> stageRows(const StageTiming& timing);

}  // namespace ProcessingDetailRules
}  // namespace orvel
