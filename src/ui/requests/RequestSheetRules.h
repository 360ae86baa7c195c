#pragma once

#include <QString>

#include "app/requests/RequestOperations.h"

namespace orvel {

// What the request sheet shows in each phase, without widgets.
namespace RequestSheetRules {

using Phase = RequestOperations::Phase;

struct RecordLabel {
    QString symbol;
    QString text;
    bool operator==(const RecordLabel&) const = default;
};

// The note beside the record button.
enum class Note { none, recording, transcribing, dictating };

// "说完了" while recording; otherwise "开始说" for an empty text (untrimmed: blanks count as
// text) and "再说一段" after it.
RecordLabel recordLabel(Phase phase, const QString& text);
bool recordIsRed(Phase phase);
bool recordEnabled(Phase phase, bool listening);
// The first that applies: recording, transcribing, a dictation under way, none.
Note note(Phase phase, bool listening);
QString submitTitle(Phase phase);
bool submitEnabled(Phase phase, const QString& text);
bool showsSent(Phase phase);

}  // namespace RequestSheetRules
}  // namespace orvel
