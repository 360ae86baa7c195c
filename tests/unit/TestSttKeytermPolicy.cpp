/*
 * Checks which keyterms the application sends and in what form. Fixed rows pin how a list is
 * cleaned: control characters, trimming, duplicates, the limit of eight and the cut to 80
 * characters. A second test runs the readable rows of the backend's table through verification and
 * then uploadTerms, and compares the outcome with the backend's verdict and count. Characters are
 * graphemes, so an emoji made of several code points counts once.
 */
#include <QTest>

#include <QFile>

#include "stt/SttKeytermPolicy.h"
#include "support/Graphemes.h"

using namespace orvel;

namespace {

// The backend's keyterm table writes \\ \t \r \n \uXXXX \UXXXXXXXX and \xHH (a raw byte).
// Absent when the term holds raw bytes: the application only ever has text.
std::optional<QString> unescape(const QByteArray& field) {
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            // A run of plain UTF-8 up to the next escape is decoded whole.
            qsizetype end = i;
            while (end < field.size() && field[end] != '\\') ++end;
            // A backslash byte never occurs inside a multi-byte UTF-8 sequence, so cutting the run
            // there cannot split a character.
            out += QString::fromUtf8(field.mid(i, end - i));
            i = end - 1;
            continue;
        }
        const char kind = i + 1 < field.size() ? field[i + 1] : '\0';
        if (kind == '\\' || kind == 't' || kind == 'r' || kind == 'n') {
            out += kind == '\\' ? u'\\' : kind == 't' ? u'\t' : kind == 'r' ? u'\r' : u'\n';
            ++i;
        } else if (kind == 'u' || kind == 'U') {
            const int digits = kind == 'u' ? 4 : 8;
            bool ok = false;
            const char32_t cp = char32_t(field.mid(i + 2, digits).toUInt(&ok, 16));
            if (!ok) return std::nullopt;
            out += QString::fromUcs4(&cp, 1);
            // Lands on the last hex digit, and the loop then steps past it: with the backslash at
            // 0 and four digits at 2 to 5, i becomes 5.
            i += 1 + digits;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool hasControl(const QString& text) {
    for (const QChar c : text) {
        // Format characters such as the joiner U+200D are another category and pass. Control
        // characters all lie below U+0100, so looking at single UTF-16 units misses none.
        if (c.category() == QChar::Other_Control) return true;
    }
    return false;
}

}  // namespace

class TestSttKeytermPolicy : public QObject {
    Q_OBJECT

  private slots:
    void verification_data() {
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("trimmed, deduped ignoring case, blanks skipped")
            << QStringList{" Foo ", "foo", "", " \n", "Bar"} << QStringList{"Foo", "Bar"};

        // A run such as CR LF gives one space, not two. The last term becomes a lone space, is
        // trimmed to nothing and dropped, hence three results from four terms.
        QTest::newRow("control characters become one space, then trimmed")
            << QStringList{QStringLiteral("Orvel\r\nServer"), QStringLiteral("\tTab\u0085\u007f"),
                           QStringLiteral("a\u0001\u0002b"), QStringLiteral("\r\n")}
            << QStringList{"Orvel Server", "Tab", "a b"};
        QTest::newRow("format characters are not controls")
            << QStringList{QStringLiteral("👩\u200d💻"), QStringLiteral("\u200ba")}
            << QStringList{QStringLiteral("👩\u200d💻"), QStringLiteral("\u200ba")};

        QStringList twelve;
        for (int i = 0; i < 12; ++i) twelve.append(QStringLiteral("term%1").arg(i));
        QTest::newRow("at most eight") << twelve << twelve.mid(0, 8);

        QTest::newRow("cut to 80 characters")
            << QStringList{QString(100, 'a')} << QStringList{QString(80, 'a')};
        // One grapheme but four UTF-16 units: 79 + 1 makes exactly 80 characters, while a cut at
        // 80 units would split the emoji.
        const QString emoji = QStringLiteral("👍🏽");
        QTest::newRow("the cut keeps a whole emoji") << QStringList{QString(79, 'a') + emoji + "bc"}
                                                     << QStringList{QString(79, 'a') + emoji};
        // Both terms have 81 characters and differ only in the last, so neither is dropped and the
        // result holds two equal strings.
        QTest::newRow("duplicates are judged before the cut")
            << QStringList{QString(80, 'a') + "x", QString(80, 'a') + "y"}
            << QStringList{QString(80, 'a'), QString(80, 'a')};
    }

    void verification() {
        QFETCH(QStringList, terms);
        QFETCH(QStringList, expected);
        QCOMPARE(SttKeytermPolicy::verification(terms), expected);
    }

    // The backend's own keyterm table: the application counts characters as the backend does,
    // sends every term it accepts unchanged (but for control characters, which it never
    // sends), and cuts a longer one to what the backend accepts.
    void agreesWithTheBackendTable_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("graphemes");
        QFile file(QStringLiteral(ORVEL_KEYTERM_TABLE));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        bool header = true;
        int rows = 0;
        while (!file.atEnd()) {
            // Drops the newline; the table's last line needs one too, or it would lose its final
            // character.
            const QByteArray line = file.readLine().chopped(1);
            if (line.startsWith('#') || line.isEmpty()) continue;
            if (header) {
                header = false;
                continue;
            }
            // Tabs inside a term are escaped, so splitting on raw tabs yields term, verdict,
            // grapheme count and row name.
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 4);
            const std::optional<QString> term = unescape(fields[0]);
            if (!term) continue;  // raw bytes: not text the application could hold
            QTest::newRow(fields[3].constData())
                << *term << (fields[1] == "accept") << fields[2].toInt();
            ++rows;
        }
        // Keeps the test from passing on a table that is nearly empty or whose rows mostly fail to
        // decode.
        QVERIFY(rows >= 30);
    }

    void agreesWithTheBackendTable() {
        QFETCH(QString, term);
        QFETCH(bool, accepted);
        QFETCH(int, graphemes);
        QCOMPARE(Graphemes::count(term), qsizetype(graphemes));

        const QStringList sent =
            SttKeytermPolicy::uploadTerms(SttKeytermPolicy::verification({term}));
        QVERIFY(sent.size() <= 1);
        for (const QString& t : sent) {
            QVERIFY(Graphemes::count(t) <= SttKeytermPolicy::uploadCharacters);
            QVERIFY(!hasControl(t));
            QVERIFY(!t.trimmed().isEmpty());
        }
        const bool blank = term.trimmed().isEmpty();
        // A term that holds control characters and is not blank matches none of these branches:
        // the verdict is about the raw term, while the application sends an altered one. The
        // checks in the loop above still apply to it.
        if (accepted && !hasControl(term)) {
            QCOMPARE(sent, QStringList{term.trimmed()});
        } else if (!accepted && graphemes > SttKeytermPolicy::uploadCharacters &&
                   !hasControl(term)) {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(Graphemes::count(sent[0]), qsizetype(SttKeytermPolicy::uploadCharacters));
            QVERIFY(term.startsWith(sent[0]));
        } else if (blank) {
            QVERIFY(sent.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestSttKeytermPolicy)
#include "TestSttKeytermPolicy.moc"
