// The keyterm rule of POST api/stt, row by row from data/keyterms.tsv, a plain table the
// application's own policy can be run against too: each term accepted or refused, and its
// length in extended grapheme clusters.

#include <QFile>
#include <QtTest>
#include <optional>
#include <string>

#include "Utf8.h"
#include "routes/SpeechUpload.h"

using namespace orvel::server;

namespace {

// The term's bytes from the table's escapes; nullopt for an unknown escape.
std::optional<std::string> unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A backslash that ends the text has no kind letter after it, so the whole term fails.
        // Otherwise the increment has moved i onto that letter.
        if (++i == text.size()) return std::nullopt;
        const char kind = text[i];
        // Reads a fixed number of hex digits after the kind letter and leaves i on the last of
        // them, so the loop's own increment steps past. In \x41 the letter is at 1, the digits at
        // 2 and 3, and i ends at 3.
        const auto hex = [&](std::size_t digits) -> std::optional<unsigned long> {
            const std::string part = text.substr(i + 1, digits);
            // substr shortens its result near the end of the text, so a cut-off escape such as \x4
            // shows up as a part that is too short.
            if (part.size() != digits) return std::nullopt;
            i += digits;
            return std::stoul(part, nullptr, 16);
        };
        if (kind == '\\') {
            out.push_back('\\');
        } else if (kind == 't') {
            out.push_back('\t');
        } else if (kind == 'r') {
            out.push_back('\r');
        } else if (kind == 'n') {
            out.push_back('\n');
        } else if (kind == 'x') {
            const auto value = hex(2);
            if (!value) return std::nullopt;
            out.push_back(static_cast<char>(*value));
        } else if (kind == 'u' || kind == 'U') {
            const auto value = hex(kind == 'u' ? 4 : 8);
            if (!value) return std::nullopt;
            appendUtf8(out, static_cast<char32_t>(*value));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// Qt Test runs table() once for each row that table_data() adds, pairing the two by the _data
// suffix.
class TestKeyterms : public QObject {
    Q_OBJECT

  private slots:
    void table_data() {
        QTest::addColumn<QByteArray>("term");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("graphemes");  // -1: not valid UTF-8

        QFile file(QStringLiteral(ORVEL_KEYTERM_TABLE));
        QVERIFY2(file.open(QIODevice::ReadOnly), ORVEL_KEYTERM_TABLE);
        bool header = true;
        int rows = 0;
        while (!file.atEnd()) {
            QByteArray line = file.readLine();
            // readLine keeps the newline, and the last line of the file may have none.
            if (line.endsWith('\n')) line.chop(1);
            if (line.isEmpty() || line.startsWith('#')) continue;
            if (header) {
                // The first line that is neither blank nor a # comment must be this exact header,
                // so reordered columns fail here rather than being misread.
                QCOMPARE(line, QByteArray("term\texpect\tgraphemes\tnote"));
                header = false;
                continue;
            }
            const auto fields = line.split('\t');
            // Splitting is on raw tabs, so a tab inside a term has to be written as \t or the
            // count is off.
            QCOMPARE(fields.size(), 4);
            const auto term = unescape(fields[0].toStdString());
            QVERIFY2(term, line.constData());
            QVERIFY(fields[1] == "accept" || fields[1] == "refuse");
            const int graphemes = fields[2] == "-" ? -1 : fields[2].toInt();
            // The note column names the row in the test output.
            QTest::newRow(fields[3].constData())
                << QByteArray::fromStdString(*term) << (fields[1] == "accept") << graphemes;
            ++rows;
        }
        // Guards against a cut-down table passing with hardly any cases.
        QVERIFY(rows >= 30);
    }

    void table() {
        QFETCH(QByteArray, term);
        QFETCH(bool, accepted);
        QFETCH(int, graphemes);
        const std::string text = term.toStdString();
        const auto problem = SpeechUpload::keytermProblem(text);
        // keytermProblem returns a reason only for a refused term, so having one and being
        // accepted must differ.
        QVERIFY2(problem.has_value() != accepted, problem ? problem->c_str() : "accepted");
        // The length is checked for refused terms too, independently of the verdict above.
        const auto count = graphemeCount(text);
        if (graphemes < 0) {
            QCOMPARE(count, std::nullopt);
        } else {
            QCOMPARE(count, std::optional<std::size_t>(graphemes));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyterms)
#include "TestKeyterms.moc"
