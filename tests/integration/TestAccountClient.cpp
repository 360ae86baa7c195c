// The account session against the real orvel-server on 127.0.0.1: sign-in by a code read from
// the server's outbox, the texts of each failure, refresh, sign-out and deletion, with the
// session kept only in the keychain. Answers the server never gives come from a scripted
// loopback server.

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "Installation.h"
#include "LoopbackBackend.h"
#include "harness/LogCapture.h"
#include "harness/RecordingHttpServer.h"
#include "net/AccountClient.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/QtScheduler.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// The keychain entry a session is kept under; Installation::storedSession() reads the same pair. A
// test that puts a token here before load() starts as an installation that was signed in earlier.
const QString kService = QString::fromLatin1(AccountIdentity::service);
const QString kItem = QString::fromLatin1(AccountIdentity::sessionAccount);

using Client = Installation;

}  // namespace

// Tests of server behaviour start backend_; tests of unusual answers listen on a
// RecordingHttpServer of their own. Each Client is a separate installation with its own keychain,
// settings and signal spy, so two of them in one test act as two devices. QCoro::waitFor runs the
// event loop until the operation has ended, so the checks after it see the final state.
class TestAccountClient : public QObject {
    Q_OBJECT

  private:
    // Shared by all slots and data rows, since Qt Test runs them on one object; startServer()
    // replaces the process behind it.
    LoopbackBackend backend_;
    // Numbers the data folders "1", "2" and so on. With a folder per start, mails, accounts and
    // request limits of one row never count in the next.
    int started_ = 0;

    // Valid only after startServer(): the backend has no server process to take the port from
    // before that.
    QUrl base() const { return backend_.base(); }
    std::filesystem::path outbox() const { return backend_.outbox(); }
    bool startServer() { return backend_.start(QString::number(++started_)); }
    QString mailedCode(const QString& email) const { return backend_.mailedCode(email); }
    // Returns the session the keychain holds afterwards, empty when no code was mailed or none was
    // stored, so callers check that it is not empty.
    QString signIn(Client& client, const QString& email) { return client.signIn(backend_, email); }

  private slots:
    void signsInWithTheMailedCodeAndOut() {
        QVERIFY(startServer());
        Client client;
        QVERIFY(client.load(base()));
        QVERIFY(!client.account->session());
        // Set up before the first request, so the search for secrets at the end covers the
        // request, the redemption, the refreshes and the sign-out.
        LogCapture log;

        // Blanks around the address, capitals and a line break must not matter: the mail is looked
        // up below under the trimmed, lower-case form, and the account carries that form too.
        QCoro::waitFor(AccountClient::requestCode(client.account.get(),
                                                  QStringLiteral("  Zhang.Wei@Example.ORG\n")));
        QVERIFY(client.account->awaitingCode());
        QCOMPARE(client.account->lastError(), std::nullopt);
        QVERIFY(!client.account->busy());
        QVERIFY(!client.account->isSignedIn());
        const QString code = mailedCode(QStringLiteral("zhang.wei@example.org"));
        QCOMPARE(code.size(), 8);

        // Typed in lower case with a hyphen and a space.
        QString typed = code.toLower();
        // Position 4 is the middle of the eight characters: a code ABCDEFGH is typed as "abcd-
        // efgh" and must still be accepted.
        typed.insert(4, QStringLiteral("- "));
        QCoro::waitFor(AccountClient::redeem(client.account.get(), typed));
        QCOMPARE(client.account->lastError(), std::nullopt);
        QCOMPARE(client.account->account(),
                 std::optional(AccountIdentity::Account{QStringLiteral("zhang.wei@example.org")}));
        QVERIFY(!client.account->awaitingCode());
        QVERIFY(!client.account->busy());
        // The redeem answer's profile, then the follow-up refresh's.
        QCOMPARE(client.changes->count(), 2);
        const std::optional<QByteArray> stored = client.storedSession();
        // The first half guards the dereference. The length is a lower bound, so a longer token
        // passes too.
        QVERIFY(stored && stored->size() >= 32);
        QCOMPARE(client.account->session(), std::optional(QString::fromUtf8(*stored)));
        // Signing in also ties the installation to the account, under the same normalised address.
        QCOMPARE(client.install->binding().boundUserId,
                 std::optional(QStringLiteral("zhang.wei@example.org")));
        QVERIFY(log.contains(QStringLiteral("[语] account signed in")));

        // A second start signs in again with the stored session alone.
        Client again;
        // Put in before load(), which reads the keychain; this client has a keychain of its own
        // and shares only the token.
        again.keychain.put(kService, kItem, *stored);
        QVERIFY(again.load(base()));
        // A loaded session alone does not count as signed in. That takes a profile, which the
        // refresh below fetches.
        QVERIFY(!again.account->isSignedIn());
        QCoro::waitFor(AccountClient::refresh(again.account.get()));
        QVERIFY(again.account->isSignedIn());

        QCoro::waitFor(AccountClient::signOut(client.account.get()));
        QVERIFY(!client.account->isSignedIn());
        QCOMPARE(client.account->session(), std::nullopt);
        QCOMPARE(client.storedSession(), std::nullopt);
        // One more than the two counted after the redemption: signing out announces itself once.
        QCOMPARE(client.changes->count(), 3);

        // The backend ended the session too: the other start's refresh now clears it.
        const int before = again.changes->count();
        // This client still holds the token that the other one signed out with, so it learns of
        // the end only from the server's answer.
        QCoro::waitFor(AccountClient::refresh(again.account.get()));
        QVERIFY(!again.account->isSignedIn());
        QCOMPARE(again.account->session(), std::nullopt);
        QCOMPARE(again.storedSession(), std::nullopt);
        QCOMPARE(again.changes->count(), before + 1);
        // A session that ended elsewhere is dropped silently; the user did nothing wrong and gets
        // no error text.
        QCOMPARE(again.account->lastError(), std::nullopt);

        // The name without its domain matches the address both as typed and as normalised, and
        // ignoring case also finds the code in lower case. The last entry is the session token
        // itself.
        for (const QString& secret :
             {QStringLiteral("zhang.wei"), code, QString::fromUtf8(*stored)}) {
            QCOMPARE(log.lines().filter(secret, Qt::CaseInsensitive), QStringList());
        }
    }

