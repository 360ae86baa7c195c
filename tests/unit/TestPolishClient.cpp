/*
 * Tests how PolishClient turns dictated text into a request and a model's answer into a checked
 * result. The network cases go through run(), which talks to the queued answers of a CloudFixture
 * server; the others hand prepared text straight to interpret(), unwrap() or stripLexiconLeak().
 * candidate(), result() and answer() build inputs that fit together, so a row can break one rule
 * at a time. Failures come back as values of several kinds, and several cases compare the kind as
 * well as the message.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "CloudFixture.h"
#include "harness/LogCapture.h"
#include "stt/CloudSttError.h"
#include "stt/PolishClient.h"
#include "support/Brand.h"

using namespace orvel;
using namespace orvel::test;
using namespace std::chrono_literals;
using Polished = tl::expected<PolishClient::Result, PolishFailure>;

namespace {

// Both names carry the index, so candidate(12) pairs heard12 with Canon12 and a row can name a
// pair that no candidate holds, such as heard1 with Canon2.
PolishCandidate candidate(int i) {
    return {QStringLiteral("heard%1").arg(i), QStringLiteral("Canon%1").arg(i),
            QStringLiteral("approved_alias"), 1.0};
}

// An answer of the backend carrying `content` as the first choice's message.
QByteArray answer(const QString& content) {
    // The content goes in as a string even when it is JSON, so a reader parses twice: first this
    // envelope, then the text inside it.
    const QJsonObject message{{"content", content}};
    const QJsonObject choice{{"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson();
}

// `aliases` is pasted in as raw JSON and nothing is checked here, so callers can build answers
// that decode but break a rule, such as -1 fillers.
QString result(const QString& text, const QString& aliases = "[]", int fillers = 0,
               bool reordered = false, bool answered = false) {
    // QJsonDocument takes only an array or object at the top, so the text is wrapped in an array
    // to get it escaped and the brackets are cut off again: ["T"] becomes "T", quotes included.
    // One arg() call fills all places together, so a %2 inside the text would stay as it is.
    return QStringLiteral(
               R"({"text":%1,"applied_aliases":%2,"removed_fillers":%3,"reordered":%4,"answered":%5})")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
                 .mid(1)
                 .chopped(1),
             aliases, QString::number(fillers), reordered ? "true" : "false",
             answered ? "true" : "false");
}

QString messageOf(const PolishFailure& failure) {
    return describe(failure);
}

// Blocks until the coroutine has finished, while the event loop keeps serving the network.
// Services without a scheduler mean that the caller passed none, so the fixture's own step in. The
// two spaces in the original text show later that it is sent unchanged.
Polished run(CloudFixture& f, const QString& raw, QList<PolishCandidate> candidates,
             OutputMode mode, CloudServices services = {}) {
    if (!services.scheduler) services = f.services();
    return QCoro::waitFor(PolishClient::run(services, raw, QStringLiteral("original  text"),
                                            std::move(candidates), mode));
}

// kMismatch is for content that decodes but breaks a rule of the mode or the candidates,
// kUnstructured for content without the expected keys or types.
const QString kMismatch = QStringLiteral("Grok 整理结构不符合本次模式");
const QString kUnstructured = QStringLiteral("Grok 整理没有按结构返回");

}  // namespace

// Test data columns can hold only types known to Qt's meta-type system; the declaration has to
// stand outside every namespace and before the first use in a column.
Q_DECLARE_METATYPE(OutputMode)

class TestPolishClient : public QObject {
    Q_OBJECT

  private slots:
    void emptyTextOrRawModeSendsNothing_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<OutputMode>("mode");
        QTest::addColumn<QString>("text");
        // Blank text comes back exactly as given, while raw mode trims its text.
        QTest::newRow("only spaces") << "  \n " << OutputMode::organize << "  \n ";
        QTest::newRow("raw mode trims") << "  你好 \n" << OutputMode::raw << "你好";
    }

    void emptyTextOrRawModeSendsNothing() {
        QFETCH(QString, raw);
        QFETCH(OutputMode, mode);
        QFETCH(QString, text);
        CloudFixture f(std::nullopt);  // not even a credential is needed
        const Polished out = run(f, raw, {candidate(1)}, mode);
        QVERIFY(out.has_value());
        QCOMPARE(*out, (PolishClient::Result{text, {}, 0, false, false, "polish-v2.2"}));
        // That nothing was sent shows only by waiting a while for a request that must not come.
        QVERIFY(!f.server.waitForRequests(1, 100));
    }

    // Thirteen candidates: the first twelve are sent, and an alias naming the thirteenth is
    // refused like any other that was not sent.
    void requestCarriesTwelveCandidates() {
        CloudFixture f;
        // With a session stored, the check below that no X-Orvel-Session header is sent has
        // something to catch: the request must rely on the bearer credential alone.
        f.storeSession("sess-1");
        QList<PolishCandidate> candidates;
        for (int i = 1; i <= 13; ++i) candidates << candidate(i);
        f.server.enqueue({200, answer(result("好了", R"([{"from":"heard12","to":"Canon12"}])"))});
        f.server.enqueue({200, answer(result("好了", R"([{"from":"heard13","to":"Canon13"}])"))});

        const Polished first = run(f, "  好了  ", candidates, OutputMode::organize);
        QVERIFY(first.has_value());
        QCOMPARE(first->text, QStringLiteral("好了"));

        // value(0) gives an empty request when none arrived, so a missing one fails the path
        // comparison instead of reading past the list.
        const auto request = f.server.requests().value(0);
        QCOMPARE(request.path, QByteArray("/api/polish"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer cred-0123"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("X-Orvel-Version"), Brand::version().toUtf8());
        QVERIFY(!request.hasHeader("X-Orvel-Session"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QJsonArray sent;
        // The expectation uses the candidates' own toJson(), so this pins how many are sent and in
        // which order, not how one is encoded.
        for (int i = 1; i <= 12; ++i) sent.append(*candidate(i).toJson());
        // The text is sent trimmed and the original text is not. Whole objects are compared, so an
        // additional key would fail too.
        QCOMPARE(body, (QJsonObject{{"text", "好了"},
                                    {"original_text", "original  text"},
                                    {"candidates", sent},
                                    {"mode", "organize"},
                                    {"contract_version", 2}}));

        const Polished second = run(f, "好了", candidates, OutputMode::organize);
        QVERIFY(!second.has_value());
        QCOMPARE(messageOf(second.error()), kMismatch);
    }

    // The rows pin what a mode permits: clean allows neither reordering nor answering, organize
    // allows reordering only, and answer insists on the answered flag. Wrong content is split by
    // cause, broken rule or broken structure, through the two messages above.
    void answerIsCheckedAgainstModeAndCandidates_data() {
        QTest::addColumn<OutputMode>("mode");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("sentCount");
        QTest::addColumn<QString>("text");   // expected text, or empty
        QTest::addColumn<QString>("error");  // expected error, or empty
        const auto clean = OutputMode::clean;
        const auto organize = OutputMode::organize;
        const auto answerMode = OutputMode::answer;
        const QString one = R"([{"from":"heard1","to":"Canon1"}])";
        QTest::newRow("clean plain") << clean << result("T", one, 2) << 2 << "T"
                                     << "";
        QTest::newRow("clean reordered")
            << clean << result("T", "[]", 0, true) << 2 << "" << kMismatch;
        QTest::newRow("clean answered")
            << clean << result("T", "[]", 0, false, true) << 2 << "" << kMismatch;
        QTest::newRow("organize reordered") << organize << result("T", "[]", 0, true) << 2 << "T"
                                            << "";
        QTest::newRow("organize answered")
            << organize << result("T", "[]", 0, false, true) << 2 << "" << kMismatch;
        QTest::newRow("answer answered")
            << answerMode << result("A", "[]", 0, true, true) << 2 << "A"
            << "";
        QTest::newRow("answer not answered") << answerMode << result("A") << 2 << "" << kMismatch;
        // -1 is a whole number and decodes, so it fails as a broken rule; 1.5 further down does
        // not decode and fails as broken structure.
        QTest::newRow("negative fillers") << clean << result("T", "[]", -1) << 2 << "" << kMismatch;
        // Repeating a pair is allowed as long as the list is no longer than the candidates sent:
        // two entries for two candidates pass here, three for two fail in the next row.
        QTest::newRow("alias repeated") << clean << result("T", R"([{"from":"heard1","to":"Canon1"},
                                                           {"from":"heard1","to":"Canon1"}])")
                                        << 2 << "T"
                                        << "";
        QTest::newRow("more aliases than sent")
            << clean
            << result("T", R"([{"from":"heard1","to":"Canon1"},{"from":"heard1","to":"Canon1"},
                               {"from":"heard2","to":"Canon2"}])")
            << 2 << "" << kMismatch;
        // Both names were sent, but by different candidates; `from` and `to` have to match within
        // one.
        QTest::newRow("pair from two candidates")
            << clean << result("T", R"([{"from":"heard1","to":"Canon2"}])") << 2 << "" << kMismatch;
        QTest::newRow("alias without candidates")
            << clean << result("T", one) << 0 << "" << kMismatch;
        QTest::newRow("missing key")
            << clean << R"({"text":"T","applied_aliases":[],"removed_fillers":0,"answered":false})"
            << 2 << "" << kUnstructured;
        QTest::newRow("fillers not whole")
            << clean
            << R"({"text":"T","applied_aliases":[],"removed_fillers":1.5,"reordered":false,"answered":false})"
            << 2 << "" << kUnstructured;
        QTest::newRow("flag as text")
            << clean
            << R"({"text":"T","applied_aliases":[],"removed_fillers":0,"reordered":"no","answered":false})"
            << 2 << "" << kUnstructured;
        QTest::newRow("prompt version not text")
            << clean
            << R"({"text":"T","applied_aliases":[],"removed_fillers":0,"reordered":false,"answered":false,"prompt_version":3})"
            << 2 << "" << kUnstructured;
        QTest::newRow("prose") << clean << "Sure! Here it is." << 2 << "" << kUnstructured;
        QTest::newRow("answer with empty text") << answerMode << result("", "[]", 0, false, true)
                                                << 2 << "" << QStringLiteral("Grok 没有返回答案");
        // Blank text in clean mode falls back to the raw text given to interpret(). Answer mode
        // has no such fallback, because the raw text is the question and not an answer.
        QTest::newRow("clean with empty text") << clean << result("  ") << 2 << "原稿"
                                               << "";
        // Stripping the echoed hint line leaves nothing, so this ends like an empty answer.
        QTest::newRow("answer of echoed hints only")
            << answerMode << result("词库（专有名词按此拼写）：Orvel", "[]", 0, false, true) << 2
            << "" << QStringLiteral("Grok 没有返回答案");
    }

    void answerIsCheckedAgainstModeAndCandidates() {
        QFETCH(OutputMode, mode);
        QFETCH(QString, content);
        QFETCH(int, sentCount);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QList<PolishCandidate> sent;
        for (int i = 1; i <= sentCount; ++i) sent << candidate(i);
        const Polished out = PolishClient::interpret(answer(content), "原稿", sent, mode);
        if (error.isEmpty()) {
            if (!out.has_value()) QFAIL(qPrintable(messageOf(out.error())));
            QCOMPARE(out->text, text);
            QCOMPARE(out->promptVersion, std::optional<QString>("polish-v2.2"));
        } else {
            QVERIFY(!out.has_value());
            // Comparing the whole failure also pins its kind, which a comparison of messages would
            // miss.
            QCOMPARE(out.error(), PolishFailure(OrvelError::stt(error)));
        }
    }

    void promptVersionOfTheBackendIsReplaced() {
        // Unknown keys are ignored, and even a well-formed version from the server gives way to
        // the client's own.
        const QString content =
            R"({"text":"T","applied_aliases":[],"removed_fillers":0,"reordered":false,"answered":false,"prompt_version":"server-9","extra":1})";
        const Polished out = PolishClient::interpret(answer(content), "x", {}, OutputMode::clean);
        QVERIFY(out.has_value());
        QCOMPARE(out->promptVersion, std::optional<QString>("polish-v2.2"));
    }

    // Each body is valid JSON in which the way to choices[0].message.content breaks at a different
    // step; all end in one message.
    void answerWithoutContent_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no choices") << QByteArray(R"({"id":"x"})");
        QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})");
        QTest::newRow("choice not object") << QByteArray(R"({"choices":[1]})");
        QTest::newRow("message not object") << QByteArray(R"({"choices":[{"message":"hi"}]})");
        QTest::newRow("content not text")
            << QByteArray(R"({"choices":[{"message":{"content":{"text":"T"}}}]})");
        QTest::newRow("array") << QByteArray(R"([{"choices":[]}])");
    }

    void answerWithoutContent() {
        QFETCH(QByteArray, body);
        const Polished out = PolishClient::interpret(body, "x", {}, OutputMode::clean);
        QCOMPARE(out.error(), PolishFailure(OrvelError::stt("Grok 整理返回无法解析")));
    }

    void bodyThatIsNotJsonKeepsTheReadersError() {
        const Polished out = PolishClient::interpret("<html>", "x", {}, OutputMode::clean);
        QVERIFY(!out.has_value());
        // A parse error is passed on as its own kind of failure, not turned into the message used
        // for unusable but valid JSON.
        QVERIFY(std::holds_alternative<QJsonParseError::ParseError>(out.error()));
    }

    void fencesAreUnwrapped_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("unwrapped");
        QTest::newRow("json fence") << "```json\n{\"a\":1}\n```"
                                    << "{\"a\":1}";
        QTest::newRow("bare fence, padded") << "  \n```\n{\"a\":1}```  "
                                            << "{\"a\":1}";
        QTest::newRow("no line break") << "```JSON{\"a\":1}```"
                                       << "{\"a\":1}";
        QTest::newRow("unclosed") << "```json\n{\"a\":1}\n"
                                  << "{\"a\":1}";
        QTest::newRow("no fence") << "  {\"a\":1}\n"
                                  << "{\"a\":1}";
        // Only a fence at the very start, after trimming, is unwrapped; a later one belongs to the
        // text.
        QTest::newRow("fence later") << "x ```json\n{}```"
                                     << "x ```json\n{}```";
    }

    void fencesAreUnwrapped() {
        QFETCH(QString, content);
        QFETCH(QString, unwrapped);
        QCOMPARE(PolishClient::unwrap(content), unwrapped);
    }

    void fencedAnswerDecodesLikeTheBareOne() {
        const QString bare = result("整理好了", "[]", 1, true);
        const Polished fenced = PolishClient::interpret(answer("```json\n" + bare + "\n```"), "x",
                                                        {}, OutputMode::organize);
        const Polished plain = PolishClient::interpret(answer(bare), "x", {}, OutputMode::organize);
        QVERIFY(fenced.has_value());
        QCOMPARE(*fenced, *plain);
        QCOMPARE(fenced->removedFillers, 1);
    }

    void echoedHintsAreStripped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("header line") << "词库（专有名词按此拼写）：Orvel, Grok\n明天开会"
                                     << "明天开会";
        QTest::newRow("indented header") << "第一行\n \t拼写校对用（禁止出现在输出里）：a\n第二行"
                                         << "第一行\n第二行";
        // The block goes as a whole: header, list entries and closing instruction. In the next row
        // neither list nor closing line follows, and only the header line may go.
        QTest::newRow("whole candidate block")
            << "开头\n当前这句话命中的用户私有纠错：\n- 奥维尔 → Orvel\n- 格罗克 → Grok\n"
               "只有原稿语境确实对应时才采用；不要把未出现的候选词添加到正文。\n结尾"
            << "开头\n结尾";
        QTest::newRow("block header alone") << "当前这句话命中的用户私有纠错：x\n正文"
                                            << "正文";
        QTest::newRow("nothing echoed") << " 正文 \n第二行"
                                        << "正文 \n第二行";
        // Hint headers count only at the start of a line, after blanks, so speech that mentions
        // one is kept.
        QTest::newRow("header mid-line kept") << "他说词库（专有名词按此拼写）很好"
                                              << "他说词库（专有名词按此拼写）很好";
    }

    void echoedHintsAreStripped() {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        LogCapture log;
        QCOMPARE(PolishClient::stripLexiconLeak(text), stripped);
        // The log line is expected whenever the text changed, which includes the row where only
        // outer blanks were trimmed.
        QCOMPARE(log.contains("[语] polish stripped lexicon leak"), stripped != text);
    }

    void refusedAnswerShowsTheStartOfItsBody_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The limit of 180 counts characters, not bytes: the message keeps 100 of 错 and 80 of x.
        // As each 错 takes three bytes in UTF-8, a cut at 180 bytes would keep only 60 characters.
        const QString long300 = QString(100, u'错') + QString(200, u'x');
        QTest::newRow("300 characters")
            << 500 << long300.toUtf8() << "Grok 整理失败 500：" + long300.left(180);
        QTest::newRow("short") << 429 << QByteArray("too many") << "Grok 整理失败 429：too many";
        QTest::newRow("not UTF-8") << 502 << QByteArray("\xff\xfe") << "Grok 整理失败 502：";
    }

    void refusedAnswerShowsTheStartOfItsBody() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        CloudFixture f;
        f.server.enqueue({status, body, "text/plain"});
        const Polished out = run(f, "文字", {}, OutputMode::clean);
        QVERIFY(!out.has_value());
        QCOMPARE(out.error(), PolishFailure(OrvelError::stt(message)));
    }

    void missingCredentialSendsNothing() {
        CloudFixture f(std::nullopt);
        const Polished out = run(f, "文字", {}, OutputMode::clean);
        QVERIFY(!out.has_value());
        QCOMPARE(out.error(), PolishFailure(OrvelError::config(missingCredentialMessage())));
        QVERIFY(!f.server.waitForRequests(1, 200));
    }

    void secureInputSendsNothing() {
        CloudFixture f;
        f.secureInput.setEnabled(true);
        const Polished out = run(f, "文字", {}, OutputMode::clean);
        QCOMPARE(out.error(), PolishFailure(BlockedBySecureInput{}));
        QVERIFY(!f.server.waitForRequests(1, 200));
    }

    // The request's own timeout reads as a timeout, which the session records as such.
    void stalledServerTimesOut() {
        CloudFixture f;
        f.server.enqueue({.stall = true});
        // The server holds its answer back, so only the 300 ms limit carried by these services can
        // end the call.
        const Polished out = run(f, "文字", {}, OutputMode::clean, f.services(300ms));
        QCOMPARE(out.error(), PolishFailure(UrlErrorCode::timedOut));
    }
};

QTEST_GUILESS_MAIN(TestPolishClient)
#include "TestPolishClient.moc"
