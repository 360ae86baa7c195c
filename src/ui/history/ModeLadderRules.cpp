/*
 * Turns a dictation's stored fields into what its badge, mode chips and result panel show,
 * touching no widget and keeping no state. The badge is decided from the polish state, output mode
 * and texts, while the chips and the panel look results up in the ladder record made from the
 * dictation. What is busy, viewed or failed comes in as arguments, so a caller has to ask again
 * after any of it changes.
 */
#include "ModeLadderRules.h"

#include "app/history/HistoryReprocessing.h"
#include "ui/settings/PersonalizeSettingsPane.h"

namespace orvel::ModeLadderRules {

HistoryModeLadder::Record recordOf(const Dictation& d) {
    return HistoryReprocessing::ladderRecord(d);
}

Badge processingBadge(const Dictation& item) {
    // A missing mode and a raw value that fromRaw does not know both count as clean, so the badge
    // still has a mode to name.
    const OutputMode mode = item.outputMode
                                ? fromRaw<OutputMode>(*item.outputMode).value_or(OutputMode::clean)
                                : OutputMode::clean;
    const QString state = item.polishState.value_or(QString());
    const bool hasState = item.polishState.has_value();
    // False for every name when the state is missing, so such an item falls through to the text
    // comparison at the end.
    auto is = [&](const char* s) { return hasState && state == QLatin1String(s); };
    const QString warn = QStringLiteral("clock.badge.exclamationmark");
    // Comes first so that raw mode wins over any state: a raw item whose state is "timeout" still
    // gets the plain quote badge, not the orange one.
    if (is("raw") || mode == OutputMode::raw)
        return {QStringLiteral("原话"), QStringLiteral("quote.opening"), Tone::secondary};
    if (is("fallback"))
        return {QStringLiteral("整理回退"),
                QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"), Tone::orange};
    if (is("timeout")) return {QStringLiteral("整理超时"), warn, Tone::orange};
    if (is("late")) return {QStringLiteral("清理未赶上"), warn, Tone::orange};
    if (is("pending"))
        return {QStringLiteral("清理中"), QStringLiteral("ellipsis.circle"), Tone::secondary};
    if (is("overreach") || is("truncated"))
        return {QStringLiteral("整理越界"), QStringLiteral("exclamationmark.triangle.fill"),
                Tone::orange};
    if (is("protected_changed"))
        return {QStringLiteral("关键内容已保护"),
                QStringLiteral("lock.trianglebadge.exclamationmark"), Tone::orange};
    if (is("answer_failed"))
        return {QStringLiteral("回答失败 · 未输入"), QStringLiteral("exclamationmark.bubble"),
                Tone::orange};
    if (is("skipped"))
        return {QStringLiteral("未走 AI"), QStringLiteral("equal.circle"), Tone::secondary};
    // Reached with no state or one not matched above. Without both texts there is nothing to
    // compare, so the badge claims neither a change nor the lack of one.
    if (!item.rawText || !item.processedText)
        return {QStringLiteral("处理详情"), QStringLiteral("info.circle"), Tone::secondary};
    // No trimming: a trailing blank is a change.
    if (*item.rawText == *item.processedText)
        return {label(mode) + QStringLiteral(" · 无变化"), QStringLiteral("equal.circle"),
                Tone::secondary};
    return {label(mode) + QStringLiteral(" · 有变化"),
            QStringLiteral("arrow.triangle.2.circlepath"), Tone::accent};
}

bool shouldShowModeLadder(const Dictation& item) {
    // Blank text does not count here, but an item with only blank texts can still show the ladder
    // through a stored raw or clean result.
    if (item.normalizedText && !item.normalizedText->trimmed().isEmpty()) return true;
    if (item.rawText && !item.rawText->trimmed().isEmpty()) return true;
    const HistoryModeLadder::Record record = recordOf(item);
    return HistoryModeLadder::stored(record, OutputMode::raw).has_value() ||
           HistoryModeLadder::stored(record, OutputMode::clean).has_value();
}

int modeNumber(OutputMode mode) {
    return HistoryReprocessing::modeNumber(mode);
}

QString chipTitle(OutputMode mode) {
    return QString::number(modeNumber(mode)) + QStringLiteral(" · ") + label(mode);
}

QColor Chip::text(const OrvelPalette& scheme) const {
    // A viewed chip with a result has a solid accent fill and needs the contrasting ink; without
    // one its fill is faint, so the accent itself is readable.
    if (viewing) return scheme.color(stored ? PaletteRole::onAccent : PaletteRole::accent);
    return scheme.color(PaletteRole::ink);
}

QColor Chip::fill(const OrvelPalette& scheme) const {
    if (viewing && stored) return scheme.color(PaletteRole::accent);
    QColor c = scheme.color(PaletteRole::ink);
    // Reached by all but viewed chips with a result. Only an unviewed chip with a result gets
    // 0.08; a viewed chip still waiting for one gets 0.04, like an empty chip.
    c.setAlphaF(!viewing && stored ? 0.08f : 0.04f);
    return c;
}

std::optional<QColor> Chip::outline(const OrvelPalette& scheme) const {
    if (viewing) return scheme.color(PaletteRole::accent);
    // The fainter accent marks a chip that a click can fill. Once it has a result, or if it cannot
    // be generated, it has no outline unless viewed.
    if (!stored && canGenerate) {
        QColor c = scheme.color(PaletteRole::accent);
        c.setAlphaF(0.45f);
        return c;
    }
    return std::nullopt;
}

QString Chip::tooltip(OutputMode mode) const {
    if (!stored && canGenerate) return QStringLiteral("点这一档，结果出现在下面");
    return PersonalizeSettingsPane::description(mode);
}

Chip chip(const Dictation& item, OutputMode mode, std::optional<qint64> busyId,
          std::optional<OutputMode> busyMode, std::optional<OutputMode> viewing) {
    const HistoryModeLadder::Record record = recordOf(item);
    return {.stored = HistoryModeLadder::stored(record, mode),
            .canGenerate = HistoryModeLadder::canGenerate(record, mode),
            .busy = busyId == item.id && busyMode == mode,
            .viewing = viewing == mode};
}

Panel panel(const Dictation& item, OutputMode viewed, std::optional<qint64> busyId,
            std::optional<OutputMode> busyMode, const std::optional<QString>& error) {
    Panel p{.title = chipTitle(viewed) + QStringLiteral("结果")};
    // The order sets what wins: a running job hides an earlier result, and a stored result hides
    // an error. If none applies, content keeps its default, nothingYet.
    if (busyId == item.id && busyMode == viewed) {
        p.content = PanelContent::busy;
        p.text = QStringLiteral("正在") + label(viewed) + QStringLiteral("…");
    } else if (auto stored = HistoryModeLadder::stored(recordOf(item), viewed)) {
        p.content = PanelContent::stored;
        p.text = *stored;
    } else if (error) {
        p.content = PanelContent::error;
        p.text = *error;
    } else {
        p.text = QStringLiteral("这一档还没有结果。不会改已经插入的字。");
    }
    return p;
}

}  // namespace orvel::ModeLadderRules