    // A session left unused for 90 days has ended on the server: the next refresh signs out.
    void anIdleSessionEndsAsSignedOut() {
        QVERIFY(startServer());
        Client client;
        QVERIFY(client.load(base()));
        QVERIFY(!signIn(client, QStringLiteral("idle@example.org")).isEmpty());
        // This refresh has to succeed first: it shows the session was good, so the sign-out after
        // the update can only come from its age.
        QCoro::waitFor(AccountClient::refresh(client.account.get()));
        QVERIFY(client.account->isSignedIn());
        // 7862400 seconds are 91 days of 86400, one day past the limit. The statement has no WHERE
        // clause, which is fine here because the fresh database holds this test's sessions only.
        QVERIFY(execOn(backend_.db(), "UPDATE sessions SET last_used_at = last_used_at - 7862400"));
        QCoro::waitFor(AccountClient::refresh(client.account.get()));
        QVERIFY(!client.account->isSignedIn());
        QCOMPARE(client.storedSession(), std::nullopt);
        QCOMPARE(client.account->lastError(), std::nullopt);
    }

    // The counterpart of a rejected session: without an answer from the server nobody knows
    // whether the session still holds, so being offline must not sign the user out.
    void aRefreshThatCannotDecideChangesNothing() {
        Client client;
        client.keychain.put(kService, kItem, "kept-session");
        QVERIFY(client.load(RecordingHttpServer::refusingUrl()));
        // Planted so that both ways of touching the error show up: a refresh that clears it and
        // one that replaces it with its own.
        client.account->setLastError(QStringLiteral("earlier"));
        QCoro::waitFor(AccountClient::refresh(client.account.get()));
        QCOMPARE(client.account->session(), std::optional(QStringLiteral("kept-session")));
        QCOMPARE(client.storedSession(), std::optional(QByteArray("kept-session")));
        QCOMPARE(client.account->lastError(), std::optional(QStringLiteral("earlier")));
        QCOMPARE(client.changes->count(), 0);
    }

