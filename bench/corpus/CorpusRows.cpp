/*
 * Makes up dictation rows and writes them to a store in bulk. The bulk fill builds each row
 * through the single-row function, which callers can also use alone to time one insert. Text comes
 * from the caller's random generator, so the rows depend on its seed and on how many draws came
 * before.
 */
#include "CorpusRows.h"

#include <QStringList>

#include "store/SqliteDatabase.h"

namespace orvel::bench {

namespace {

// A dictation of 20 to 200 characters, mostly Chinese with English words, as polished text.
QString dictationText(std::mt19937& random) {
    static const QString chinese = QStringLiteral(
        "我们今天讨论一下这个项目的进度主要是关于语音输入的部分目前识别的准确率已经很高了但是在"
        "嘈杂的环境里还需要改进另外用户反馈说输入速度有点慢特别是长段落的时候下周会发布新的版本");
    static const QStringList english = {QStringLiteral("API"), QStringLiteral("release"),
                                        QStringLiteral("OK"), QStringLiteral("GitHub")};
    std::uniform_int_distribution<int> length(20, 200);
    // Stopping 12 short of the end keeps every 11-character slice whole, so a piece with its comma
    // is 12 characters.
    std::uniform_int_distribution<int> at(0, int(chinese.size()) - 12);
    std::uniform_int_distribution<int> word(0, int(english.size()) - 1);
    QString text;
    const int n = length(random);
    while (text.size() < n) {
        text += chinese.mid(at(random), 11) + QStringLiteral("，");
        // The first piece leaves 12 characters, a multiple of 3, so an English word always follows
        // it.
        if (text.size() % 3 == 0) text += english[word(random)] + QLatin1Char(' ');
    }
    // The loop can overshoot n, so the text is cut, perhaps inside a word; the full stop is not
    // counted in n.
    return text.left(n) + QStringLiteral("。");
}

}  // namespace

CorpusStore::NewRow dictationRow(std::mt19937& random, int i) {
    const QString text = dictationText(random);
    CorpusStore::NewRow row;
    row.texts.text = text;
    row.texts.engine = QStringLiteral("cloud");
    row.telemetryAllowed = true;
    // Zero-padded to eight digits: 42 gives 00000042.wav.
    row.audioFile = QStringLiteral("%1.wav").arg(i, 8, 10, QLatin1Char('0'));
    row.texts.rawText = text;
    row.texts.normalizedText = text;
    row.texts.processedText = text;
    row.texts.polishState = QStringLiteral("polished");
    row.texts.outputMode = QStringLiteral("polish");
    row.wordTimes = QStringLiteral("[{\"w\":\"我们\",\"s\":0.12,\"e\":0.48}]");
    return row;
}

int fillCorpus(CorpusStore& store, double& seconds, std::mt19937& random, int count) {
    int inserted = 0;
    store.database()->transaction([&] {
        for (int i = 0; i < count; ++i) {
            seconds += kSecondsBetweenDictations;
            // A failed insert does not stop the loop and shows only in the returned count; the
            // clock has moved on all the same.
            if (store.insertDictation(dictationRow(random, i))) ++inserted;
        }
        return true;
    });
    return inserted;
}

}  // namespace orvel::bench
