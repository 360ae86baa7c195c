/*
 * Turns one stored dictation into the texts and icon names of its detail sheet, with no widgets
 * and no state kept between calls. modeOf and trimmedText first settle fields that are absent,
 * unknown or blank, and the title and row functions build on them. An empty optional tells the
 * caller to leave that row or line out, whereas stateRow has an answer for whatever state is
 * stored. The polish metadata reaches the sheet only through decodeTrace, which traceRow calls
 * once it has a prompt version.
 */
#include "ProcessingDetailRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "support/DictationStats.h"
#include "support/Graphemes.h"
#include "ui/history/ModeLadderRules.h"
#include "ui/kit/OrvelDateFormat.h"

namespace orvel::ProcessingDetailRules {

namespace {

// A JSON number that is a whole integer (not a fraction, not text).
std::optional<qint64> integerOf(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // A double holds whole numbers exactly up to 2^53, about 9.007e15, so the bound keeps the
    // value exact and the cast to qint64 in range. 12.0 passes, 12.5 does not.
    if (d != std::floor(d) || std::abs(d) > 9.0e15) return std::nullopt;
    return qint64(d);
}

// Lengths shown to the user are counted here and not with QString::size, which counts UTF-16 units
// and gives 2 for a single emoji such as "😀".
qsizetype chars(const QString& text) {
    return Graphemes::count(text);
}

}  // namespace

std::optional<Trace> decodeTrace(const std::optional<QString>& metadata) {
    if (!metadata) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(metadata->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue aliases = o.value(QStringLiteral("applied_aliases"));
    const auto fillers = integerOf(o.value(QStringLiteral("removed_fillers")));
    const QJsonValue reordered = o.value(QStringLiteral("reordered"));
    const QJsonValue answered = o.value(QStringLiteral("answered"));
    const QJsonValue reason = o.value(QStringLiteral("validator_reason"));
    const auto latency = integerOf(o.value(QStringLiteral("latency_ms")));
    // A missing key reads as an undefined value, which fails these type checks just as a wrong
    // type does, so both end in no trace.
    if (!aliases.isArray() || !fillers || !reordered.isBool() || !answered.isBool() ||
        !reason.isString() || !latency)
        return std::nullopt;
    Trace trace{.removedFillers = *fillers,
                .reordered = reordered.toBool(),
                .answered = answered.toBool(),
                .validatorReason = reason.toString(),
                .latencyMs = *latency};
    for (const QJsonValue& a : aliases.toArray()) {
        const QJsonValue from = a.toObject().value(QStringLiteral("from"));
        const QJsonValue to = a.toObject().value(QStringLiteral("to"));
        // One malformed entry drops the whole trace instead of being skipped, so the alias count
        // in traceRow is never that of a partial list. toObject() on a non-object yields an empty
        // object, which is why the two reads can come before this test.
        if (!a.isObject() || !from.isString() || !to.isString()) return std::nullopt;
        trace.appliedAliases.append({from.toString(), to.toString()});
    }
    return trace;
}

OutputMode modeOf(const Dictation& item) {
    if (!item.outputMode) return OutputMode::clean;
    return fromRaw<OutputMode>(*item.outputMode).value_or(OutputMode::clean);
}

std::optional<QString> trimmedText(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QString subtitle(const Dictation& item, std::optional<double> duration) {
    const OutputMode mode = modeOf(item);
    QStringList parts{
        OrvelDateFormat::fullDate(item.createdAt) + u' ' + OrvelDateFormat::time(item.createdAt),
        item.engine, QString::number(ModeLadderRules::modeNumber(mode)) + u' ' + label(mode)};
    // The summary measures item.text, not the processed draft. When it returns nothing the list
    // stays at three parts, and join leaves no trailing separator.
    if (auto summary = DictationStats::summary(duration, chars(item.text), item.isFailed()))
        parts.append(*summary);
    return parts.join(QStringLiteral(" · "));
}

// Only "skipped", "answer_failed" and "raw" get a heading of their own. Every other state, an
// absent one included, falls through to the title made from the mode's label.
QString secondStageTitle(const Dictation& item) {
    const QString state = item.polishState.value_or(QString());
    if (item.polishState &&
        (state == QLatin1String("skipped") || state == QLatin1String("answer_failed")))
        return QStringLiteral("处理结果");
    if (item.polishState && state == QLatin1String("raw")) return QStringLiteral("原话输出");
    return QStringLiteral("AI ") + label(modeOf(item)) + QStringLiteral("结果");
}

// Without a processed draft there is nothing to compare the final text with, so such a record does
// not count as corrected even when a review exists.
bool hasUserCorrection(const Dictation& item, const std::optional<DictationReview>& review) {
    const std::optional<QString> processed = trimmedText(item.processedText);
    return processed && review && *processed != item.text;
}

// An edit distance of 3 with two corrected terms gives "修改 3 个字符 · 学习 2 个词"; with no terms the
// second half is dropped.
std::optional<QString> correctionLine(const std::optional<DictationReview>& review) {
    if (!review) return std::nullopt;
    QString line = QStringLiteral("修改 %1 个字符").arg(review->editDistance);
    if (!review->correctedTerms.isEmpty())
        line += QStringLiteral(" · 学习 %1 个词").arg(review->correctedTerms.size());
    return line;
}

// A stored alias summary wins because it can name what was replaced. Otherwise the row is inferred
// from a difference between the raw and normalized texts, compared trimmed so that outer
// whitespace alone does not count; if either is blank there is no row.
std::optional<ActionRow> normalizationRow(const Dictation& item) {
    const QString book = QStringLiteral("character.book.closed");
    if (item.aliasSummary && !item.aliasSummary->isEmpty())
        return ActionRow{book, QStringLiteral("专有词归一：") + *item.aliasSummary};
    const auto raw = trimmedText(item.rawText);
    const auto normalized = trimmedText(item.normalizedText);
    if (raw && normalized && *raw != *normalized)
        return ActionRow{book, QStringLiteral("使用本机词语偏好做了归一")};
    return std::nullopt;
}

ActionRow stateRow(const Dictation& item) {
    const QString name = label(modeOf(item));
    const QString state = item.polishState.value_or(QString());
    const QString warn = QStringLiteral("clock.badge.exclamationmark");
    const QString triangle = QStringLiteral("exclamationmark.triangle.fill");
    if (!item.polishState)
        return {QStringLiteral("info.circle"),
                QStringLiteral("旧版本只保存了最终结果，当时没有记录处理动作")};
    if (state == QLatin1String("changed")) {
        // The starting text is the normalized one, or the raw one when that is blank; with
        // neither, the count before the arrow is 0.
        const QString before = trimmedText(item.normalizedText)
                                   .value_or(trimmedText(item.rawText).value_or(QString()));
        const QString after = trimmedText(item.processedText).value_or(item.text);
        // The arg calls bind to the last literal alone, not to the whole sum, so the mode's name
        // is never searched for place markers.
        return {QStringLiteral("sparkles"),
                QStringLiteral("AI 按“") + name +
                    QStringLiteral("”处理后有变化：%1 → %2 个字符；上下两稿可直接对照")
                        .arg(chars(before))
                        .arg(chars(after))};
    }
    if (state == QLatin1String("unchanged"))
        return {QStringLiteral("equal.circle"),
                QStringLiteral("AI 按“") + name + QStringLiteral("”检查后没有修改文字")};
    if (state == QLatin1String("fallback"))
        return {QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"),
                QStringLiteral("AI 整理失败，保留上一步文字，没有二次编写")};
    if (state == QLatin1String("timeout"))
        return {warn,
                QStringLiteral("二次处理超过等待时间，保留上一步文字。可以在历史里再点这一档。")};
    // The 2.5 seconds are part of the fixed wording, not read from the item, so the text has to be
    // edited by hand if that wait changes.
    if (state == QLatin1String("late"))
        return {
            warn,
            QStringLiteral(
                "二次清理没在 2.5 秒内赶回，光标里留的是识别稿；下面仍保存了后来的清理结果供对照")};
    if (state == QLatin1String("pending"))
        return {QStringLiteral("ellipsis.circle"),
                QStringLiteral("当时正在清理，这一条还没等到二次结果")};
    if (state == QLatin1String("overreach"))
        return {triangle, QStringLiteral("AI "
                                         "整理写出了远多于你说的内容（多半是把你的话当成了指令去执"
                                         "行），已丢弃并保留原始识别稿")};
    if (state == QLatin1String("truncated"))
        return {
            triangle,
            QStringLiteral("AI 整理返回的内容远少于你说的，可能吞掉了话，已丢弃并保留原始识别稿")};
    if (state == QLatin1String("protected_changed"))
        return {
            QStringLiteral("lock.trianglebadge.exclamationmark"),
            QStringLiteral(
                "AI 改动了金额、日期、邮箱、URL 或快捷键等关键内容，结果已丢弃并保留上一步文字")};
    if (state == QLatin1String("answer_failed"))
        return {QStringLiteral("exclamationmark.bubble"),
                QStringLiteral("AI "
                               "没有返回可用答案，因此没有把原问题冒充答案自动输入；当时可选择重试"
                               "或明确插入原问题")};
    if (state == QLatin1String("skipped"))
        return {QStringLiteral("desktopcomputer"),
                QStringLiteral("本机识别路径未调用云端 AI 整理")};
    if (state == QLatin1String("raw"))
        return {
            QStringLiteral("quote.opening"),
            QStringLiteral("本次选择“原话”，识别结束后没有调用第二次 AI，也没有做事后别名替换")};
    // Reached by a state string that none of the tests above match, an empty one included; it gets
    // the same words as an absent state.
    return {QStringLiteral("info.circle"),
            QStringLiteral("旧版本只保存了最终结果，当时没有记录处理动作")};
}

std::optional<ActionRow> traceRow(const Dictation& item) {
    if (!item.promptVersion || item.promptVersion->isEmpty()) return std::nullopt;
    const std::optional<Trace> trace = decodeTrace(item.polishMetadata);
    if (!trace) return std::nullopt;
    // The validator reason is added after arg has run on its own literal, so a "%1" inside it
    // stays as it is. Version "v3", 820 ms and reason "ok" give "规则 v3 · 820 ms · 校验 ok".
    QString text = QStringLiteral("规则 ") + *item.promptVersion +
                   QStringLiteral(" · %1 ms · 校验 ").arg(trace->latencyMs) +
                   trace->validatorReason;
    QStringList actions;
    // integerOf lets negative numbers through; this test leaves them out together with zero.
    if (trace->removedFillers >= 1)
        actions.append(QStringLiteral("删去 %1 处口头语/重复").arg(trace->removedFillers));
    if (trace->reordered) actions.append(QStringLiteral("调整了顺序"));
    if (trace->answered) actions.append(QStringLiteral("生成了回答"));
    if (!trace->appliedAliases.isEmpty())
        actions.append(QStringLiteral("采用 %1 条私有纠错").arg(trace->appliedAliases.size()));
    if (!actions.isEmpty()) text += QStringLiteral(" · ") + actions.join(QStringLiteral(" · "));
    return ActionRow{QStringLiteral("waveform.badge.magnifyingglass"), text};
}

QList<StageRow> stageRows(const StageTiming& timing) {
    // The labels pair with StageTiming::allStages by position, so a stage added or moved there
    // needs the same change here; with more stages than labels, labels[i] would run past the end
    // of the list.
    static const QStringList labels{QStringLiteral("语音获取"), QStringLiteral("语音转文字"),
                                    QStringLiteral("去啰嗦"), QStringLiteral("整理"),
                                    QStringLiteral("最后回答")};
    QList<StageRow> rows;
    for (int i = 0; i < int(StageTiming::allStages.size()); ++i) {
        // A stage without a duration still gets its row, with an empty value, so the rows keep
        // their number and order.
        const auto& ms = timing.duration(StageTiming::allStages[i]);
        rows.append(
            {labels[i], ms ? std::optional<QString>(StageTiming::format(*ms)) : std::nullopt});
    }
    return rows;
}

}  // namespace orvel::ProcessingDetailRules
