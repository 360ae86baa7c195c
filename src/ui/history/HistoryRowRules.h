#pragma once

#include <QString>

#include <optional>

#include "store/Dictation.h"
#include "store/DictationReview.h"
#include "store/FeedbackReport.h"

namespace orvel {

// What one history row shows and offers, from its dictation and the model's state of it. Pure:
// the row widget draws exactly this.
namespace HistoryRowRules {

struct Context {
    std::optional<FeedbackReport> report;
    std::optional<DictationReview> review;
    bool reporting = false;       // this row's report editor is open
    bool playing = false;         // this row's recording plays
    bool retranscribing = false;  // this row is being re-transcribed
    bool anyRetranscribing = false;
    bool customTermsOpen = false;  // this row's custom-term editor is open
    QString customTermDraft;
    QString draftNote;
};

struct State {
    QString text;
    bool italic = false;
    bool badge = false;
    std::optional<QString> reportLine;  // "已送到官方" or "已记下，还没送到"
    bool reportLineSecondary = false;   // delivered: secondary, else orange
    std::optional<QString> reviewLine;
    std::optional<QString> note;  // the report's note under the text
    bool play = false;
    QString playTitle;
    QString playSymbol;  // "stop.fill" while playing
    bool copy = false;
    bool correct = false;
    QString correctTitle;
    bool customTerms = false;
    bool report = false;
    bool menu = false;  // the overflow menu, else the progress indicator
    bool retranscribeItem = false;
    bool retranscribeEnabled = false;
    bool insertAgainItem = false;
    bool termEditor = false;
    bool termSubmitEnabled = false;
    bool termNoAudio = false;
    bool reportEditor = false;
    bool reportSubmitEnabled = false;
    bool resend = false;
    std::optional<QString> reportError;
};

State state(const Dictation& item, const Context& context);

}  // namespace HistoryRowRules
}  // namespace orvel
