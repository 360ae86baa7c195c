// The dictionary sync's exchange against a recording loopback server, and the merge of its
// answer into real dictionary and alias stores.

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "harness/RecordingHttpServer.h"
#include "learn/AliasStore.h"
#include "learn/LexiconStore.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "sync/LexiconSyncClient.h"

using namespace orvel;
using namespace orvel::test;
using Pushed = tl::expected<LexiconSyncClient::Payload, RequestFailure>;

namespace {

// Mixes letters, digits and the punctuation marks - . _ and ~, so a push that escaped or
// re-encoded the session would fail the header comparison below.
const QString kSession = QStringLiteral("sess-Az09._~");

// An approved, unprotected English term. The stamp comes before the optional score, and both are
// doubles, so swapped arguments still compile. The default 2.5 is exact in binary and can be
// compared and printed without rounding.
LexiconTermRecord term(const QString& text, double updatedAt, double score = 2.5) {
    return {.term = text,
            .script = QStringLiteral("en"),
            .source = QStringLiteral("manual"),
            .approved = true,
            .isProtected = false,
            .score = score,
            .updatedAt = updatedAt,
            .deleted = false};
}

// Hits come before the stamp: alias("or vel", "Orvel", 3, 11) has 3 hits and was changed at 11.
// Both are plain numbers, so a swapped pair compiles and only shows up as a failed comparison.
LexiconAliasRecord alias(const QString& wrong, const QString& right, qint64 hits,
                         double updatedAt) {
    return {.wrong = wrong,
            .right = right,
            .approved = true,
            .hits = hits,
            .updatedAt = updatedAt,
            .deleted = false};
}

// Encodes a server answer with the client's own encoder. The result is dereferenced unchecked, so
// the payload must be encodable, with no infinite or NaN number in it.
QByteArray replyOf(const LexiconSyncClient::Payload& payload) {
    return *payload.encode();
}

// Runs one push to its end. waitFor spins an event loop until the coroutine finishes, so the
// calling test must queue the reply beforehand. The defaults send one term and one alias, enough
// for tests that only care about the answer.
Pushed push(RecordingHttpServer& server, QList<LexiconTermRecord> terms = {term("Orvel", 10)},
            QList<LexiconAliasRecord> aliases = {alias("or vel", "Orvel", 3, 11)},
            const QString& session = kSession) {
    return QCoro::waitFor(LexiconSyncClient::push(session, std::move(terms), std::move(aliases),
                                                  server.url(), std::chrono::seconds(10)));
}

}  // namespace

