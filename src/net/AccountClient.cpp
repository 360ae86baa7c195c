/*
 * Turns the account actions into backend requests and writes what comes back into the
 * AccountIdentity it was handed, keeping no state of its own. A call reads the session or base
 * address from the identity, sends through the local exchange helper, then picks a state change or
 * a user text by status and JSON. Asking for a code, redeeming it and deleting the account share
 * the identity's busy flag: they refuse to start while it is set and hold it across their waits.
 * Refreshing and signing out ignore that flag, which lets redeem run a refresh while it still
 * holds it. After a wait the identity may be gone, so it is tested before further use.
 */
#include "AccountClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <optional>

#include "HttpTransport.h"
#include "platform/Scheduler.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "support/HeaderToken.h"
#include "support/Log.h"

namespace orvel {
namespace {

using Response = HttpTransport::Response;

// Malformed JSON and a top-level array both become an empty object. Lookups then give an undefined
// value that fails the isString and isBool tests, so callers need no parse check.
QJsonObject objectOf(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

// The slash is added here, so the base must not end in one and the path must not start with one.
QUrl route(const QUrl& base, const char* path) {
    return QUrl(base.toString() + QLatin1Char('/') + QLatin1String(path));
}

// An answer of any status; absent when none came.
QCoro::Task<std::optional<Response>> exchange(QUrl url, QByteArray method,
                                              std::optional<QString> bearer,
                                              std::optional<QJsonObject> json, Duration timeout) {
    QNetworkRequest request(url);
    // setTransferTimeout takes milliseconds, so the count is passed on as such.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    if (bearer) {
        // A token that is not visible ASCII could not be a session and must not reach a
        // header line.
        if (!isHeaderToken(*bearer)) {
            // Logs the length alone, so the token itself stays out of the log.
            logEvent("account session unusable length=%d", static_cast<int>(bearer->size()));
            co_return std::nullopt;
        }
        request.setRawHeader("Authorization", "Bearer " + bearer->toLatin1());
    }
    QByteArray body;
    // The content type goes out only with a JSON body; the sign-out POST passes none and sends an
    // empty body.
    if (json) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        body = QJsonDocument(*json).toJson(QJsonDocument::Compact);
    }
    auto sending = HttpTransport::send(std::move(request), std::move(method), std::move(body));
    auto response = co_await sending;
    // An error here means no usable answer arrived. Statuses such as 401 or 500 are not errors at
    // this level and reach the caller as a Response.
    if (!response) {
        logEvent("account request failed error=%s",
                 qUtf8Printable(urlErrorDescription(response.error())));
        co_return std::nullopt;
    }
    co_return std::move(*response);
}

}  // namespace

// Without a session nothing is sent. A failed exchange leaves the stored session alone, so being
// offline does not sign the user out.
QCoro::Task<void> AccountClient::refresh(AccountIdentity* account) {
    // Becomes null if the identity is destroyed during a wait, when the raw pointer would dangle.
    QPointer self(account);
    const std::optional<QString> session = account->session();
    if (!session || session->isEmpty()) co_return;
    auto asking = exchange(route(account->base(), "api/account"), "GET", session, std::nullopt,
                           refreshTimeout);
    const std::optional<Response> answer = co_await std::move(asking);
    if (!self || !answer) co_return;
    if (answer->status == 200) {
        self->applyAccountJson(answer->body);
    } else if (answer->status == 401) {
        auto clearing = self->clearSession();
        co_await std::move(clearing);
    }
}