    // An address that cannot be is refused here, before anything is sent; one that passes the
    // test here but that the backend refuses is still called wrong, not a failure to send.
    void aWrongAddressIsCalledWrong_data() {
        QTest::addColumn<QString>("email");
        QTest::newRow("here: no at sign") << "zhang.example.org";
        QTest::newRow("here: no dot") << "zhang@example";
        // Nothing is left of this one once the blanks are trimmed.
        QTest::newRow("here: blank") << " \n";
        QTest::newRow("server: nothing before @") << "@example.org";
        QTest::newRow("server: space inside") << "li wei@example.org";
        QTest::newRow("server: two @") << "li@wei@example.org";
        QTest::newRow("server: dot at the end") << "li@example.";
    }
    // Both groups of rows must look the same to the user: the same text, no wait for a code, and
    // no mail sent.
    void aWrongAddressIsCalledWrong() {
        QFETCH(QString, email);
        QVERIFY(startServer());
        Client client;
        QVERIFY(client.load(base()));
        QCoro::waitFor(AccountClient::requestCode(client.account.get(), email));
        QCOMPARE(client.account->lastError(), std::optional(AccountClient::badEmailText()));
        QVERIFY(!client.account->awaitingCode());
        QVERIFY(!client.account->busy());
        // The count covers this row alone, as its server started with an empty folder.
        QCOMPARE(orvel::server::test::outboxSize(outbox()), std::size_t(0));
    }

