/*
 * Checks the text forms of the output modes and the rules that decide, for a history record, which
 * text each mode shows and whether it can be generated. A record is built with transcribed,
 * flattened by ladder into one line and compared with the expected line, so a single row covers
 * all modes at once. Nothing is shared between the rows.
 */
#include <QTest>

#include "support/HistoryModeLadder.h"
#include "support/OutputMode.h"

using namespace orvel;
using HistoryModeLadder::Record;
using OptText = std::optional<QString>;

namespace {

// The two transcripts are fixed, so the rows differ only in what was made from them. Passing {}
// leaves a field empty, as in a record that lacks it.
Record transcribed(OptText outputMode, OptText polishState, OptText processedText) {
    Record r;
    r.rawText = QStringLiteral("原始文本");
    r.normalizedText = QStringLiteral("规范文本");
    r.outputMode = std::move(outputMode);
    r.polishState = std::move(polishState);
    r.processedText = std::move(processedText);
    return r;
}

// What one record holds and offers for the four modes, as one comparable line.
QString ladder(const Record& r) {
    // The parts follow the order of allOutputModes. A mode with no text that can be generated
    // reads "organize=-+", one with neither reads "organize=-".
    QStringList parts;
    for (OutputMode mode : allOutputModes) {
        parts << rawValue(mode) + QLatin1Char('=') +
                     HistoryModeLadder::stored(r, mode).value_or(QStringLiteral("-")) +
                     (HistoryModeLadder::canGenerate(r, mode) ? QStringLiteral("+") : QString());
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

class TestOutputMode : public QObject {
    Q_OBJECT

  private slots:
    // Parsing is exact: another case or a leading space gives no mode, not a near match.
    void rawValues_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<OptText>("parsed");  // the raw value of the parsed mode
        QTest::newRow("raw") << "raw" << OptText{"raw"};
        QTest::newRow("clean") << "clean" << OptText{"clean"};
        QTest::newRow("organize") << "organize" << OptText{"organize"};
        QTest::newRow("answer") << "answer" << OptText{"answer"};
        QTest::newRow("capitalised") << "Organize" << OptText{};
        QTest::newRow("padded") << " raw" << OptText{};
        QTest::newRow("empty") << "" << OptText{};
        QTest::newRow("other") << "polish" << OptText{};
    }
    void rawValues() {
        QFETCH(QString, raw);
        QFETCH(OptText, parsed);
        const auto mode = fromRaw<OutputMode>(raw);
        QCOMPARE(mode.has_value(), parsed.has_value());
        // A mismatch above has already ended the test, so parsed holds a value whenever mode does.
        // Converting back shows that the right mode was found, not just some mode.
        if (mode) QCOMPARE(rawValue(*mode), *parsed);
    }

    void labels() {
        QStringList labels;
        for (OutputMode mode : allOutputModes) labels << label(mode);
        QCOMPARE(labels, QStringList({"原话", "清理", "整理", "回答"}));
    }

    // Each row lists, per mode, the stored result ("-" for none) and "+" when it can be generated.
    void ladder_data() {
        QTest::addColumn<Record>("record");
        QTest::addColumn<QString>("expected");

        // A record without an output mode is treated as made in clean, and its processed text is
        // trimmed before it is shown.
        QTest::newRow("legacy row counts as clean")
            << transcribed({}, "changed", " 你好\n ")
            << "raw=原始文本 clean=你好 organize=-+ answer=-+";
        QTest::newRow("made in clean") << transcribed("clean", "unchanged", "清理后")
                                       << "raw=原始文本 clean=清理后 organize=-+ answer=-+";
        // The processed text belongs only to the mode that made it, so clean stays empty here and
        // is offered for generation.
        QTest::newRow("made in organize") << transcribed("organize", "late", "整理后")
                                          << "raw=原始文本 clean=-+ organize=整理后 answer=-+";
        QTest::newRow("made in answer") << transcribed("answer", "changed", "答案")
                                        << "raw=原始文本 clean=-+ organize=-+ answer=答案";
        // With the state "fallback" the processed text is not taken as a result, so organize can
        // be generated although text is there.
        QTest::newRow("state not accepted") << transcribed("organize", "fallback", "整理后")
                                            << "raw=原始文本 clean=-+ organize=-+ answer=-+";
        QTest::newRow("no polish state")
            << transcribed("clean", {}, "清理后") << "raw=原始文本 clean=-+ organize=-+ answer=-+";
        // Text made only of white space counts as none.
        QTest::newRow("blank processed text") << transcribed("clean", "changed", " \n\t")
                                              << "raw=原始文本 clean=-+ organize=-+ answer=-+";
        // The raw mode shows the raw transcript itself, and the processed text does not count for
        // clean either.
        QTest::newRow("made in raw") << transcribed("raw", "raw", "原始文本")
                                     << "raw=原始文本 clean=-+ organize=-+ answer=-+";

        // A mode's own column goes before the processed text: clean shows 另一版, not 清理后. The wide
        // spaces U+3000 are trimmed as well. With each mode filled, none is offered for
        // generation.
        Record own = transcribed("clean", "changed", "清理后");
        own.cleanText = QStringLiteral("\u3000另一版\u3000");
        own.organizeText = QStringLiteral("要点");
        own.answerText = QStringLiteral("回答 ");
        QTest::newRow("own columns win")
            << own << "raw=原始文本 clean=另一版 organize=要点 answer=回答";

        // A blank column is treated as missing, so clean falls back to the processed text.
        Record blankOwn = transcribed({}, "changed", "处理后");
        blankOwn.cleanText = QStringLiteral("   ");
        QTest::newRow("blank own column falls back")
            << blankOwn << "raw=原始文本 clean=处理后 organize=-+ answer=-+";

        // The normalized text is blank here, yet the raw transcript alone is enough to generate
        // from.
        Record onlyRaw = transcribed("organize", "fallback", {});
        onlyRaw.normalizedText = QStringLiteral("  ");
        QTest::newRow("generated from the raw transcript")
            << onlyRaw << "raw=原始文本 clean=-+ organize=-+ answer=-+";

        // The opposite case: the normalized text is enough for the other modes, but raw is not
        // filled from it and cannot be generated.
        Record onlyNormalized = transcribed("organize", "fallback", {});
        onlyNormalized.rawText.reset();
        QTest::newRow("no raw text, normalized only")
            << onlyNormalized << "raw=- clean=-+ organize=-+ answer=-+";

        // Without a transcript there is nothing to generate from, and processed text without an
        // accepted state is not shown.
        Record none;
        none.processedText = QStringLiteral("text");
        QTest::newRow("no transcript") << none << "raw=- clean=- organize=- answer=-";

        // A failed record keeps showing what it has stored, but no mode can be generated from it.
        Record failed = transcribed("organize", "changed", "整理后");
        failed.failed = true;
        QTest::newRow("failed row offers nothing")
            << failed << "raw=原始文本 clean=- organize=整理后 answer=-";
    }
    void ladder() {
        QFETCH(Record, record);
        QFETCH(QString, expected);
        // The leading :: is needed because the test slot of the same name hides the helper
        // function inside the class.
        QCOMPARE(::ladder(record), expected);
    }
};

QTEST_APPLESS_MAIN(TestOutputMode)
#include "TestOutputMode.moc"