QCoro::Task<void> AccountClient::requestCode(AccountIdentity* account, QString email) {
    QPointer self(account);
    const QString normalised = email.trimmed().toLower();
    // A cheap local test that saves a round trip: "a@b" fails for want of a dot. It comes before
    // the busy test, so a bad address is reported even while another call is running.
    if (!normalised.contains(u'@') || !normalised.contains(u'.')) {
        account->setLastError(badEmailText());
        co_return;
    }
    if (account->busy()) co_return;
    // Set with no co_await since the busy test, so no other call on the main thread can slip in
    // between.
    account->setBusy(true);
    account->setLastError(std::nullopt);
    auto asking = exchange(route(account->base(), "api/login/request"), "POST", std::nullopt,
                           QJsonObject{{QStringLiteral("email"), normalised}}, codeTimeout);
    const std::optional<Response> answer = co_await std::move(asking);
    if (!self) co_return;
    if (!answer) {
        self->setLastError(QStringLiteral("网络不通，登录码没发出去。"));
    } else if (answer->status >= 200 && answer->status <= 299) {
        // A throttled answer is still a success: an earlier mail carries a code, so the text is
        // shown and the code entry opens too. A missing or non-boolean value counts as not
        // throttled.
        const QJsonValue throttled = objectOf(answer->body).value(QLatin1String("throttled"));
        if (throttled.isBool() && throttled.toBool()) self->setLastError(throttledText());
        self->setAwaitingCode(true);
    } else if (answer->status == 502) {
        self->setLastError(QStringLiteral("邮件没发出去（不是你的问题），过一会儿再试。"));
    } else if (answer->status == 429) {
        self->setLastError(QStringLiteral("要得太频繁了，等几分钟再试。"));
    } else if (answer->status == 400 &&
               objectOf(answer->body).value(QLatin1String("error")).toString() ==
                   QLatin1String("invalid_email")) {
        // The backend's test of the address is stricter than the one above ("@example.org").
        self->setLastError(badEmailText());
    } else {
        // Also takes a 400 whose error is something other than "invalid_email".
        self->setLastError(QStringLiteral("发不出去（%1），稍后再试。").arg(answer->status));
    }
    self->setBusy(false);
}

QCoro::Task<void> AccountClient::redeem(AccountIdentity* account, QString code) {
    QPointer self(account);
    QString cleaned;
    // Lets the user paste the code with spaces or dashes: " ab-12 cd" becomes "AB12CD".
    for (const QChar c : code.toUpper()) {
        if (c.isLetterOrNumber()) cleaned.append(c);
    }
    // A code with nothing left after cleaning is dropped silently, leaving the last error as it
    // was.
    if (cleaned.isEmpty() || account->busy()) co_return;
    account->setBusy(true);
    account->setLastError(std::nullopt);
    auto asking = exchange(route(account->base(), "api/login/redeem"), "POST", std::nullopt,
                           QJsonObject{{QStringLiteral("code"), cleaned},
                                       {QStringLiteral("install_id"), account->installId()}},
                           codeTimeout);
    const std::optional<Response> answer = co_await std::move(asking);
    if (!self) co_return;
    // Stays a null value when no answer came, so the isString test below covers that case as well.
    const QJsonValue token =
        answer ? objectOf(answer->body).value(QLatin1String("session")) : QJsonValue();
    if (!answer) {
        self->setLastError(QStringLiteral("网络不通，没能登录。"));
    } else if (answer->status != 200 || !token.isString()) {
        // A 200 without a string session lands here too; with no known error code in the body the
        // text then shows 200 as the status.
        self->setLastError(message(answer->body, answer->status));
    } else {
        // The session is stored before the profile is applied. If storing fails, the profile is
        // not applied and awaiting code keeps its value, so the identity does not look signed in
        // without a session.
        auto storing = self->storeSession(token.toString());
        const bool kept = co_await std::move(storing);
        if (!self) co_return;
        if (!kept) {
            self->setLastError(QStringLiteral("登录凭证没能写入钥匙串，请重试。"));
        } else {
            // The redeem answer doubles as profile data. Whether it applied decides just the log
            // line; the code entry closes either way.
            const bool applied = self->applyAccountJson(answer->body);
            self->setAwaitingCode(false);
            if (applied) logEvent("account signed in");
            // Has to follow storeSession, because refresh takes the session from the identity.
            // Busy stays set until it ends.
            auto refreshing = refresh(self.data());
            co_await std::move(refreshing);
            if (!self) co_return;
        }
    }
    self->setBusy(false);
}

