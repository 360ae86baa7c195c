// What the injector reports when the field, or the focus, does something of its own while the
// text is typed, and how dictations typed one after another read.

#include <QTest>

#include <algorithm>

#include "InjectorRig.h"

using namespace orvel;
using namespace std::chrono_literals;
using orvel::test::kEditor;
using orvel::test::Rig;
using Outcome = TextInjector::Outcome;

class TestTextInjectorArrival : public QObject {
    Q_OBJECT

  private slots:
    void focusMovingAwayIsNeverASuccess_data() {
        QTest::addColumn<QString>("moves");
        QTest::addColumn<int>("atArrival");
        QTest::addColumn<int>("stillTyped");   // characters typed in all; -1: the whole text
        QTest::addColumn<int>("missingFrom");  // -1: nothing known to have arrived
        // The other element is a second view of the same text: it reads as if the field
        // showed what was typed.
        // The groups of spare keys carry 7, 6 and 6 characters: the tenth is in the second
        // batch, and typing stops before the third.
        QTest::newRow("to another element while typing") << "element" << 10 << 13 << 7;
        QTest::newRow("to another application while typing") << "application" << 10 << 13 << 13;
        QTest::newRow("to another element before the checks") << "element" << 40 << -1 << -1;
    }

    // Keys go wherever the focus is: typing stops when it has left the field, or the target,
    // and the verdict never claims the text arrived.
    void focusMovingAwayIsNeverASuccess() {
        QFETCH(QString, moves);
        QFETCH(int, atArrival);
        QFETCH(int, stillTyped);
        QFETCH(int, missingFrom);
        Rig rig;
        QString text;
        for (int i = 0; i < 40; ++i) text += QChar(0x4e00 + i);
        rig.keys.onArrival = [&rig, moves, atArrival](int arrived) {
            if (arrived != atArrival) return;
            if (moves == "element") {
                FocusedElement other;
                other.role = QStringLiteral("AXTextArea");
                other.focused = true;
                other.id = QStringLiteral("second view");
                rig.ax.setElement(kEditor.pid, other);
            } else {
                rig.scheduler.post([&rig] { rig.workspace.front = RunningApp{777, "x", "X", 1}; });
            }
        };
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("likely_failed"));
        QCOMPARE(out.reason, QStringLiteral("focus-moved"));
        QCOMPARE(rig.keys.typed(), stillTyped < 0 ? text : text.left(stillTyped));
        QCOMPARE(out.missing, missingFrom < 0 ? text : text.mid(missingFrom));
    }

    void oneReadNamingTheViewInsideTheFieldIsNoMove_data() {
        QTest::addColumn<int>("atArrival");
        QTest::newRow("while typing") << 10;
        QTest::newRow("among the checks after typing") << 40;
    }

    // A widget and the view it passes its focus to both say they have it: a walk of the tree
    // can name the view once. Only a read made again that still names another element is a
    // move of the focus.
    void oneReadNamingTheViewInsideTheFieldIsNoMove() {
        QFETCH(int, atArrival);
        Rig rig;
        QString text;
        for (int i = 0; i < 40; ++i) text += QChar(0x4e00 + i);
        bool named = false;
        rig.ax.setTextSource([&rig, &named, atArrival](qint64) {
            const QString t = rig.keys.typed();
            if (!named && t.size() >= atArrival) {
                named = true;
                TextSnapshot view;
                view.element = QStringLiteral("the editor's view");
                return view;
            }
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        const Outcome out = rig.insert(text);
        QVERIFY(named);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.typed(), text);
    }

    // An application in front that offers no text still counts: typing stops when another
    // takes the front.
    void anUnreadableTargetLeavingTheFrontStopsTyping() {
        Rig rig;
        rig.ax.setTextSource({});
        QString text;
        for (int i = 0; i < 40; ++i) text += QChar(0x4e00 + i);
        rig.keys.onArrival = [&rig](int arrived) {
            if (arrived == 3) {
                rig.scheduler.post([&rig] { rig.workspace.front = RunningApp{777, "x", "X", 1}; });
            }
        };
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("likely_failed"));
        QCOMPARE(out.reason, QStringLiteral("focus-moved"));
        QCOMPARE(rig.keys.typed(), text.left(7));
        // Never seen in the field: all of it is offered.
        QCOMPARE(out.missing, text);
    }

    void aBeginningThatArrivedIsPartial_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("garble");  // what happens to the taps after the first 7
        QTest::addColumn<QString>("missing");
        QString cjk;
        for (int i = 0; i < 20; ++i) cjk += QChar(0x4e00 + i);
        // The first batch is the seven characters the first of three groups of spare keys
        // carries; typing stops at the batch after it, which does not arrive as typed.
        QTest::newRow("a later batch arrives in reverse order")
            << "" << cjk << "reversed" << cjk.mid(7);
        QTest::newRow("a later batch loses a character") << "前文" << cjk << "lost" << cjk.mid(7);
        // The space in front is typed first: the offer holds the text as dictated.
        const QString latin = "a" + cjk;
        QTest::newRow("after a word, the space in front counts")
            << "hello" << latin << "reversed" << latin.mid(6);
    }

    // Typing stops at the first batch the field does not show as typed; the batches before it
    // stand at the caret, and the offer to paste holds the rest of the text.
    void aBeginningThatArrivedIsPartial() {
        QFETCH(QString, before);
        QFETCH(QString, text);
        QFETCH(QString, garble);
        QFETCH(QString, missing);
        Rig rig;
        rig.keys.setTyped(before);
        const qsizetype inOrder = before.size() + 7;
        rig.ax.setTextSource([&rig, inOrder, garble](qint64) {
            QString t = rig.keys.typed();
            QString rest = t.mid(inOrder);
            if (garble == "reversed") {
                std::reverse(rest.begin(), rest.end());
            } else {
                rest = rest.mid(1);
            }
            t = t.left(inOrder) + rest;
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("likely_failed"));
        QCOMPARE(out.reason, QStringLiteral("partial"));
        QCOMPARE(out.missing, missing);
    }

    // The field puts the parts of an emoji joined by ZWJ in another order, as a word processor
    // does, and keeps at most three characters after it: the offer holds what follows them,
    // never the emoji or anything else the field shows.
    void aCharacterHeldInAnotherOrderIsNotOffered() {
        Rig rig;
        const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const QString reordered = QString::fromUcs4(U"\U0001F469\u200D\U0001F468\u200D\U0001F467");
        QString text;
        for (int i = 0; i < 10; ++i) text += QChar(0x4e00 + i);
        const qsizetype kept = text.size() + family.size() + 3;
        text += family;
        for (int i = 0; i < 10; ++i) text += QChar(0x4f00 + i);
        rig.ax.setTextSource([&rig, family, reordered, kept](qint64) {
            const QString t = rig.keys.typed().replace(family, reordered).left(kept);
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("likely_failed"));
        QCOMPARE(out.reason, QStringLiteral("partial"));
        // Whatever the field holds of it, past the emoji.
        const qsizetype held = std::min(rig.keys.typed().size(), kept);
        QVERIFY(held > 10 + family.size());
        QCOMPARE(out.missing, text.mid(held));
    }

    // The field takes an emoji family joined by ZWJ, and stores its joiners behind its people,
    // as a word processor's body does: it holds the character all the same, so it is taking
    // the keys, and gets the rest of the text.
    void aFieldThatReordersASequenceGetsTheRest() {
        Rig rig;
        const QString text = QString::fromUcs4(
            U"Family 👨‍👩‍👧 at home, 👍🏽 and "
            U"🇯🇵 done.");
        // Joiners go behind the emoji they sat between, in every run of them.
        const auto stored = [](const QString& typed) {
            QList<uint> out;
            QList<uint> joiners;
            for (const uint cp : typed.toUcs4()) {
                if (cp == 0x200D && !out.isEmpty() && out.back() >= 0x1F000) {
                    joiners << cp;
                    continue;
                }
                if (cp < 0x1F000) out << joiners;
                if (cp < 0x1F000) joiners.clear();
                out << cp;
            }
            out << joiners;
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()),
                                     out.size());
        };
        QVERIFY(stored(text) != text);
        rig.ax.setTextSource([&rig, stored](qint64) {
            const QString t = stored(rig.keys.typed());
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        const Outcome out = rig.insert(text);
        QCOMPARE(rig.keys.typed(), text);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(out.missing, QString());
    }

    // A busy field shows the batch typing stopped after only once the checks are done: the
    // verdict waits for it and offers the rest, not the whole text a paste would double.
    void aBeginningShownAfterTheChecksIsPartial() {
        Rig rig;
        const Date readAt = rig.scheduler.now() + 4;
        rig.readKeysFrom(readAt);
        QString cjk;
        for (int i = 0; i < 20; ++i) cjk += QChar(0x4e00 + i);
        const Outcome out = rig.insert(cjk);
        QCOMPARE(rig.keys.typed(), cjk.left(7));
        QCOMPARE(out.method, QStringLiteral("likely_failed"));
        QCOMPARE(out.reason, QStringLiteral("partial"));
        QCOMPARE(out.missing, cjk.mid(7));
    }

    void consecutiveDictationsAreSpacedAsTheirScriptsAre_data() {
        QTest::addColumn<QStringList>("dictations");
        QTest::addColumn<QString>("field");
        QTest::newRow("English") << QStringList{"go forward ten meters", "she was not",
                                                "until then.", "Then 10"}
                                 << "go forward ten meters she was not until then. Then 10";
        QTest::newRow("Chinese") << QStringList{"你好。", "我们走吧", "好"} << "你好。我们走吧好";
        QTest::newRow("between Chinese and English")
            << QStringList{"你好", "world", "再见"} << "你好world再见";
        QTest::newRow("after a space or a line break")
            << QStringList{"one ", "two\n", "three"} << "one two\nthree";
    }

    // Each dictation is typed at the caret where the last one ended; the verdict counts the
    // space typed in front.
    void consecutiveDictationsAreSpacedAsTheirScriptsAre() {
        QFETCH(QStringList, dictations);
        QFETCH(QString, field);
        Rig rig;
        for (const QString& text : dictations) {
            const Outcome out = rig.insert(text);
            QCOMPARE(out.method, QStringLiteral("verified_success"));
        }
        QCOMPARE(rig.keys.typed(), field);
    }
};

QTEST_GUILESS_MAIN(TestTextInjectorArrival)
#include "TestTextInjectorArrival.moc"
