// The inbox file format: parsing, screening and the receipt text.

#include <QTest>

#include "learn/InboxDrop.h"

using namespace orvel;
using Row = InboxDrop::Row;
using Admit = InboxDrop::Admit;

// The data tables carry rows inside a QVariant, so both the row and its list must be known to the
// meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(InboxDrop::Row)
Q_DECLARE_METATYPE(QList<InboxDrop::Row>)

namespace {

// The default source equals the trimmed fallback that parse() is given below, so an expected row
// names a source only where the text itself has one.
Row row(QString wrong, QString right, QString source = QStringLiteral("notes"),
        QString context = {}, QString before = {}, QString after = {}) {
    return Row{wrong, right, source, context, before, after};
}

}  // namespace

namespace QTest {
// QCOMPARE calls this to print rows that differ. It takes ownership of the returned buffer and
// frees it with delete[], which is why the text is copied with qstrdup().
template <>
char* toString(const Row& r) {
    return qstrdup(QStringList{r.wrong, r.right, r.source, r.context, r.before, r.after}
                       .join(QStringLiteral(" | "))
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

// The tests follow a suggestion through the format: parse() turns text into rows, screen() judges
// each row, fromSuggestion() translates the alias store's own verdict, and receipt() writes the
// outcome as text.
class TestInboxDrop : public QObject {
    Q_OBJECT

  private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Row>>("rows");
        const QString a100(100, u'a');
        const QString b300(300, u'b');

        // CR LF and the Unicode line separator U+2028 both end a line, which gives three rows
        // here.
        QTest::newRow("tab columns, trimmed, every line break")
            << QStringLiteral(" teh \t the \r\nrecieve\treceive\u2028x\ty")
            << QList<Row>{row("teh", "the"), row("recieve", "receive"), row("x", "y")};
        QTest::newRow("one comma splits two columns")
            << QStringLiteral("orvl , Orvel") << QList<Row>{row("orvl", "Orvel")};
        // A comma separates columns only when it is the sole one. "a,b,c" stays whole as the left
        // side and its right side is empty.
        QTest::newRow("three comma fields are one column")
            << QStringLiteral("a,b,c") << QList<Row>{row("a,b,c", "")};
        // The English header matches in any case, a comment may be indented, and a line of only
        // tabs and spaces counts as blank.
        QTest::newRow("headers, comments and blank lines skipped")
            << QStringLiteral("WRONG\tRIGHT\n听成了\t应该是\n  # note\n\n\t \nfoo\tbar")
            << QList<Row>{row("foo", "bar")};
        QTest::newRow("wrong later in a line is data")
            << QStringLiteral("x\twrong") << QList<Row>{row("x", "wrong")};
        QTest::newRow("all six columns, the seventh ignored")
            << QStringLiteral("w\tr\tsrc\tctx\tbefore\tafter\textra")
            << QList<Row>{row("w", "r", "src", "ctx", "before", "after")};
        QTest::newRow("empty source takes the fallback")
            << QStringLiteral("w\tr\t\tctx") << QList<Row>{row("w", "r", "notes", "ctx")};
        // The left side is cut from 100 to 80 characters, the sentence before from 300 to 240.
        QTest::newRow("cut to 80 and 240 characters")
            << (a100 + "\tr\ts\tc\t" + b300)
            << QList<Row>{row(a100.left(80), "r", "s", "c", b300.left(240))};
        // The limit counts characters as a reader sees them: 79 letters and one emoji make 80. The
        // emoji with its skin tone takes four UTF-16 units, so a cut at 80 units would split it.
        QTest::newRow("a cut keeps whole characters")
            << (QString(79, u'x') + QStringLiteral("👍🏽\tr"))
            << QList<Row>{row(QString(79, u'x') + QStringLiteral("👍🏽"), "r")};
        QTest::newRow("nothing") << QString() << QList<Row>{};
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QList<Row>, rows);
        // The fallback source is trimmed as well.
        QCOMPARE(InboxDrop::parse(text, QStringLiteral(" notes ")), rows);
    }

    // Empty parts are dropped together with their separator or arrow, so no text starts or ends
    // with a dangling one.
    void originAndExample() {
        QCOMPARE(row("w", "r", "src", "ctx").origin(), QStringLiteral("src · ctx"));
        QCOMPARE(row("w", "r", "", "ctx").origin(), QStringLiteral("ctx"));
        QCOMPARE(row("w", "r", "", "").origin(), QString());
        QCOMPARE(row("w", "r", "", "", "b", "a").example(), QStringLiteral("原句：b → 改后：a"));
        QCOMPARE(row("w", "r", "", "", "b").example(), QStringLiteral("原句：b"));
        QCOMPARE(row("w", "r", "", "", "", "a").example(), QStringLiteral("改后：a"));
        QCOMPARE(row("w", "r").example(), QString());
    }

    void screen_data() {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<Admit>("admit");
        QTest::newRow("eligible") << "recieve"
                                  << "receive" << Admit::pending;
        QTest::newRow("no right side") << "recieve"
                                       << "  " << Admit::notAlias;
        // A slash splits only with spaces around it: "bar / baz" is refused, while "and/or" below
        // passes.
        QTest::newRow("spaced slash") << "foo"
                                      << "bar / baz" << Admit::refusedSplit;
        QTest::newRow("enumeration comma") << "foo"
                                           << "苹果、香蕉" << Admit::refusedSplit;
        QTest::newRow("bare slash screened further") << "andor"
                                                     << "and/or" << Admit::pending;
        // Only parts with text count, so a trailing separator leaves one part and the row stays
        // eligible.
        QTest::newRow("one part around a separator") << "recieve"
                                                     << "receive / " << Admit::pending;
        // The left side is trimmed and its case ignored before the lookup: " Orvel " matches the
        // known term "orvel".
        QTest::newRow("known term, any case") << " Orvel "
                                              << "Orbit" << Admit::refusedKnown;
        QTest::newRow("too short") << "ab"
                                   << "cd" << Admit::refusedShort;
        // A pair that differs only in case shares the verdict of the too short ones.
        QTest::newRow("equal ignoring case") << "Receive"
                                             << "receive" << Admit::refusedShort;
    }
    void screen() {
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(Admit, admit);
        QCOMPARE(InboxDrop::screen(row(wrong, right), {QStringLiteral("orvel")}), admit);
    }

    void verdictsAndReceipt() {
        // This list and the texts below are matched by position, so a new verdict must go into
        // both at the same place.
        const QList<Admit> all = {Admit::pending,      Admit::kept,         Admit::refusedApproved,
                                  Admit::refusedKnown, Admit::refusedShort, Admit::refusedSplit,
                                  Admit::notAlias};
        const QStringList texts = {"待批准", "已经启用",       "已启用的别名没改", "左边是自家词",
                                   "太短",   "右边不止一个词", "不是别名"};
        // The texts are checked both ways, as fromRaw() has to find the verdict again from what
        // rawValue() wrote.
        for (int i = 0; i < all.size(); ++i) {
            QCOMPARE(rawValue(all[i]), texts[i]);
            QCOMPARE(fromRaw<Admit>(texts[i]), all[i]);
        }
        QCOMPARE(fromRaw<Admit>(QStringLiteral("好")), std::nullopt);

        // These verdicts come from the alias store; refusedShort can come from screen() too.
        QCOMPARE(InboxDrop::fromSuggestion(AliasStore::Suggestion::pending), Admit::pending);
        QCOMPARE(InboxDrop::fromSuggestion(AliasStore::Suggestion::kept), Admit::kept);
        QCOMPARE(InboxDrop::fromSuggestion(AliasStore::Suggestion::refusedApproved),
                 Admit::refusedApproved);
        QCOMPARE(InboxDrop::fromSuggestion(AliasStore::Suggestion::refusedShort),
                 Admit::refusedShort);

        // Empty cells keep their tabs, so a row without an alias still has three columns.
        QCOMPARE(InboxDrop::receipt({{"teh", "the", "待批准"}, {"", "", "不是别名"}}),
                 QStringLiteral("听成了\t应该是\t结果\nteh\tthe\t待批准\n\t\t不是别名\n"));
        // Without rows the receipt is the header line alone, not an empty text.
        QCOMPARE(InboxDrop::receipt({}), QStringLiteral("听成了\t应该是\t结果\n"));
    }
};

QTEST_GUILESS_MAIN(TestInboxDrop)
#include "TestInboxDrop.moc"