QCoro::Task<void> AccountClient::signOut(AccountIdentity* account) {
    QPointer self(account);
    // Session and base are copied before the clearing, since the request afterwards still needs
    // the old token.
    const std::optional<QString> old = account->session();
    const QUrl base = account->base();
    auto clearing = account->clearSession();
    co_await std::move(clearing);
    // With no old session there is nothing to revoke at the backend, but the local clearing has
    // already run.
    if (!self || !old || old->isEmpty()) co_return;
    auto telling =
        exchange(route(base, "api/login/signout"), "POST", old, std::nullopt, signOutTimeout);
    co_await std::move(telling);
}

QCoro::Task<bool> AccountClient::deleteAccount(AccountIdentity* account) {
    QPointer self(account);
    const std::optional<QString> session = account->session();
    // These refusals return false without setting a last error.
    if (!session || session->isEmpty() || account->busy()) co_return false;
    account->setBusy(true);
    account->setLastError(std::nullopt);
    auto asking =
        exchange(route(account->base(), "api/account/delete"), "POST", session,
                 QJsonObject{{QStringLiteral("confirm"), QStringLiteral("DELETE")}}, codeTimeout);
    const std::optional<Response> answer = co_await std::move(asking);
    if (!self) co_return false;
    if (!answer) {
        self->setLastError(QStringLiteral("网络不通，账号没有删除。"));
        self->setBusy(false);
        co_return false;
    }
    const QJsonValue error = objectOf(answer->body).value(QLatin1String("error"));
    // "account_not_found" counts as deleted under whatever status it comes with, so repeating a
    // deletion that already took effect still succeeds.
    const bool gone = answer->status == 200 ||
                      (error.isString() && error.toString() == QLatin1String("account_not_found"));
    // The session is cleared on a 401 as well, since it is no longer valid, although the call then
    // answers false.
    if (gone || answer->status == 401) {
        auto clearing = self->clearSession();
        co_await std::move(clearing);
        if (!self) co_return false;
    }
    if (!gone) {
        // A 401 says only that this session is no longer valid: the account may well still
        // exist, so the user signs in again to delete it.
        self->setLastError(
            answer->status == 401
                ? signInAgainToDeleteText()
                : QStringLiteral("账号没能删除（%1），稍后再试。").arg(answer->status));
    }
    self->setBusy(false);
    co_return gone;
}

// A known error code decides the text whatever the status. A missing, non-string or unknown code
// falls through to the general text, so status 500 with an empty body shows 500.
QString AccountClient::message(const QByteArray& redeemErrorBody, int status) {
    const QJsonValue error = objectOf(redeemErrorBody).value(QLatin1String("error"));
    const QString code = error.isString() ? error.toString() : QString();
    if (code == QLatin1String("expired")) return QStringLiteral("这个码过期了，重新要一封。");
    if (code == QLatin1String("already_used")) return QStringLiteral("这个码用过了，重新要一封。");
    if (code == QLatin1String("too_many_attempts")) {
        return QStringLiteral("试错太多次，这个码作废了，重新要一封。");
    }
    if (code == QLatin1String("invalid_token")) return QStringLiteral("码不对，检查一下再试。");
    return QStringLiteral("登录失败（%1）。").arg(status);
}

QString AccountClient::badEmailText() {
    return QStringLiteral("这个邮箱看着不对，检查一下。");
}

QString AccountClient::throttledText() {
    return QStringLiteral("刚才已经发过一封了，去邮箱找那个码。15 分钟内最多 3 封。");
}

QString AccountClient::signInAgainToDeleteText() {
    return QStringLiteral("登录已失效，请重新登录后再删除账号。");
}

}  // namespace orvel
