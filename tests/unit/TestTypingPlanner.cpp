#include <QTest>

#include <map>
#include <set>

#include "inject/TypingPlanner.h"

using namespace orvel;

namespace {

// Plays the batches on a model keymap, as a target that has read every change and as one that
// still holds the keymap of before each batch's change. The first must get the text; the
// second may lose characters but must never get a wrong one. A change may come before the
// target has read the taps of the batches after its readBefore, so it must not touch their
// keys. Faults fail the test.
struct Playback {
    QString text;
    int remaps = 0;
    int pipelined = 0;  // changes made while the batch before may still be unread
    int quietRemaps = 0;
    int staleLosses = 0;
    QString fault;
};

Playback play(const std::vector<TypingBatch>& batches, const std::vector<int>& spares,
              const std::map<char32_t, LayoutKey>& layout = {}) {
    Playback p;
    std::map<int, char32_t> keymap;
    std::map<int, size_t> lastTapIn;
    for (size_t index = 0; index < batches.size(); ++index) {
        const TypingBatch& batch = batches[index];
        const std::map<int, char32_t> stale = keymap;
        if (!batch.change.empty()) ++p.remaps;
        if (batch.afterQuiet) ++p.quietRemaps;
        if (batch.readBefore > index) p.fault = QStringLiteral("a change waits for itself");
        if (!batch.change.empty() && index > 0 && batch.readBefore < index) ++p.pipelined;
        for (const KeyAssignment& a : batch.change) {
            if (std::find(spares.begin(), spares.end(), a.code) == spares.end()) {
                p.fault = QStringLiteral("remapped key %1 is no spare").arg(a.code);
            }
            const auto tapped = lastTapIn.find(a.code);
            if (tapped != lastTapIn.end() && tapped->second >= batch.readBefore) {
                p.fault = QStringLiteral("key %1 changes before the target must have read it")
                              .arg(a.code);
            }
            if (a.codePoint == 0) {
                keymap.erase(a.code);
            } else {
                keymap[a.code] = a.codePoint;
            }
        }
        QString typed;
        for (const TypingStep& s : batch.steps) {
            switch (s.kind) {
                case TypingStep::Kind::tap: {
                    if (s.layout) {
                        // The layout's key types its own symbol, whatever the keymap changes.
                        const auto own =
                            std::find_if(layout.begin(), layout.end(), [&s](const auto& entry) {
                                return entry.second == LayoutKey{s.code, s.shift};
                            });
                        if (own == layout.end() || keymap.count(s.code)) {
                            p.fault =
                                QStringLiteral("layout key %1 types another symbol").arg(s.code);
                            break;
                        }
                        typed += QString::fromUcs4(&own->first, 1);
                        break;
                    }
                    const auto it = keymap.find(s.code);
                    if (it == keymap.end()) {
                        p.fault = QStringLiteral("key %1 tapped without a symbol").arg(s.code);
                        break;
                    }
                    typed += QString::fromUcs4(&it->second, 1);
                    lastTapIn[s.code] = index;
                    const auto old = stale.find(s.code);
                    if (old == stale.end()) {
                        ++p.staleLosses;
                    } else if (old->second != it->second && !batch.afterQuiet) {
                        p.fault = QStringLiteral(
                                      "key %1 types another character for a target "
                                      "that has not read the change")
                                      .arg(s.code);
                    }
                    break;
                }
                case TypingStep::Kind::lineBreak:
                    typed += QLatin1Char('\n');
                    break;
                case TypingStep::Kind::tab:
                    typed += QLatin1Char('\t');
                    break;
            }
        }
        if (typed != batch.text) p.fault = QStringLiteral("a batch types other than its text");
        p.text += typed;
    }
    return p;
}

const std::vector<int> kSpares = {8,   93,  97,  103, 120, 132, 149, 154, 168, 178,
                                  183, 184, 197, 202, 217, 219, 222, 230, 248};

QString mixedText(int length) {
    // Distinct Chinese characters with English words and punctuation between them.
    QString s;
    int cjk = 0x4e00;
    while (s.size() < length) {
        for (int i = 0; i < 7; ++i) s += QChar(cjk++);
        s += QStringLiteral("，hello world。");
    }
    return s.left(length);
}

// A US layout's keys (codes clear of the spare keys): letters, digits, space and some
// punctuation, capitals and the shifted digits with Shift.
std::map<char32_t, LayoutKey> usLayout() {
    std::map<char32_t, LayoutKey> layout;
    for (int i = 0; i < 26; ++i) {
        layout[char32_t('a' + i)] = {24 + i, false};
        layout[char32_t('A' + i)] = {24 + i, true};
    }
    const char32_t shifted[] = U")!@#$%^&*(";
    for (int i = 0; i < 10; ++i) {
        layout[char32_t('0' + i)] = {10 + i, false};
        layout[shifted[i]] = {10 + i, true};
    }
    layout[U' '] = {65, false};
    layout[U','] = {59, false};
    layout[U'.'] = {60, false};
    layout[U'?'] = {61, true};
    return layout;
}

// Per code point: "k" a layout key, "K" a layout key with Shift, "r" a remapped spare key.
QString keyKinds(const std::vector<TypingBatch>& batches) {
    QString kinds;
    for (const TypingBatch& b : batches) {
        for (const TypingStep& s : b.steps) {
            if (s.kind != TypingStep::Kind::tap) continue;
            kinds += s.layout ? (s.shift ? u'K' : u'k') : u'r';
        }
    }
    return kinds;
}

}  // namespace