    // Refusals the real server does not give: only the address's own word means a wrong
    // address; any other 400 is a failure to send with its number.
    void otherRefusalsKeepTheirNumber_data() {
        // The text depends on status and word together: "invalid_email" gives the wrong-address
        // text with 400, but with 403 the number is shown instead.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("400 invalid_email")
            << 400 << QByteArray(R"({"error":"invalid_email"})") << AccountClient::badEmailText();
        QTest::newRow("400 other word")
            << 400 << QByteArray(R"({"error":"expected a JSON object"})")
            << "发不出去（400），稍后再试。";
        QTest::newRow("400 no body") << 400 << QByteArray() << "发不出去（400），稍后再试。";
        QTest::newRow("403 invalid_email")
            << 403 << QByteArray(R"({"error":"invalid_email"})") << "发不出去（403），稍后再试。";
    }
    void otherRefusalsKeepTheirNumber() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        RecordingHttpServer scripted;
        QVERIFY(scripted.listen());
        scripted.setDefaultReply({status, body});
        Client client;
        QVERIFY(client.load(scripted.url()));
        QCoro::waitFor(
            AccountClient::requestCode(client.account.get(), QStringLiteral("qian@example.org")));
        QCOMPARE(client.account->lastError(), std::optional(text));
        QVERIFY(!client.account->awaitingCode());
        // One request in all: loading the identities sends nothing, and a refused code request is
        // not repeated.
        QCOMPARE(scripted.requests().size(), 1);
    }

    // The fourth request within 15 minutes sends nothing; the user is told where the code is.
    void aThrottledRequestStillAwaitsTheCode() {
        QVERIFY(startServer());
        Client client;
        QVERIFY(client.load(base()));
        for (int i = 0; i < 3; ++i) {
            QCoro::waitFor(
                AccountClient::requestCode(client.account.get(), QStringLiteral("li@example.org")));
            QCOMPARE(client.account->lastError(), std::nullopt);
        }
        // The three requests before have already set the flag. Cleared here, it can only be true
        // below because the throttled request set it again.
        client.account->setAwaitingCode(false);
        QCoro::waitFor(
            AccountClient::requestCode(client.account.get(), QStringLiteral("li@example.org")));
        QCOMPARE(client.account->lastError(), std::optional(AccountClient::throttledText()));
        QVERIFY(client.account->awaitingCode());
        // Still the three mails of the loop; the fourth request added none.
        QCOMPARE(orvel::server::test::outboxSize(outbox()), std::size_t(3));
    }

    // The first column picks how the code is spoiled before it is redeemed, the second is the text
    // the user must then see.
    void eachRefusedCodeHasItsText_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong") << "wrong"
                               << "码不对，检查一下再试。";
        QTest::newRow("expired") << "expired"
                                 << "这个码过期了，重新要一封。";
        QTest::newRow("used") << "twice"
                              << "这个码用过了，重新要一封。";
        QTest::newRow("locked") << "locked"
                                << "试错太多次，这个码作废了，重新要一封。";
    }
    void eachRefusedCodeHasItsText() {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QVERIFY(startServer());
        Client client;
        QVERIFY(client.load(base()));
        const QString email = QStringLiteral("wang@example.org");
        QCoro::waitFor(AccountClient::requestCode(client.account.get(), email));
        QString code = mailedCode(email);
        QVERIFY(!code.isEmpty());
        // A well-formed code that was not mailed. Should the real code happen to be AAAAAAAA, the
        // other one is taken, so the row cannot redeem a valid code by chance.
        if (how == "wrong") code = code == "AAAAAAAA" ? "BBBBBBBB" : "AAAAAAAA";
        if (how == "expired") {
            // One second after the epoch, long past whatever the clock says; the code itself stays
            // the right one.
            QVERIFY(execOn(backend_.db(), "UPDATE login_codes SET expires_at = 1"));
        }
        if (how == "twice") {
            // Another installation uses the code up first. That it succeeds shows a code is not
            // tied to the installation that asked for it.
            Client other;
            QVERIFY(other.load(base()));
            QCoro::waitFor(AccountClient::redeem(other.account.get(), code));
            QVERIFY(other.account->isSignedIn());
        }
        if (how == "locked") {
            // Five wrong tries, ZZZZZZZ0 to ZZZZZZZ4. The redemption after the loop then sends the
            // right code, which must be refused all the same.
            for (int i = 0; i < 5; ++i) {
                QCoro::waitFor(AccountClient::redeem(client.account.get(),
                                                     QStringLiteral("ZZZZZZZ%1").arg(i)));
            }
        }
        QCoro::waitFor(AccountClient::redeem(client.account.get(), code));
        QCOMPARE(client.account->lastError(), std::optional(text));
        QVERIFY(!client.account->isSignedIn());
        QVERIFY(!client.account->busy());
        // The code entry stays open after a refusal, so the user can correct a typing slip or ask
        // for another mail.
        QVERIFY(client.account->awaitingCode());
        QCOMPARE(client.storedSession(), std::nullopt);
        QCOMPARE(client.changes->count(), 0);
    }

    // Here the body comes before the status, the reverse of the other tables in this class; the
    // values in each row follow the column order.
    void redeemErrorTexts_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("expired") << QByteArray(R"({"error":"expired"})") << 400
                                 << "这个码过期了，重新要一封。";
        QTest::newRow("used") << QByteArray(R"({"error":"already_used"})") << 400
                              << "这个码用过了，重新要一封。";
        QTest::newRow("locked") << QByteArray(R"({"error":"too_many_attempts"})") << 429
                                << "试错太多次，这个码作废了，重新要一封。";
        QTest::newRow("invalid") << QByteArray(R"({"error":"invalid_token"})") << 400
                                 << "码不对，检查一下再试。";
        // A word without a text of its own falls back to the general failure text, which carries
        // the status.
        QTest::newRow("unlisted") << QByteArray(R"({"error":"banned"})") << 403
                                  << "登录失败（403）。";
        // A 200 can fail too: without a session in the answer there is nothing to sign in with.
        QTest::newRow("no session") << QByteArray(R"({"ok":true})") << 200 << "登录失败（200）。";
        QTest::newRow("not json") << QByteArray("<html>") << 502 << "登录失败（502）。";
        QTest::newRow("error not text")
            << QByteArray(R"({"error":1})") << 400 << "登录失败（400）。";
    }
    // Calls the mapping from answer to text directly, with neither a server nor an account;
    // redeemStatusesReachTheUser() checks that redeem() passes its answers through it.
    void redeemErrorTexts() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(AccountClient::message(body, status), text);
    }

    // One code request, redemption or deletion at a time: what comes while one runs does
    // nothing and sends nothing.
    void oneOperationAtATime_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("request") << "request";
        QTest::newRow("redeem") << "redeem";
        QTest::newRow("delete") << "delete";
    }
    void oneOperationAtATime() {
        QFETCH(QString, second);
        RecordingHttpServer scripted;
        QVERIFY(scripted.listen());
        // A held reply keeps the first operation running until releaseAll(), which gives the
        // second one a certain moment to collide with it.
        scripted.setDefaultReply({.body = "{}", .held = true});
        Client client;
        // Without a session deleteAccount() returns false anyway, so the "delete" row would prove
        // nothing about the operation in progress.
        client.keychain.put(kService, kItem, "sess-1");
        QVERIFY(client.load(scripted.url()));
        // A QCoro task runs at once up to its first suspension, so the account is already busy
        // when the call returns. The task is kept to be awaited at the end.
        auto first =
            AccountClient::requestCode(client.account.get(), QStringLiteral("qian@example.org"));
        QVERIFY(client.account->busy());
        if (second == "request") {
            QCoro::waitFor(AccountClient::requestCode(client.account.get(),
                                                      QStringLiteral("sun@example.org")));
        } else if (second == "redeem") {
            QCoro::waitFor(AccountClient::redeem(client.account.get(), QStringLiteral("ABCDEFGH")));
        } else {
            QVERIFY(!QCoro::waitFor(AccountClient::deleteAccount(client.account.get())));
        }
        // The refused operation must not clear the flag on its way out, as it belongs to the first
        // one.
        QVERIFY(client.account->busy());
        // The request has to reach the server before its reply can be released.
        QVERIFY(scripted.waitForRequests(1));
        scripted.releaseAll();
        QCoro::waitFor(std::move(first));
        QVERIFY(!client.account->busy());
        QVERIFY(client.account->awaitingCode());
        // In the "delete" row this shows that the refused deletion left the session alone.
        QCOMPARE(client.account->session(), std::optional(QStringLiteral("sess-1")));
        QCOMPARE(scripted.requests().size(), 1);
        QCOMPARE(scripted.requests()[0].body, QByteArray(R"({"email":"qian@example.org"})"));
    }

    // A redeem answer the real server never gives: each status shows its text through redeem().
    void redeemStatusesReachTheUser_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("200 without session") << 200 << QByteArray("{}") << "登录失败（200）。";
        QTest::newRow("403 unlisted")
            << 403 << QByteArray(R"({"error":"x"})") << "登录失败（403）。";
        QTest::newRow("400 expired")
            << 400 << QByteArray(R"({"error":"expired"})") << "这个码过期了，重新要一封。";
    }
    void redeemStatusesReachTheUser() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        RecordingHttpServer scripted;
        QVERIFY(scripted.listen());
        scripted.setDefaultReply({status, body});
        Client client;
        QVERIFY(client.load(scripted.url()));
        // Hyphen, blank and dot are dropped and the letters raised, so the server receives
        // ABCDEF12, checked below.
        QCoro::waitFor(AccountClient::redeem(client.account.get(), QStringLiteral("ab-cd ef.12")));
        QCOMPARE(client.account->lastError(), std::optional(text));
        // A failed redemption ends there: no refresh follows it, unlike after a successful one.
        QCOMPARE(scripted.requests().size(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(scripted.requests()[0].body).object();
        QCOMPARE(sent.value("code").toString(), QStringLiteral("ABCDEF12"));
        QCOMPARE(sent.value("install_id").toString(), client.install->installId());
    }

    // An answer that names an empty address signs nobody in.
    void anEmptyAddressIsNotSignedIn() {
        RecordingHttpServer scripted;
        QVERIFY(scripted.listen());
        // The queued reply answers the redemption; the requests after it get the default reply,
        // which names an empty address as well.
        scripted.enqueue({200, R"({"session":"tok-1","account":{"email":""}})"});
        scripted.setDefaultReply({200, R"({"account":{"email":""}})"});
        Client client;
        QVERIFY(client.load(scripted.url()));
        QCoro::waitFor(AccountClient::redeem(client.account.get(), QStringLiteral("ABCDEFGH")));
        QVERIFY(!client.account->isSignedIn());
        QCOMPARE(client.changes->count(), 0);
        QCOMPARE(client.install->binding().isBound, false);
        QCoro::waitFor(AccountClient::refresh(client.account.get()));
        QVERIFY(!client.account->isSignedIn());
        // The redemption, the refresh that follows it, and the refresh called here.
        QCOMPARE(scripted.requests().size(), 3);

        // Fed directly from here on, to show what a bad profile does to an account already signed
        // in: an empty address and a profile without its "account" wrapper are both refused, and
        // the earlier address stays.
        QVERIFY(client.account->applyAccountJson(R"({"account":{"email":"a@b.cn"}})"));
        QVERIFY(client.account->isSignedIn());
        QVERIFY(!client.account->applyAccountJson(R"({"account":{"email":""}})"));
        QVERIFY(!client.account->applyAccountJson(R"({"email":"c@d.cn"})"));
        QCOMPARE(client.account->account()->email, QStringLiteral("a@b.cn"));
        // Only the accepted profile was announced; the two refused ones were not.
        QCOMPARE(client.changes->count(), 1);
    }

    // 200 deletes the account on the backend; a rejected session deletes nothing, so the user
    // is asked to sign in again instead of being told the account is gone.
    void deletion() {
        QVERIFY(startServer());
        Client client;
        QVERIFY(client.load(base()));
        const QString session = signIn(client, QStringLiteral("zhao@example.org"));
        QVERIFY(!session.isEmpty());
        QVERIFY(client.account->isSignedIn());
        // Signing in has already emitted changes, so the deletion is measured from here.
        const int before = client.changes->count();

        QVERIFY(QCoro::waitFor(AccountClient::deleteAccount(client.account.get())));
        QVERIFY(!client.account->isSignedIn());
        QCOMPARE(client.account->lastError(), std::nullopt);
        QVERIFY(!client.account->busy());
        QCOMPARE(client.storedSession(), std::nullopt);
        QCOMPARE(client.changes->count(), before + 1);
        // Nothing left to delete with: the call does nothing.
        QVERIFY(!QCoro::waitFor(AccountClient::deleteAccount(client.account.get())));

        // A session the backend no longer knows.
        Client stale;
        // The token was copied at sign-in, so it is still at hand after the deletion removed it
        // from the first client's keychain.
        stale.keychain.put(kService, kItem, session.toUtf8());
        QVERIFY(stale.load(base()));
        QVERIFY(!QCoro::waitFor(AccountClient::deleteAccount(stale.account.get())));
        QCOMPARE(stale.account->lastError(),
                 std::optional(AccountClient::signInAgainToDeleteText()));
        // The useless session is dropped even though the deletion failed, which leaves the user
        // free to sign in again.
        QCOMPARE(stale.account->session(), std::nullopt);
        QCOMPARE(stale.storedSession(), std::nullopt);
        QVERIFY(!stale.account->busy());

        // The address signs in afresh: a new, empty account.
        Client fresh;
        QVERIFY(fresh.load(base()));
        QVERIFY(!signIn(fresh, QStringLiteral("zhao@example.org")).isEmpty());
        QVERIFY(fresh.account->isSignedIn());
    }

    // An empty text stands for no error at all. A 404 that says the account is not found counts as
    // success, since what the user wanted is already so.
    void deletionAnswersTheServerDoesNotGive_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("text");
        QTest::newRow("account not found")
            << 404 << QByteArray(R"({"error":"account_not_found"})") << true << QString();
        QTest::newRow("server error")
            << 500 << QByteArray(R"({"error":"db"})") << false << "账号没能删除（500），稍后再试。";
    }
    void deletionAnswersTheServerDoesNotGive() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, gone);
        QFETCH(QString, text);
        RecordingHttpServer scripted;
        QVERIFY(scripted.listen());
        scripted.setDefaultReply({status, body});
        Client client;
        client.keychain.put(kService, kItem, "sess-1");
        QVERIFY(client.load(scripted.url()));
        QCOMPARE(QCoro::waitFor(AccountClient::deleteAccount(client.account.get())), gone);
        QCOMPARE(client.account->lastError(), text.isEmpty() ? std::nullopt : std::optional(text));
        // The session goes only together with the account: after the 500 it stays, so the user can
        // try the deletion again.
        QCOMPARE(client.storedSession().has_value(), !gone);
        QCOMPARE(client.changes->count(), gone ? 1 : 0);
        // value() gives a default-made entry when nothing was sent, so the comparisons below fail
        // instead of reading past the end of the list.
        const auto sent = scripted.requests().value(0);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer sess-1"));
        // The body carries an explicit confirmation besides the session in the header.
        QCOMPARE(sent.body, QByteArray(R"({"confirm":"DELETE"})"));
    }
};

// Runs on a QCoreApplication: the event loop that the network and the coroutines need, without a
// display.
QTEST_GUILESS_MAIN(TestAccountClient)
#include "TestAccountClient.moc"
