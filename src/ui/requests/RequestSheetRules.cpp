/*
 * Pure functions of the phase, the text and the listening flag: they keep no state and touch no
 * widget, so the sheet can ask them again at each refresh in whatever order it likes.
 */
#include "RequestSheetRules.h"

namespace orvel::RequestSheetRules {

RecordLabel recordLabel(Phase phase, const QString& text) {
    if (phase == Phase::recording) return {QStringLiteral("stop.fill"), QStringLiteral("说完了")};
    if (text.isEmpty()) return {QStringLiteral("mic.fill"), QStringLiteral("开始说")};
    return {QStringLiteral("mic.fill"), QStringLiteral("再说一段")};
}

bool recordIsRed(Phase phase) {
    return phase == Phase::recording;
}

bool recordEnabled(Phase phase, bool listening) {
    return !listening && phase != Phase::transcribing && phase != Phase::submitting;
}

Note note(Phase phase, bool listening) {
    if (phase == Phase::recording) return Note::recording;
    if (phase == Phase::transcribing) return Note::transcribing;
    return listening ? Note::dictating : Note::none;
}

QString submitTitle(Phase phase) {
    return phase == Phase::submitting ? QStringLiteral("提交中…") : QStringLiteral("提交需求");
}

bool submitEnabled(Phase phase, const QString& text) {
    // Idle is the one phase that enables the button. A text of three blanks trims to empty and
    // keeps it off, though recordLabel already answers "再说一段" for it.
    return phase == Phase::idle && !text.trimmed().isEmpty();
}

bool showsSent(Phase phase) {
    return phase == Phase::sent;
}

}  // namespace orvel::RequestSheetRules