// Most tests follow one pattern: queue a canned reply, push, then compare the returned value or
// error and, where it matters, the request the server recorded.
class TestLexiconSyncClient : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before every test function and every data row, so no queued reply or
    // recorded request leaks from one row to the next, and request 0 is always the current row's
    // own.
    void init() {
        server_ = std::make_unique<RecordingHttpServer>();
        QVERIFY(server_->listen());
    }

    void theRequestCarriesTheRecordsWithTheRawSession() {
        server_->enqueue({200, R"({"terms":[],"aliases":[]})"});
        QCOMPARE(push(*server_), Pushed(LexiconSyncClient::Payload{}));
        const auto request = server_->requests().value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/account/lexicon"));
        QCOMPARE(request.header("Authorization"), kSession.toLatin1());  // no "Bearer "
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Compares exact bytes, so the order counts: terms stand before aliases, while the members
        // inside a record are alphabetical. The isProtected field travels as "protected", and the
        // double stamp 10.0 is written as 10.
        QCOMPARE(request.body,
                 QByteArray(R"({"terms":[{"approved":true,"deleted":false,"protected":false,)"
                            R"("score":2.5,"script":"en","source":"manual","term":"Orvel",)"
                            R"("updatedAt":10}],"aliases":[{"approved":true,"deleted":false,)"
                            R"("hits":3,"right":"Orvel","updatedAt":11,"wrong":"or vel"}]})"));
    }

    // With nothing to send, both members must still be present as empty arrays, and the request
    // must still go out.
    void emptyListsAreSent() {
        server_->enqueue({200, R"({"terms":[],"aliases":[]})"});
        QVERIFY(push(*server_, {}, {}));
        QCOMPARE(server_->requests().value(0).body, QByteArray(R"({"terms":[],"aliases":[]})"));
    }

    void theAnswerIsTheAccountsDictionary() {
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. The comparison fails if the
        // hits pass through floating point anywhere between encoding and decoding.
        const LexiconSyncClient::Payload account{{term("Orvel", 10), term("旧词", 3)},
                                                 {alias("or vel", "Orvel", 9007199254740993, 11)}};
        server_->enqueue({200, replyOf(account)});
        QCOMPARE(push(*server_), Pushed(account));
    }

    // Each failed status has its own line; the account's refusals say which limit or what,
    // from the body the backend sends with them.
    void statusesAreJudged_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A body that would decode as a valid empty answer. Rows using it show that the status
        // alone causes the failure.
        const QByteArray none(R"({"terms":[],"aliases":[]})");
        // The limit in the message, 500, is taken from the error text, so the wording of this body
        // matters to the test.
        QTest::newRow("400, the count")
            << 400
            << QByteArray(R"({"error":"a dictionary push may hold at most 500 terms and aliases )"
                          R"(together"})")
            << "账号一次最多收 500 个词和别名，这份词库更多，没能交给账号。";
        QTest::newRow("400, a record")
            << 400 << QByteArray("{\"error\":\"script must be \\\"zh\\\" or \\\"en\\\"\"}")
            << "这份词库里有账号不收的条目，没能交给账号。";
        // Without an error text that names the count, a 400 is reported as a refused record.
        QTest::newRow("400, no body")
            << 400 << QByteArray() << "这份词库里有账号不收的条目，没能交给账号。";
        QTest::newRow("413") << 413 << QByteArray(R"({"error":"payload too large"})")
                             << "这份词库超过了账号一次收的 4 MB，没能交给账号。";
        // The \x27 escape is an apostrophe and ends only because the next letter, s, is no hex
        // digit. A following a to f or digit would be swallowed into the escape.
        QTest::newRow("507")
            << 507
            << QByteArray(
                   "{\"error\":\"the account\x27s dictionary is full (500 terms and "
                   "aliases); new entries stay on this computer\"}")
            << "账号的词库已存满（词库最多 500 个词和别名），新加的词和别名只留在这台电脑。";
        // With no body to read a limit from, the message falls back to 20000, where the row above
        // repeats the 500 it was sent.
        QTest::newRow("507, no body")
            << 507 << QByteArray()
            << "账号的词库已存满（词库最多 20000 个词和别名），新加的词和别名只留在这台电脑。";
        QTest::newRow("401") << 401 << none << "登录已失效，词库没能跟账号对齐。";
        // Only 200 counts as success: 201 and 204 get the same general message as 403 and 500.
        QTest::newRow("201") << 201 << none << "词库没能跟账号对齐。";
        QTest::newRow("204") << 204 << none << "词库没能跟账号对齐。";
        QTest::newRow("403") << 403 << none << "词库没能跟账号对齐。";
        QTest::newRow("500") << 500 << none << "词库没能跟账号对齐。";
    }

    void statusesAreJudged() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        server_->enqueue({status, body});
        const Pushed out = push(*server_);
        QVERIFY(!out);
        // Every failed status arrives as a permission error carrying the line for the user, 500
        // included.
        QCOMPARE(out.error(), RequestFailure(OrvelError::permission(message)));
    }

    // A push keeps at most so many records in at most so many bytes, the most recently changed
    // first, and says what it left out and why.
    void aPushKeepsWhatFits_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("leftOut");
        QTest::addColumn<bool>("byBytes");
        const QStringList all{"a", "b", "c", "wa", "wb"};
        // 1 << 20 is 1048576 bytes, far more than these five records need, so in the rows using it
        // only the entry count can force anything out.
        QTest::newRow("all fit") << 5 << qint64(1 << 20) << all << 0 << false;
        // Terms and aliases compete in one ranking by stamp: wb (5), wa (4) and c (3) stay, b (2)
        // and a (1) go. The byte flag stays false because the count did the trimming.
        QTest::newRow("the count")
            << 3 << qint64(1 << 20) << QStringList{"c", "wa", "wb"} << 2 << false;
        QTest::newRow("none") << 0 << qint64(1 << 20) << QStringList{} << 5 << false;
        // wb with its long right side takes some 250 bytes, wa and each term about 100: the two
        // newest fit in 400 bytes, the third no more.
        QTest::newRow("the bytes") << 5 << qint64(400) << QStringList{"wb", "wa"} << 3 << true;
    }
    void aPushKeepsWhatFits() {
        QFETCH(int, entries);
        QFETCH(qint64, bytes);
        QFETCH(QStringList, kept);
        QFETCH(int, leftOut);
        QFETCH(bool, byBytes);
        // Changed in this order: a, b, c (terms), then wa, wb (aliases); wb's right side is long.
        LexiconSyncClient::Payload payload{
            {term("a", 1), term("b", 2), term("c", 3)},
            {alias("wa", "A", 0, 4), alias("wb", QString(60, QChar(0x957F)), 0, 5)}};
        const LexiconSyncClient::Payload::Trim trim = payload.trimTo(entries, bytes);
        QCOMPARE(trim, (LexiconSyncClient::Payload::Trim{leftOut, byBytes}));
        QStringList left;
        for (const LexiconAliasRecord& a : payload.aliases) left << a.wrong;
        for (const LexiconTermRecord& t : payload.terms) left << t.term;
        // Sorting both lists makes this a check of which records survive, not of the order they
        // are left in.
        left.sort();
        kept.sort();
        QCOMPARE(left, kept);
        QVERIFY(payload.encode()->size() <= bytes);
    }

    // Whatever the texts hold (escapes, control characters, surrogate pairs, Han), a body
    // trimmed to a size is never over it, and uses most of it.
    void aTrimmedBodyIsNeverOverItsBytes() {
        const QStringList texts{QStringLiteral("\"\\\"\\"),
                                QString(40, QChar(0x01)),
                                QStringLiteral("😀👍🏽🇨🇳"),
                                QString(50, QChar(0x957F)),
                                QStringLiteral("é ü ß"),
                                QStringLiteral("plain words")};
        LexiconSyncClient::Payload payload;
        // Makes 400 terms and 400 aliases, 800 records in all, below the 1000 entries allowed
        // further down, so only bytes can limit the trim. The number appended to each text keeps
        // them distinct, and the long fractions and 19-digit hits vary the width of the numbers.
        for (int i = 0; i < 400; ++i) {
            const QString text = texts[i % texts.size()] + QString::number(i);
            LexiconTermRecord t = term(text, 1e9 + i * 0.123456789, 1.0 / 3.0);
            t.source = QStringLiteral("correction");
            payload.terms << t;
            payload.aliases << alias(text, text + text, std::numeric_limits<qint64>::max() / 3,
                                     1e9 + i * 0.987654321);
        }
        const qint64 whole = payload.encode()->size();
        // whole - 1 is the tightest case: a single byte too many must still push a record out.
        for (const qint64 bytes : {whole / 4, whole / 2, whole - 1}) {
            LexiconSyncClient::Payload trimmed = payload;
            const LexiconSyncClient::Payload::Trim trim = trimmed.trimTo(1000, bytes);
            QVERIFY(trim.byBytes && trim.leftOut > 0);
            QVERIFY2(trimmed.encode()->size() <= bytes, qPrintable(QString::number(bytes)));
            // More than nine tenths of the budget must be used. Each record is small beside even
            // the smallest budget, so a trim that stops far short is dropping records that would
            // have fitted.
            QVERIFY(trimmed.encode()->size() > bytes * 9 / 10);
        }
    }

    void aMalformedAnswerIsADecodingError_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no aliases") << QByteArray(R"({"terms":[]})");
        QTest::newRow("no terms") << QByteArray(R"({"aliases":[]})");
        // Starts from a valid record and removes one member, so the missing script is the only
        // possible reason for refusal. One bad term beside a good one fails the whole answer.
        QJsonObject bad = *term("x", 1).toJson();
        bad.remove("script");
        QTest::newRow("one term lacks script")
            << QJsonDocument(QJsonObject{{"terms", QJsonArray{*term("ok", 1).toJson(), bad}},
                                         {"aliases", QJsonArray{}}})
                   .toJson();
        QTest::newRow("fractional hits")
            << QByteArray(R"({"terms":[],"aliases":[{"wrong":"a","right":"b","approved":true,)"
                          R"("hits":1.5,"updatedAt":1,"deleted":false}]})");
        QTest::newRow("not JSON") << QByteArray("<html>");
    }

    void aMalformedAnswerIsADecodingError() {
        QFETCH(QByteArray, body);
        // The status is 200, so the failure can come only from reading the body.
        server_->enqueue({200, body});
        const Pushed out = push(*server_);
        QVERIFY(!out);
        QCOMPARE(out.error(), RequestFailure(CodingError{CodingError::Direction::decoding}));
    }

    // JSON has no infinity, so the second term cannot be written. The whole push fails as an
    // encoding error, without sending the valid first term.
    void aRecordJsonCannotCarrySendsNothing() {
        const Pushed out =
            push(*server_, {term("a", 1), term("b", 2, std::numeric_limits<double>::infinity())});
        QVERIFY(!out);
        QCOMPARE(out.error(), RequestFailure(CodingError{CodingError::Direction::encoding}));
        // Passes when the wait runs out with no request recorded.
        QVERIFY(!server_->waitForRequests(1, 100));
    }

    // A line break would end the Authorization line and start another header, so such a session is
    // turned down before any request, with the same message a 401 gives.
    void aSessionThatIsNoHeaderTokenSendsNothing() {
        const Pushed out = push(*server_, {}, {}, "tok\nX-Injected: 1");
        QVERIFY(!out);
        QCOMPARE(out.error(),
                 RequestFailure(OrvelError::permission("登录已失效，词库没能跟账号对齐。")));
        QVERIFY(!server_->waitForRequests(1, 100));
    }

    // A transport failure keeps its URL error code and is not turned into a permission message as
    // a failed status is.
    void aConnectionFailureKeepsItsOwnError() {
        const Pushed out = QCoro::waitFor(LexiconSyncClient::push(
            kSession, {}, {}, RecordingHttpServer::refusingUrl(), std::chrono::seconds(10)));
        QVERIFY(!out);
        QCOMPARE(out.error(), RequestFailure(UrlErrorCode::cannotConnectToHost));
    }

    // One whole exchange: this device's dictionary goes up, the account's comes back and is
    // written where it is at least as new as the local entry.
    void theAccountsAnswerIsMergedIntoTheStores() {
        QTemporaryDir dir;
        FakeSettingsBackend settings;
        // Both stores' clocks read this variable by reference, so it has to outlive them. It stays
        // at 100, which stamps each local change below.
        double now = 100;
        LexiconStore lexicon(dir.path(), settings, [&now] { return Date::fromSeconds(now); });
        AliasStore aliases(dir.path(), [&now] { return Date::fromSeconds(now); });
        lexicon.addManual("Local", "word");          // changed at 100
        QVERIFY(aliases.addManual("tee h", "the"));  // changed at 100, 0 hits

        // Covers each merge case: Local is older than the local entry (50 against 100), tee h ties
        // at 100 with a different right side, and Remote and gone are unknown here.
        const LexiconSyncClient::Payload account{
            {term("Local", 50), term("Remote", 120)},
            {alias("tee h", "teh", 7, 100), alias("gone", "x", 2, 90)}};
        server_->enqueue({200, replyOf(account)});
        const Pushed reply = push(*server_, lexicon.syncExport(), aliases.syncExport());
        QVERIFY(reply);
        const QJsonObject sent =
            QJsonDocument::fromJson(server_->requests().value(0).body).object();
        QCOMPARE(sent.value("terms").toArray().size(), 1);
        QCOMPARE(sent.value("aliases").toArray().size(), 1);

        LexiconSyncClient::merge(*reply, lexicon, aliases);
        QList<LexiconTermRecord> terms = lexicon.syncExport();
        // Sorted so that the checks by index do not depend on the order of the export.
        std::sort(terms.begin(), terms.end(),
                  [](const auto& a, const auto& b) { return a.term < b.term; });
        QCOMPARE(terms.size(), 2);
        QCOMPARE(terms[0].term, QStringLiteral("Local"));
        QCOMPARE(terms[0].updatedAt, 100.0);  // the local change is newer and stays
        // The merged record equals the account's in full: its stamp stays 120 and is not replaced
        // by the store's clock, which reads 100.
        QCOMPARE(terms[1], term("Remote", 120));

        QList<LexiconAliasRecord> stored = aliases.syncExport();
        std::sort(stored.begin(), stored.end(),
                  [](const auto& a, const auto& b) { return a.wrong < b.wrong; });
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0], alias("gone", "x", 2, 90));
        QCOMPARE(stored[1], alias("tee h", "teh", 7, 100));  // a tie lets the account in
    }

  private:
    std::unique_ptr<RecordingHttpServer> server_;
};

// Provides a core application without a GUI, which the event loop and networking need.
QTEST_GUILESS_MAIN(TestLexiconSyncClient)
#include "TestLexiconSyncClient.moc"