class TestTypingPlanner : public QObject {
    Q_OBJECT

  private slots:
    void everyCharacterArrivesAndALateTargetOnlyLosesSome_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("arrives");
        QTest::addColumn<int>("spareCount");

        const QString zwj = QString::fromUtf8("👩‍👩‍👧‍👦");
        QTest::newRow("ascii") << "Hello, world!"
                               << "Hello, world!" << 19;
        QTest::newRow("mixed 500") << mixedText(500) << mixedText(500) << 19;
        QTest::newRow("line breaks, empty line kept") << "第一行\n\n第三行 ok\n"
                                                      << "第一行\n\n第三行 ok\n"
                                                      << 19;
        QTest::newRow("CR LF is one break") << "a\r\nb"
                                            << "a\nb" << 19;
        QTest::newRow("tab is the Tab key") << "a\tb"
                                            << "a\tb" << 19;
        QTest::newRow("other control characters skipped") << "a\x01"
                                                             "b\x7f"
                                                          << "ab" << 19;
        QTest::newRow("multi-code-point character") << "a" + zwj + "b"
                                                    << "a" + zwj + "b" << 19;
        QTest::newRow("supplementary plane") << "𠀀𝄞"
                                             << "𠀀𝄞" << 19;
        QTest::newRow("two spare keys") << mixedText(60) << mixedText(60) << 2;
        QTest::newRow("one spare key") << "abcab"
                                       << "abcab" << 1;
        QTest::newRow("no spare key types nothing") << "abc\nd"
                                                    << "\n"
                                                    << 0;
    }

    void everyCharacterArrivesAndALateTargetOnlyLosesSome() {
        QFETCH(QString, text);
        QFETCH(QString, arrives);
        QFETCH(int, spareCount);
        const std::vector<int> spares(kSpares.begin(), kSpares.begin() + spareCount);
        const Playback p = play(TypingPlanner(spares).plan(text), spares);
        QVERIFY2(p.fault.isEmpty(), qPrintable(p.fault));
        QCOMPARE(p.text, arrives);
        // Keys just tapped change only when there is no other key to take.
        QCOMPARE(p.quietRemaps > 0, spareCount == 1 && p.remaps > 1);
    }

    void layoutKeysTypeWhatTheLayoutHasWithoutAChange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("layout");  // false: an input method is in front
        QTest::addColumn<int>("spareCount");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("remaps");

        QTest::newRow("lower case, digits, space") << "ok 42." << true << 19 << "kkkkkk" << 0;
        QTest::newRow("capitals and shifted symbols take Shift")
            << "Hi! (A)?" << true << 19 << "KkKkKKKK" << 0;
        QTest::newRow("characters the layout lacks are remapped")
            << "caf\u00e9 \u4f1a\u8bae: ok" << true << 19 << "kkkrkrrrkkk" << 1;
        QTest::newRow("a combining mark goes on a spare key, its base on the layout")
            << "e\u0301e" << true << 19 << "krk" << 1;
        QTest::newRow("an input method in front: all on spare keys")
            << "Hi ok" << false << 19 << "rrrrr" << 1;
        QTest::newRow("no spare key: the layout's characters still go")
            << "a\u4f1ab" << true << 0 << "kk" << 0;
        QTest::newRow("200 ASCII characters, no change")
            << QStringLiteral("Move the sync to Thursday, 3 pm. OK? ").repeated(6).left(200) << true
            << 19 << QString() << 0;
    }

    // Characters the layout has go on its keys, at the level they need, and never cost a
    // change; the rest go on spare keys as before, and a late target still never gets a wrong
    // one.
    void layoutKeysTypeWhatTheLayoutHasWithoutAChange() {
        QFETCH(QString, text);
        QFETCH(bool, layout);
        QFETCH(int, spareCount);
        QFETCH(QString, kinds);
        QFETCH(int, remaps);
        const std::vector<int> spares(kSpares.begin(), kSpares.begin() + spareCount);
        const std::map<char32_t, LayoutKey> keys =
            layout ? usLayout() : std::map<char32_t, LayoutKey>{};
        const std::vector<TypingBatch> batches = TypingPlanner(spares, keys).plan(text);
        const Playback p = play(batches, spares, keys);
        QVERIFY2(p.fault.isEmpty(), qPrintable(p.fault));
        if (!kinds.isEmpty()) QCOMPARE(keyKinds(batches), kinds);
        QCOMPARE(p.remaps, remaps);
        if (spareCount > 0) QCOMPARE(p.text, text);
    }

    void aLayoutShrinksTheChangesOfAMixedText() {
        const QString text = mixedText(500);
        const Playback spareOnly = play(TypingPlanner(kSpares).plan(text), kSpares);
        const Playback withLayout =
            play(TypingPlanner(kSpares, usLayout()).plan(text), kSpares, usLayout());
        QVERIFY2(withLayout.fault.isEmpty(), qPrintable(withLayout.fault));
        QCOMPARE(withLayout.text, text);
        QVERIFY2(
            withLayout.remaps * 4 < spareOnly.remaps * 3,
            qPrintable(QStringLiteral("%1 vs %2").arg(withLayout.remaps).arg(spareOnly.remaps)));
    }

    void charactersOverTwentyUnitsAreSkippedWhole() {
        // A flag with tag letters is one character of many code points.
        QString flag20 = QString::fromUtf8("\U0001F3F4");
        for (char32_t tag :
             {0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE0067, 0xE0067, 0xE0067, 0xE007F}) {
            flag20 += QString::fromUcs4(&tag, 1);
        }
        QCOMPARE(flag20.size(), 20);
        const QString flag22 = flag20 + QString::fromUcs4(U"\U000E0067", 1);
        const Playback ok = play(TypingPlanner(kSpares).plan("a" + flag20), kSpares);
        QCOMPARE(ok.text, "a" + flag20);
        const Playback skipped = play(TypingPlanner(kSpares).plan("a" + flag22 + "b"), kSpares);
        QCOMPARE(skipped.text, QStringLiteral("ab"));
    }

    void symbolsStillOnKeysAreReused() {
        QCOMPARE(play(TypingPlanner(kSpares).plan(QString(300, u'a')), kSpares).remaps, 1);
        // Ten distinct characters over and over fit the first batches and stay mapped: a full
        // group takes the symbols of the group before.
        const QString cycle = QStringLiteral("你好世界，再见了朋友").repeated(40);
        QVERIFY(play(TypingPlanner(kSpares).plan(cycle), kSpares).remaps <= 2);
        // All-new characters need a change about every third of the pool, and most changes
        // need not wait for the batch just typed.
        const Playback fresh = play(TypingPlanner(kSpares).plan(mixedText(500)), kSpares);
        QVERIFY2(fresh.remaps <= 500 / 4, qPrintable(QString::number(fresh.remaps)));
        QVERIFY2(fresh.pipelined * 3 >= fresh.remaps * 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(fresh.pipelined).arg(fresh.remaps)));
        // Two keys leave no key to spare: each change waits for the batch before.
        QCOMPARE(play(TypingPlanner({8, 93}).plan(mixedText(60)), {8, 93}).pipelined, 0);
    }

    // Typed blind, each change waits a fixed time: a text whose characters all fit the keys at
    // once takes one change, and a longer one is planned as before, every character arriving.
    void oneChangeWhereTheKeysHoldTheText() {
        const QString fits = QStringLiteral("Send the draft today, then call Bob.");
        QVERIFY(TypingPlanner(kSpares).plan(fits).size() > 1);
        const Playback once = play(TypingPlanner(kSpares, {}, true).plan(fits), kSpares);
        QCOMPARE(once.fault, QString());
        QCOMPARE(once.remaps, 1);
        QCOMPARE(once.text, fits);
        const QString longer = mixedText(60);
        const Playback many = play(TypingPlanner(kSpares, {}, true).plan(longer), kSpares);
        QCOMPARE(many.fault, QString());
        QVERIFY(many.remaps > 1);
        QCOMPARE(many.text, longer);
    }

    void longBurstsSplitIntoRunsAtCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("layout");
        QTest::addColumn<int>("runs");  // -1: not counted
        const QString zwj = QString::fromUtf8("👩‍👩‍👧‍👦");
        QTest::newRow("200 ASCII characters on the layout")
            << QStringLiteral("Move the sync to Thursday, 3 pm. OK? ").repeated(6).left(200) << true
            << 3;
        QTest::newRow("one spare-key batch of 200 taps")
            << QStringLiteral("你好").repeated(100) << false << 3;
        QTest::newRow("the last run is short")
            << QStringLiteral("Move the sync to Thursday, 3 pm. OK? ").repeated(3).left(90) << true
            << 2;
        QTest::newRow("a character of many code points is never split")
            << QString(TypingPlanner::maxRunTaps - 1, u'a') + zwj + QStringLiteral("bc") << true
            << 2;
        QTest::newRow("line breaks end runs") << QStringLiteral("ab\n\ncd\nef") << true << 4;
        QTest::newRow("mixed 500") << mixedText(500) << true << -1;
    }

    // A long burst is typed in runs the field shows one by one, a new one after every line
    // break: no run holds more than maxRunTaps taps, the text's last run no more than
    // lastRunTaps (the checks after typing wait for it alone), and runs start at characters.
    void longBurstsSplitIntoRunsAtCharacters() {
        QFETCH(QString, text);
        QFETCH(bool, layout);
        QFETCH(int, runs);
        const std::map<char32_t, LayoutKey> keys =
            layout ? usLayout() : std::map<char32_t, LayoutKey>{};
        const std::vector<TypingBatch> batches = TypingPlanner(kSpares, keys).plan(text);
        const Playback p = play(batches, kSpares, keys);
        QVERIFY2(p.fault.isEmpty(), qPrintable(p.fault));
        QCOMPARE(p.text, text);
        int counted = 0;
        for (const TypingBatch& b : batches) {
            int taps = 0;
            for (size_t k = 0; k < b.steps.size(); ++k) {
                const TypingStep& s = b.steps[k];
                if (k == 0 || s.afterShown) {
                    ++counted;
                    taps = 0;
                }
                if (s.afterShown) QVERIFY(s.startsCharacter);
                if (k > 0 && b.steps[k - 1].kind == TypingStep::Kind::lineBreak) {
                    QVERIFY(s.afterShown);
                }
                if (s.kind != TypingStep::Kind::lineBreak) ++taps;
                QVERIFY2(taps <= TypingPlanner::maxRunTaps || !s.startsCharacter,
                         qPrintable(QString::number(taps)));
            }
        }
        if (runs >= 0) QCOMPARE(counted, runs);
        int last = 0;
        for (auto s = batches.back().steps.rbegin(); s != batches.back().steps.rend(); ++s) {
            if (s->kind != TypingStep::Kind::lineBreak) ++last;
            if (s->afterShown) break;
        }
        QVERIFY2(last <= TypingPlanner::lastRunTaps, qPrintable(QString::number(last)));
    }

    void eachCharacterStartsWithACancellationPoint() {
        const std::vector<TypingBatch> batches = TypingPlanner(kSpares).plan(
            QStringLiteral("a") + QString::fromUtf8("e\u0301") + QStringLiteral("b"));
        QStringList marks;
        for (const TypingBatch& b : batches) {
            for (const TypingStep& s : b.steps) marks << (s.startsCharacter ? "C" : "c");
        }
        QCOMPARE(marks.join(QString()), QStringLiteral("CCcC"));
    }
};

QTEST_GUILESS_MAIN(TestTypingPlanner)
#include "TestTypingPlanner.moc"
