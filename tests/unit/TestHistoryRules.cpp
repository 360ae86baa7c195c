// The History screen's rules without widgets: date ranges and day groups, the empty texts, the
// processing badge and mode ladder, and what the processing detail sheet reads and says.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <ctime>

#include "ui/history/HistoryDateFilter.h"
#include "ui/history/HistoryRowRules.h"
#include "ui/history/HistorySymbols.h"
#include "ui/history/ModeLadderRules.h"
#include "ui/history/ProcessingDetailRules.h"

using namespace orvel;

namespace {

// Local time in a zone with daylight saving, so that day lengths differ.
Date local(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    // QDateTime built from a plain date and time means local time, so the result depends on the
    // zone that initTestCase sets. Any call has to come after that, which holds for test functions
    // and their _data functions.
    return Date::fromSeconds(
        double(QDateTime(QDate(y, m, d), QTime(h, min, s)).toSecsSinceEpoch()));
}

// A null pointer becomes an empty optional, so a row can tell a value that was never stored from a
// stored string.
std::optional<QString> opt(const char* s) {
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

}  // namespace

// Qt Test runs each private slot as a test. Where a slot has a partner ending in _data, that one
// runs first and fills a table, and the slot then runs once for each row, reading it with QFETCH.
// A column name must therefore match the name fetched, and its type too.
class TestHistoryRules : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the other slots and their tables. The zone must be fixed here because the
    // expected ranges include days of 23 and 25 hours, which a machine running in UTC would not
    // produce.
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again; setting the variable alone need not change a zone it
        // has already loaded.
        tzset();
    }

    void filtersAreParsedExactly() {
        // Round trip: each filter is turned into its raw value and parsed back, so a filter added
        // to the list without a matching parse case fails here.
        for (HistoryDateFilter f : allHistoryDateFilters)
            QCOMPARE(historyDateFilterFromRaw(rawValue(f)), std::optional(f));
        // Parsing is case-sensitive and has no fallback: an unknown spelling gives an empty
        // optional, not a default filter.
        QCOMPARE(historyDateFilterFromRaw(QStringLiteral("Today")), std::nullopt);
        QCOMPARE(pillLabel(HistoryDateFilter::week), QStringLiteral("近 7 天"));
    }

    // The expected start is the midnight that opens the first day, and the expected end is the
    // midnight after the last day. With now at noon on 10 March, today runs from 10 March 00:00 to
    // 11 March 00:00.
    void rangesAreCalendarDays_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<Date>("now");
        QTest::addColumn<QDate>("custom");
        QTest::addColumn<std::optional<Date>>("from");
        QTest::addColumn<std::optional<Date>>("to");
        const Date noon = local(2026, 3, 10, 12);
        // A custom date is passed although the filter is not custom, to show that it is ignored:
        // both ends stay open.
        QTest::newRow("all") << int(HistoryDateFilter::all) << noon << QDate(2026, 3, 10)
                             << std::optional<Date>() << std::optional<Date>();
        QTest::newRow("today") << int(HistoryDateFilter::today) << noon << QDate()
                               << std::optional(local(2026, 3, 10))
                               << std::optional(local(2026, 3, 11));
        // Seven days counting today: 10 March less 6 days is 4 March. Subtracting 7 would give
        // eight calendar days.
        QTest::newRow("week") << int(HistoryDateFilter::week) << noon << QDate()
                              << std::optional(local(2026, 3, 4))
                              << std::optional(local(2026, 3, 11));
        // Thirty days counting today, not a calendar month: 9 to 28 February is 20 days, and 1 to
        // 10 March adds 10.
        QTest::newRow("month") << int(HistoryDateFilter::month) << noon << QDate()
                               << std::optional(local(2026, 2, 9))
                               << std::optional(local(2026, 3, 11));
        // The picked day alone decides the range; now lies in March and has no influence on the
        // January result.
        QTest::newRow("custom") << int(HistoryDateFilter::custom) << noon << QDate(2026, 1, 2)
                                << std::optional(local(2026, 1, 2))
                                << std::optional(local(2026, 1, 3));
        // 29 March 2026 has 23 hours in Berlin, 25 October 2026 has 25.
        QTest::newRow("spring forward")
            << int(HistoryDateFilter::today) << local(2026, 3, 29, 23, 30) << QDate()
            << std::optional(local(2026, 3, 29)) << std::optional(local(2026, 3, 29) + 23 * 3600.0);
        // The end is written as start plus 25 hours so that the length itself is pinned. Adding a
        // flat 24 hours to midnight would stop at 23:00 on the same day and lose its last hour.
        QTest::newRow("fall back") << int(HistoryDateFilter::custom) << noon << QDate(2026, 10, 25)
                                   << std::optional(local(2026, 10, 25))
                                   << std::optional(local(2026, 10, 25) + 25 * 3600.0);
        // The week holds the short 29 March, so it lasts 167 hours. Taking 6 times 24 hours from
        // midnight on 2 April would land on 26 March at 23:00; the start has to be found by
        // calendar date. One second past midnight also checks that a day just begun counts as
        // today.
        QTest::newRow("week across the change")
            << int(HistoryDateFilter::week) << local(2026, 4, 2, 0, 0, 1) << QDate()
            << std::optional(local(2026, 3, 27)) << std::optional(local(2026, 4, 3));
    }
    void rangesAreCalendarDays() {
        QFETCH(int, filter);
        QFETCH(Date, now);
        QFETCH(QDate, custom);
        QFETCH(std::optional<Date>, from);
        QFETCH(std::optional<Date>, to);
        // The table carries the filter as an int, so it is cast back here. Rows for filters other
        // than custom mostly pass a null QDate, which the call has to accept.
        const HistoryDates::Range r = HistoryDates::range(HistoryDateFilter(filter), now, custom);
        QCOMPARE(r.from, from);
        QCOMPARE(r.to, to);
    }

    void rowsAreGroupedByLocalDayNewestFirst() {
        // Only the id and the time are set, as grouping should need nothing else; the ids then
        // show which row ended up where.
        auto row = [](qint64 id, Date at) {
            Dictation d;
            d.id = id;
            d.createdAt = at;
            return d;
        };
        // The rows are already newest first, and the times sit on the day edges: id 5 is at
        // midnight opening 30 March, id 4 one minute before it, and id 2 at midnight opening 29
        // March.
        const QList<Dictation> rows{
            row(5, local(2026, 3, 30, 0, 0, 0)), row(4, local(2026, 3, 29, 23, 59)),
            row(3, local(2026, 3, 29, 8)), row(2, local(2026, 3, 29, 0, 0, 0)),
            row(1, local(2026, 3, 20, 9))};
        const QList<HistoryDates::DayGroup> groups = HistoryDates::grouped(rows);
        // Days without rows make no group: 21 to 28 March lie between the last two groups, yet
        // there are three groups in total.
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].day, QDate(2026, 3, 30));
        QCOMPARE(groups[1].day, QDate(2026, 3, 29));
        QCOMPARE(groups[1].rows.size(), 3);
        // Order within a day is kept from the input, so id 4 comes first and id 2, at exactly
        // midnight, still belongs to 29 March as the last row.
        QCOMPARE(groups[1].rows[0].id, 4);
        QCOMPARE(groups[1].rows[2].id, 2);
        QCOMPARE(groups[2].rows.first().id, 1);
    }

    void emptyTexts_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("hotkey");
        QTest::addColumn<QString>("text");
        // Shared by the filters other than today, whose text does not name a key. The rows below
        // vary the hotkey to show that it makes no difference there.
        const QString other = QStringLiteral("这个日期范围没有记录。换个日期，或点「全部」。");
        // Only the today text tells the user how to dictate, so it must name the key that is
        // actually chosen, right or left Alt.
        QTest::newRow("today, right")
            << int(HistoryDateFilter::today) << int(HotkeyChoice::rightAlt)
            << QStringLiteral("今天还没有记录。按住 右侧 Alt 说一句，或点一下开始再点一下结束。");
        QTest::newRow("today, left")
            << int(HistoryDateFilter::today) << int(HotkeyChoice::leftAlt)
            << QStringLiteral("今天还没有记录。按住 左侧 Alt 说一句，或点一下开始再点一下结束。");
        QTest::newRow("all") << int(HistoryDateFilter::all) << int(HotkeyChoice::rightAlt) << other;
        QTest::newRow("week") << int(HistoryDateFilter::week) << int(HotkeyChoice::leftAlt)
                              << other;
        QTest::newRow("custom") << int(HistoryDateFilter::custom) << int(HotkeyChoice::rightAlt)
                                << other;
    }
    void emptyTexts() {
        QFETCH(int, filter);
        QFETCH(int, hotkey);
        QFETCH(QString, text);
        QCOMPARE(HistoryDates::emptyText(HistoryDateFilter(filter), HotkeyChoice(hotkey)), text);
    }

    void theRowsControls_data() {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("busyHere");
        QTest::addColumn<bool>("busyElsewhere");
        // play, copy/correct/terms/report, menu, retranscribe item (enabled), insert again
        QTest::addColumn<QString>("expected");
        // Reads as: play is offered, the four text actions are not, the menu is there,
        // retranscribing is offered and enabled, and inserting again is not offered.
        QTest::newRow("failed with audio") << true << true << false << false << "P-M R+ -";
        // Without a recording there is nothing to play or transcribe again, so both go, while the
        // menu stays.
        QTest::newRow("failed without audio") << true << false << false << false << "--M -- -";
        QTest::newRow("ok with audio") << false << true << false << false << "PAM R+ I";
        QTest::newRow("ok without audio") << false << false << false << false << "-AM -- I";
        // The menu goes away while this very row is being transcribed, but play and the text
        // actions stay. The retranscribe item is still reported, only disabled.
        QTest::newRow("this row re-transcribed") << false << true << true << true << "PA- R- I";
        // Work on another row leaves the menu in place and only disables the item, so one
        // re-transcription runs at a time.
        QTest::newRow("another row re-transcribed") << false << true << false << true << "PAM R- I";
    }
    void theRowsControls() {
        QFETCH(bool, failed);
        QFETCH(bool, audio);
        QFETCH(bool, busyHere);
        QFETCH(bool, busyElsewhere);
        QFETCH(QString, expected);
        Dictation d;
        // The text is set for failed rows as well, so the missing text actions must come from the
        // status and not from an empty text.
        d.text = QStringLiteral("文字");
        d.status = failed ? QStringLiteral("failed") : QStringLiteral("ok");
        if (audio) d.audioFile = QStringLiteral("a.wav");
        HistoryRowRules::Context c;
        c.retranscribing = busyHere;
        // Despite the column's name this flag covers any row, including this one, which is why the
        // row being re-transcribed sets both flags.
        c.anyRetranscribing = busyElsewhere;
        const HistoryRowRules::State s = HistoryRowRules::state(d, c);
        // The four text actions share one letter in the expected string. The check below demands
        // that they are all on or all off; otherwise a mixture would show as a dash and pass
        // unnoticed.
        const bool plain = s.copy && s.correct && s.customTerms && s.report;
        QVERIFY(plain || (!s.copy && !s.correct && !s.customTerms && !s.report));
        // The enabled mark is a dash when the item is absent, so the value of retranscribeEnabled
        // is not looked at in that case.
        const QString got = QString(s.play ? u'P' : u'-') + (plain ? u'A' : u'-') +
                            (s.menu ? u'M' : u'-') + u' ' + (s.retranscribeItem ? u'R' : u'-') +
                            (s.retranscribeItem ? (s.retranscribeEnabled ? u'+' : u'-') : u'-') +
                            u' ' + (s.insertAgainItem ? u'I' : u'-');
        QCOMPARE(got, expected);
        // Italic text and the badge follow the status alone; neither the recording nor a running
        // transcription may change them.
        QCOMPARE(s.italic, failed);
        QCOMPARE(s.badge, !failed);
    }

    void theRowsEditorsAndLines() {
        Dictation d;
        d.id = 3;
        d.text = QStringLiteral("文字");
        HistoryRowRules::Context c;
        c.customTermsOpen = true;
        // Two spaces, not an empty string: the draft has to be trimmed before deciding whether it
        // can be submitted.
        c.customTermDraft = QStringLiteral("  ");
        FeedbackReport report;
        report.note = QStringLiteral("错了");
        // An error with no submittedAt is the state of a report that was noted but not delivered.
        report.lastError = QStringLiteral("报告没送到官方：busy");
        c.report = report;
        HistoryRowRules::State s = HistoryRowRules::state(d, c);
        QVERIFY(s.termEditor);
        QVERIFY(!s.termSubmitEnabled);  // blank terms
        QVERIFY(s.termNoAudio);         // and no recording
        QCOMPARE(s.note, std::optional<QString>(QStringLiteral("错了")));
        QCOMPARE(s.reportLine, std::optional<QString>(QStringLiteral("已记下，还没送到")));
        QVERIFY(!s.reportLineSecondary);
        QVERIFY(!s.reportError);  // shown only in the open editor
        // Opening the editor moves the same report from the row into the editor: the note line
        // disappears, while the error and the resend offer appear.
        c.reporting = true;
        // A space and a line break also count as blank, so submitting stays disabled.
        c.draftNote = QStringLiteral(" \n");
        s = HistoryRowRules::state(d, c);
        QVERIFY(!s.note);  // hidden while the editor is open
        QVERIFY(s.resend);
        QCOMPARE(s.reportError, report.lastError);
        QVERIFY(!s.reportSubmitEnabled);
        // Any submission time marks the report as delivered. It outranks lastError, which is still
        // set here, so the error and the resend offer must both vanish.
        c.report->submittedAt = Date::fromSeconds(1);
        s = HistoryRowRules::state(d, c);
        QVERIFY(!s.resend);
        QVERIFY(!s.reportError);
        QCOMPARE(s.reportLine, std::optional<QString>(QStringLiteral("已送到官方")));

        // A review without learned terms gives the short line; the count is added only once there
        // are terms, as with the three below.
        DictationReview review;
        c.review = review;
        QCOMPARE(HistoryRowRules::state(d, c).reviewLine,
                 std::optional<QString>(QStringLiteral("已纠正")));
        QCOMPARE(HistoryRowRules::state(d, c).correctTitle, QStringLiteral("再改"));
        c.review->correctedTerms = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QCOMPARE(HistoryRowRules::state(d, c).reviewLine,
                 std::optional<QString>(QStringLiteral("已纠正 · 学习 3 个词")));
    }

    void processingBadge_data() {
        QTest::addColumn<std::optional<QString>>("mode");
        QTest::addColumn<std::optional<QString>>("state");
        QTest::addColumn<std::optional<QString>>("raw");
        QTest::addColumn<std::optional<QString>>("processed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("tone");
        const int sec = int(ModeLadderRules::Tone::secondary);
        const int orange = int(ModeLadderRules::Tone::orange);
        // The order of the checks matters: raw mode is decided before the state, so a differing
        // text and a changed state do not alter the title.
        QTest::newRow("raw mode wins")
            << opt("raw") << opt("changed") << opt("a") << opt("b") << "原话" << sec;
        QTest::newRow("raw state")
            << opt("organize") << opt("raw") << opt("a") << opt("b") << "原话" << sec;
        // The failure states below are decided by the state before the texts are compared:
        // fallback has differing texts and timeout has equal ones, yet each gets its own title.
        QTest::newRow("fallback") << opt("organize") << opt("fallback") << opt("a") << opt("b")
                                  << "整理回退" << orange;
        QTest::newRow("timeout") << opt("clean") << opt("timeout") << opt("a") << opt("a")
                                 << "整理超时" << orange;
        QTest::newRow("late") << opt("clean") << opt("late") << opt("a") << opt("a") << "清理未赶上"
                              << orange;
        // The pending title speaks of cleaning even when the mode is organize.
        QTest::newRow("pending in organize")
            << opt("organize") << opt("pending") << opt("a") << opt("a") << "清理中" << sec;
        QTest::newRow("overreach")
            << opt("clean") << opt("overreach") << opt("a") << opt("a") << "整理越界" << orange;
        // Truncated output shares its title and tone with overreach.
        QTest::newRow("truncated")
            << opt("clean") << opt("truncated") << opt("a") << opt("a") << "整理越界" << orange;
        QTest::newRow("protected") << opt("clean") << opt("protected_changed") << opt("a")
                                   << opt("a") << "关键内容已保护" << orange;
        QTest::newRow("answer failed") << opt("answer") << opt("answer_failed") << opt("a")
                                       << opt("a") << "回答失败 · 未输入" << orange;
        QTest::newRow("skipped") << opt("clean") << opt("skipped") << opt("a") << opt("a")
                                 << "未走 AI" << sec;
        // With no processed text there is nothing to compare, so the badge falls back to a neutral
        // title even though the state says changed.
        QTest::newRow("no processed text")
            << opt("clean") << opt("changed") << opt("a") << opt(nullptr) << "处理详情" << sec;
        // Records without mode or state still get a verdict: the mode counts as clean and the two
        // equal texts give no change.
        QTest::newRow("no state, equal, clean")
            << opt(nullptr) << opt(nullptr) << opt("a") << opt("a") << "清理 · 无变化" << sec;
        // Texts are not trimmed first: "a" and "a " differ and so count as a change.
        QTest::newRow("trailing blank is a change")
            << opt("clean") << opt("changed") << opt("a") << opt("a ") << "清理 · 有变化"
            << int(ModeLadderRules::Tone::accent);
        QTest::newRow("unknown mode counts as clean")
            << opt("fancy") << opt("changed") << opt("a") << opt("b") << "清理 · 有变化"
            << int(ModeLadderRules::Tone::accent);
        QTest::newRow("organize unchanged") << opt("organize") << opt("unchanged") << opt("a")
                                            << opt("a") << "整理 · 无变化" << sec;
    }
    void processingBadge() {
        QFETCH(std::optional<QString>, mode);
        QFETCH(std::optional<QString>, state);
        QFETCH(std::optional<QString>, raw);
        QFETCH(std::optional<QString>, processed);
        QFETCH(QString, title);
        QFETCH(int, tone);
        // The text field is left unset, so the badge must come from these four fields alone.
        Dictation d;
        d.outputMode = mode;
        d.polishState = state;
        d.rawText = raw;
        d.processedText = processed;
        const ModeLadderRules::Badge b = ModeLadderRules::processingBadge(d);
        QCOMPARE(b.title, title);
        QCOMPARE(int(b.tone), tone);
    }

    void theLadderAndItsChips() {
        Dictation d;
        d.id = 7;
        d.text = QStringLiteral("结果");
        // Blank on purpose: whitespace counts as no stored raw result, which is what disables the
        // raw chip below.
        d.rawText = QStringLiteral("  ");
        d.processedText = QStringLiteral("清理过的");
        d.polishState = QStringLiteral("changed");
        d.outputMode = QStringLiteral("clean");
        // Only the clean result is stored: the ladder shows.
        QVERIFY(ModeLadderRules::shouldShowModeLadder(d));
        // The three empty arguments mean that no row is generating, no mode is generating and no
        // mode is being viewed.
        const auto raw = ModeLadderRules::chip(d, OutputMode::raw, {}, {}, {});
        QVERIFY(!raw.enabled());
        QCOMPARE(raw.opacity(), 0.35);
        QCOMPARE(raw.tooltip(OutputMode::raw),
                 QStringLiteral("识别结果原样插入，不做第二次 AI 处理。"));
        const auto clean = ModeLadderRules::chip(d, OutputMode::clean, {}, {}, OutputMode::clean);
        QCOMPARE(clean.stored, std::optional<QString>(QStringLiteral("清理过的")));
        // Drawn in the scheme's roles, light or dark: the viewed chip is the accent.
        for (const OrvelPalette* scheme : {&OrvelPalette::light(), &OrvelPalette::dark()}) {
            QCOMPARE(clean.text(*scheme), scheme->color(PaletteRole::onAccent));
            QCOMPARE(clean.fill(*scheme), scheme->color(PaletteRole::accent));
            QCOMPARE(clean.outline(*scheme), std::optional(scheme->color(PaletteRole::accent)));
        }
        QCOMPARE(clean.outlineWidth(), 1.5);

        // A copy with a real raw text, so that organize has a source to be generated from; d keeps
        // its blank one.
        Dictation e = d;
        e.rawText = QStringLiteral("原话");
        // The chip is busy because both the generating id, 7, and the generating mode match this
        // row and this chip.
        const auto organize =
            ModeLadderRules::chip(e, OutputMode::organize, 7, OutputMode::organize, {});
        QVERIFY(organize.canGenerate);
        QVERIFY(organize.busy);
        QCOMPARE(organize.tooltip(OutputMode::organize),
                 QStringLiteral("点这一档，结果出现在下面"));
        // QColor keeps alpha as an integer, so 0.45 may come back slightly rounded and needs a
        // tolerance.
        QVERIFY(qAbs(organize.outline(OrvelPalette::light())->alphaF() - 0.45f) < 0.01f);
        QVERIFY(!raw.outline(OrvelPalette::light()));
        QCOMPARE(ModeLadderRules::chipTitle(OutputMode::clean), QStringLiteral("2 · 清理"));

        QCOMPARE(ModeLadderRules::panel(e, OutputMode::organize, 7, OutputMode::organize, {}),
                 (ModeLadderRules::Panel{QStringLiteral("3 · 整理结果"),
                                         ModeLadderRules::PanelContent::busy,
                                         QStringLiteral("正在整理…")}));
        // The last argument is an error text here, not the viewed mode as in chip. With nothing
        // stored and nothing running, it decides the content.
        QCOMPARE(ModeLadderRules::panel(e, OutputMode::answer, {}, {},
                                        QStringLiteral("回答失败，没有保存"))
                     .content,
                 ModeLadderRules::PanelContent::error);
        QCOMPARE(ModeLadderRules::panel(e, OutputMode::answer, {}, {}, {}).text,
                 QStringLiteral("这一档还没有结果。不会改已经插入的字。"));

        Dictation empty;
        QVERIFY(!ModeLadderRules::shouldShowModeLadder(empty));
    }

    void theTraceIsAllOrNothing_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("decoded");
        // The valid trace from which the bad rows are made. Each replaces a piece that occurs only
        // once, so exactly one thing is wrong per row.
        const QString ok = QStringLiteral(
            R"({"applied_aliases":[{"from":"a","to":"b"}],"removed_fillers":2,"reordered":true,"answered":false,"validator_reason":"accepted","latency_ms":812,"extra":1})");
        QTest::newRow("all six, one more") << ok << true;
        // The comma before the key is removed too, so the text is still valid JSON and fails only
        // for the missing key.
        QTest::newRow("latency missing")
            << QString(ok).replace(QStringLiteral(",\"latency_ms\":812"), QString()) << false;
        // Still a valid JSON number, but it must be refused and not cut down to 812.
        QTest::newRow("fraction for an integer")
            << QString(ok).replace(QStringLiteral("812"), QStringLiteral("812.5")) << false;
        QTest::newRow("text for an integer")
            << QString(ok).replace(QStringLiteral(":2,"), QStringLiteral(":\"2\",")) << false;
        QTest::newRow("number for a boolean")
            << QString(ok).replace(QStringLiteral("true"), QStringLiteral("1")) << false;
        QTest::newRow("alias without to")
            << QString(ok).replace(QStringLiteral(",\"to\":\"b\""), QString()) << false;
        QTest::newRow("not JSON") << QStringLiteral("{oops") << false;
        // Valid JSON whose top level is not an object.
        QTest::newRow("an array") << QStringLiteral("[]") << false;
    }
    void theTraceIsAllOrNothing() {
        QFETCH(QString, json);
        QFETCH(bool, decoded);
        const auto trace = ProcessingDetailRules::decodeTrace(json);
        QCOMPARE(trace.has_value(), decoded);
        // A refused trace is an empty optional, so its fields may only be read for rows that
        // decode.
        if (decoded) {
            QCOMPARE(trace->latencyMs, 812);
            QCOMPARE(trace->appliedAliases.size(), 1);
            QVERIFY(trace->reordered);
        }
    }

    void theDetailTexts() {
        using namespace ProcessingDetailRules;
        Dictation d;
        d.text = QStringLiteral("整理后的文字");
        d.engine = QStringLiteral("grok");
        d.createdAt = local(2026, 3, 5, 9, 5);
        d.rawText = QStringLiteral("嗯 整理前的文字");
        d.processedText = QStringLiteral("整理后的文字");
        d.polishState = QStringLiteral("changed");
        d.outputMode = QStringLiteral("organize");
        d.promptVersion = QStringLiteral("polish-v2.2");
        d.polishMetadata = QStringLiteral(
            R"({"applied_aliases":[],"removed_fillers":0,"reordered":false,"answered":false,"validator_reason":"accepted","latency_ms":640})");
        // Checks only the start of the subtitle. The hour has no leading zero but the minute does:
        // 9:05.
        QVERIFY(subtitle(d, std::nullopt)
                    .startsWith(QStringLiteral("2026年3月5日 9:05 · grok · 3 整理")));
        QCOMPARE(secondStageTitle(d), QStringLiteral("AI 整理结果"));
        QCOMPARE(stateRow(d).icon, QStringLiteral("sparkles"));
        // The count includes the space: the raw text has one character, a space and six more,
        // which makes 8, and the processed text has 6.
        QCOMPARE(stateRow(d).text,
                 QStringLiteral("AI 按“整理”处理后有变化：8 → 6 个字符；上下两稿可直接对照"));
        QCOMPARE(traceRow(d)->text, QStringLiteral("规则 polish-v2.2 · 640 ms · 校验 accepted"));
        // The metadata still decodes, but without a rule version the whole trace row is dropped.
        d.promptVersion = QString();
        QVERIFY(!traceRow(d));

        Dictation raw = d;
        raw.outputMode = QStringLiteral("raw");
        raw.polishState = QStringLiteral("raw");
        raw.processedText.reset();
        QCOMPARE(secondStageTitle(raw), QStringLiteral("原话输出"));
        QVERIFY(!hasUserCorrection(raw, DictationReview{}));
        // With no mode stored, the state chooses the title: skipped gives a neutral one, whereas
        // the unknown state further down falls back to the clean title.
        Dictation none = d;
        none.outputMode.reset();
        none.polishState = QStringLiteral("skipped");
        QCOMPARE(secondStageTitle(none), QStringLiteral("处理结果"));
        QCOMPARE(stateRow(none).icon, QStringLiteral("desktopcomputer"));
        none.polishState = QStringLiteral("whatever");
        QCOMPARE(stateRow(none).text,
                 QStringLiteral("旧版本只保存了最终结果，当时没有记录处理动作"));
        QCOMPARE(secondStageTitle(none), QStringLiteral("AI 清理结果"));

        DictationReview review;
        review.editDistance = 4;
        QVERIFY(!hasUserCorrection(d, review));  // the stored text equals the processed text
        // A correction needs the current text to differ from the processed one; the edit distance
        // of 4 was not enough while they were equal.
        d.text = QStringLiteral("用户改过的");
        QVERIFY(hasUserCorrection(d, review));
        // The line is built from the review alone, so the 4 is the stored distance and is not
        // recalculated from the texts.
        QCOMPARE(correctionLine(review), std::optional<QString>(QStringLiteral("修改 4 个字符")));
        review.correctedTerms = {QStringLiteral("甲"), QStringLiteral("乙")};
        QCOMPARE(correctionLine(review),
                 std::optional<QString>(QStringLiteral("修改 4 个字符 · 学习 2 个词")));
    }

    void everyStageHasItsRow() {
        StageTiming t;
        t.sttMs = 60000;
        // One millisecond under a minute stays in the seconds format and rounds up to 60.0. The
        // unit is chosen before rounding, while exactly 60000 switches to minutes.
        t.cleanMs = 59999;
        const QList<ProcessingDetailRules::StageRow> rows = ProcessingDetailRules::stageRows(t);
        // All five stages are listed although only two have timings; a missing one has an empty
        // value, not zero.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].label, QStringLiteral("语音获取"));
        QCOMPARE(rows[0].value, std::nullopt);
        QCOMPARE(rows[1].value, std::optional<QString>(QStringLiteral("1 分 0.0 秒")));
        QCOMPARE(rows[2].value, std::optional<QString>(QStringLiteral("60.0 秒")));
        QCOMPARE(rows[4].label, QStringLiteral("最后回答"));
    }

    // Every symbol the screen and its detail sheet name is drawn.
    void everySymbolIsDrawn_data() {
        QTest::addColumn<QString>("name");
        // Kept by hand: a symbol newly used on the screen has to be added here to be checked.
        for (const char* name : {"waveform.slash",
                                 "checkmark.bubble",
                                 "internaldrive",
                                 "chevron.up",
                                 "chevron.down",
                                 "exclamationmark.bubble",
                                 "quote.opening",
                                 "exclamationmark.arrow.triangle.2.circlepath",
                                 "clock.badge.exclamationmark",
                                 "ellipsis.circle",
                                 "exclamationmark.triangle.fill",
                                 "lock.trianglebadge.exclamationmark",
                                 "equal.circle",
                                 "info.circle",
                                 "arrow.triangle.2.circlepath",
                                 "play.fill",
                                 "stop.fill",
                                 "doc.on.doc",
                                 "plus",
                                 "ladybug",
                                 "ellipsis",
                                 "waveform",
                                 "arrow.clockwise",
                                 "lock.fill",
                                 "xmark",
                                 "character.book.closed",
                                 "sparkles",
                                 "desktopcomputer",
                                 "waveform.badge.magnifyingglass"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everySymbolIsDrawn() {
        QFETCH(QString, name);
        const QIcon icon = HistorySymbols::icon(name, Qt::black, 16);
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(16, 16).toImage();
        int marked = 0;
        // Counts the pixels that are more than half opaque. An icon that exists but paints nothing
        // passes the isNull check, so only this loop catches it.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) marked += qAlpha(image.pixel(x, y)) > 128;
        QVERIFY2(marked >= 6, qPrintable(name));
    }
};

// Creates the application object that QPixmap needs. The moc file is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestHistoryRules)
#include "TestHistoryRules.moc"
