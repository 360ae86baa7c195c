/*
 * Turns one dictation and the model's view of it into the texts and flags of a row, in one pass
 * that only reads its input. A failed dictation loses what needs a transcript, a missing recording
 * loses what needs audio, and an open editor or a running retranscription switches the parts that
 * depend on it.
 */
#include "HistoryRowRules.h"

namespace orvel::HistoryRowRules {

State state(const Dictation& item, const Context& c) {
    const bool failed = item.isFailed();
    const bool audio = item.audioFile.has_value();
    State s;
    s.text = failed ? QStringLiteral("转写失败 · 录音已保存，可重新转写") : item.text;
    s.italic = failed;
    s.badge = !failed;
    if (c.report) {
        s.reportLine = c.report->isSubmitted() ? QStringLiteral("已送到官方")
                                               : QStringLiteral("已记下，还没送到");
        s.reportLineSecondary = c.report->isSubmitted();
        // The saved note is held back while this row's report editor is open.
        if (!c.reporting) s.note = c.report->note;
    }
    if (c.review) {
        s.reviewLine =
            c.review->correctedTerms.isEmpty()
                ? QStringLiteral("已纠正")
                : QStringLiteral("已纠正 · 学习 %1 个词").arg(c.review->correctedTerms.size());
    }
    s.play = audio;
    s.playTitle = c.playing ? QStringLiteral("停止") : QStringLiteral("播放");
    s.playSymbol = c.playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    s.copy = s.correct = s.customTerms = s.report = !failed;
    s.correctTitle = c.review ? QStringLiteral("再改") : QStringLiteral("纠正");
    s.menu = !c.retranscribing;
    s.retranscribeItem = audio;
    s.retranscribeEnabled = !c.anyRetranscribing;
    s.insertAgainItem = !failed;
    s.termEditor = c.customTermsOpen;
    // A draft of nothing but spaces, a retranscription of any row or a missing recording is each
    // enough to keep the button disabled.
    s.termSubmitEnabled = !c.customTermDraft.trimmed().isEmpty() && !c.anyRetranscribing && audio;
    s.termNoAudio = !audio;
    s.reportEditor = c.reporting;
    s.reportSubmitEnabled = !c.draftNote.trimmed().isEmpty();
    const bool unsent = c.report && !c.report->isSubmitted();
    s.resend = unsent;
    // The last error needs both an open editor and a report that is still unsent.
    if (c.reporting && unsent && c.report->lastError) s.reportError = c.report->lastError;
    return s;
}

}  // namespace orvel::HistoryRowRules
