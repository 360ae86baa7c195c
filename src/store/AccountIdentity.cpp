#include "AccountIdentity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <QCoroNetworkReply>

#include "InstallIdentity.h"
#include "platform/Keychain.h"
#include "platform/SettingsBackend.h"
#include "support/Log.h"

namespace orvel {
namespace {

// An HTTP answer of any status; absent from exchange() when none came.
struct Answer {
    int status = 0;
    QByteArray body;
};

QJsonObject objectOf(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

QCoro::Task<std::optional<Answer>> exchange(QUrl url, QByteArray method,
                                            std::optional<QString> bearer,
                                            std::optional<QJsonObject> json, Duration timeout) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    if (bearer) {
        // A token that is not visible ASCII could not be a session and must not reach a
        // header line.
        if (!InstallIdentity::isHeaderToken(*bearer)) {
            logEvent("account session unusable length=%d", static_cast<int>(bearer->size()));
            co_return std::nullopt;
        }
        request.setRawHeader("Authorization", "Bearer " + bearer->toLatin1());
    }
    QByteArray body;
    if (json) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        body = QJsonDocument(*json).toJson(QJsonDocument::Compact);
    }
    // The reply is a child of the manager; both go only after the reply has finished.
    auto* manager = new QNetworkAccessManager();
    QNetworkReply* reply =
        method == "GET" ? manager->get(request) : manager->sendCustomRequest(request, method, body);
    co_await reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    Answer answer{status.isValid() ? status.toInt() : 0, reply->readAll()};
    const QNetworkReply::NetworkError error = reply->error();
    manager->deleteLater();
    if (!status.isValid() && error != QNetworkReply::NoError) {
        logEvent("account request failed error=%d", static_cast<int>(error));
        co_return std::nullopt;
    }
    co_return answer;
}

QUrl route(const QUrl& base, const char* path) {
    return QUrl(base.toString() + QLatin1Char('/') + QLatin1String(path));
}

}  // namespace

AccountIdentity::AccountIdentity(Scheduler* scheduler, Keychain* keychain,
                                 SettingsBackend* settings, InstallIdentity* install, QUrl base,
                                 std::optional<QString> session)
    : scheduler_(scheduler),
      keychain_(keychain),
      settings_(settings),
      install_(install),
      base_(std::move(base)),
      session_(std::move(session)) {}

QCoro::Task<std::unique_ptr<AccountIdentity>> AccountIdentity::load(Scheduler* scheduler,
                                                                    Keychain* keychain,
                                                                    SettingsBackend* settings,
                                                                    InstallIdentity* install,
                                                                    QUrl base) {
    settings->remove(QLatin1String(legacyMirrorKey));
    std::function<std::optional<QString>()> reading = [keychain] {
        return read(*keychain, QLatin1String(service), QLatin1String(sessionAccount));
    };
    auto loaded = scheduler->offMain<std::optional<QString>>(std::move(reading));
    std::optional<QString> session = co_await std::move(loaded);
    co_return std::unique_ptr<AccountIdentity>(new AccountIdentity(
        scheduler, keychain, settings, install, std::move(base), std::move(session)));
}

void AccountIdentity::setAccount(std::optional<Account> account) {
    if (account_ == account) return;
    account_ = std::move(account);
    emit accountChanged();
}

void AccountIdentity::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void AccountIdentity::setLastError(std::optional<QString> text) {
    if (lastError_ == text) return;
    lastError_ = std::move(text);
    emit lastErrorChanged();
}

void AccountIdentity::setAwaitingCode(bool awaiting) {
    if (awaitingCode_ == awaiting) return;
    awaitingCode_ = awaiting;
    emit awaitingCodeChanged();
}

bool AccountIdentity::applyAccountJson(const QByteArray& body) {
    const QJsonValue email =
        objectOf(body).value(QLatin1String("account")).toObject().value(QLatin1String("email"));
    // An empty address names nobody: it does not sign anyone in.
    if (!email.isString() || email.toString().isEmpty()) return false;
    setAccount(Account{email.toString()});
    install_->persistBoundUserId(email.toString());
    emit accountDidChange();
    return true;
}

QCoro::Task<void> AccountIdentity::clearSession() {
    QPointer self(this);
    session_.reset();
    setAccount(std::nullopt);
    setAwaitingCode(false);
    Keychain* keychain = keychain_;
    settings_->remove(QLatin1String(legacyMirrorKey));
    std::function<bool()> removing = [keychain] {
        return keychain->remove(QLatin1String(service), QLatin1String(sessionAccount)).has_value();
    };
    auto removed = scheduler_->offMain<bool>(std::move(removing));
    co_await std::move(removed);
    if (!self) co_return;
    emit accountDidChange();
}

QCoro::Task<void> AccountIdentity::refresh() {
    QPointer self(this);
    if (!session_ || session_->isEmpty()) co_return;
    auto asking =
        exchange(route(base_, "api/account"), "GET", session_, std::nullopt, refreshTimeout);
    const std::optional<Answer> answer = co_await std::move(asking);
    if (!self || !answer) co_return;
    if (answer->status == 200) {
        applyAccountJson(answer->body);
    } else if (answer->status == 401) {
        auto clearing = clearSession();
        co_await std::move(clearing);
    }
}

QCoro::Task<void> AccountIdentity::requestCode(QString email) {
    QPointer self(this);
    const QString normalised = email.trimmed().toLower();
    if (!normalised.contains(u'@') || !normalised.contains(u'.')) {
        setLastError(badEmailText());
        co_return;
    }
    if (busy_) co_return;
    setBusy(true);
    setLastError(std::nullopt);
    auto asking = exchange(route(base_, "api/login/request"), "POST", std::nullopt,
                           QJsonObject{{QStringLiteral("email"), normalised}}, codeTimeout);
    const std::optional<Answer> answer = co_await std::move(asking);
    if (!self) co_return;
    if (!answer) {
        setLastError(QStringLiteral("网络不通，登录码没发出去。"));
    } else if (answer->status >= 200 && answer->status <= 299) {
        const QJsonValue throttled = objectOf(answer->body).value(QLatin1String("throttled"));
        if (throttled.isBool() && throttled.toBool()) setLastError(throttledText());
        setAwaitingCode(true);
    } else if (answer->status == 502) {
        setLastError(QStringLiteral("邮件没发出去（不是你的问题），过一会儿再试。"));
    } else if (answer->status == 429) {
        setLastError(QStringLiteral("要得太频繁了，等几分钟再试。"));
    } else {
        setLastError(QStringLiteral("发不出去（%1），稍后再试。").arg(answer->status));
    }
    setBusy(false);
}

QCoro::Task<void> AccountIdentity::redeem(QString code) {
    QPointer self(this);
    QString cleaned;
    for (const QChar c : code.toUpper()) {
        if (c.isLetterOrNumber()) cleaned.append(c);
    }
    if (cleaned.isEmpty() || busy_) co_return;
    setBusy(true);
    setLastError(std::nullopt);
    auto asking = exchange(route(base_, "api/login/redeem"), "POST", std::nullopt,
                           QJsonObject{{QStringLiteral("code"), cleaned},
                                       {QStringLiteral("install_id"), install_->installId()}},
                           codeTimeout);
    const std::optional<Answer> answer = co_await std::move(asking);
    if (!self) co_return;
    const QJsonValue token =
        answer ? objectOf(answer->body).value(QLatin1String("session")) : QJsonValue();
    if (!answer) {
        setLastError(QStringLiteral("网络不通，没能登录。"));
    } else if (answer->status != 200 || !token.isString()) {
        setLastError(message(answer->body, answer->status));
    } else {
        Keychain* keychain = keychain_;
        const QString value = token.toString();
        std::function<bool()> storing = [keychain, value] {
            return write(*keychain, QLatin1String(service), QLatin1String(sessionAccount), value);
        };
        auto stored = scheduler_->offMain<bool>(std::move(storing));
        const bool kept = co_await std::move(stored);
        if (!self) co_return;
        if (!kept) {
            setLastError(QStringLiteral("登录凭证没能写入钥匙串，请重试。"));
        } else {
            session_ = value;
            const bool applied = applyAccountJson(answer->body);
            setAwaitingCode(false);
            if (applied) logEvent("account signed in");
            auto refreshing = refresh();
            co_await std::move(refreshing);
            if (!self) co_return;
        }
    }
    setBusy(false);
}

QCoro::Task<void> AccountIdentity::signOut() {
    QPointer self(this);
    const std::optional<QString> old = session_;
    auto clearing = clearSession();
    co_await std::move(clearing);
    if (!self || !old || old->isEmpty()) co_return;
    auto telling =
        exchange(route(base_, "api/login/signout"), "POST", old, std::nullopt, signOutTimeout);
    co_await std::move(telling);
}

QCoro::Task<bool> AccountIdentity::deleteAccount() {
    QPointer self(this);
    if (!session_ || session_->isEmpty() || busy_) co_return false;
    setBusy(true);
    setLastError(std::nullopt);
    auto asking =
        exchange(route(base_, "api/account/delete"), "POST", session_,
                 QJsonObject{{QStringLiteral("confirm"), QStringLiteral("DELETE")}}, codeTimeout);
    const std::optional<Answer> answer = co_await std::move(asking);
    if (!self) co_return false;
    if (!answer) {
        setLastError(QStringLiteral("网络不通，账号没有删除。"));
        setBusy(false);
        co_return false;
    }
    const QJsonValue error = objectOf(answer->body).value(QLatin1String("error"));
    const bool gone = answer->status == 200 ||
                      (error.isString() && error.toString() == QLatin1String("account_not_found"));
    if (gone || answer->status == 401) {
        auto clearing = clearSession();
        co_await std::move(clearing);
        if (!self) co_return false;
    }
    if (!gone) {
        // A 401 says only that this session is no longer valid: the account may well still
        // exist, so the user signs in again to delete it.
        setLastError(answer->status == 401
                         ? signInAgainToDeleteText()
                         : QStringLiteral("账号没能删除（%1），稍后再试。").arg(answer->status));
    }
    setBusy(false);
    co_return gone;
}

QString AccountIdentity::message(const QByteArray& redeemErrorBody, int status) {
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

QString AccountIdentity::badEmailText() {
    return QStringLiteral("这个邮箱看着不对，检查一下。");
}

QString AccountIdentity::throttledText() {
    return QStringLiteral("刚才已经发过一封了，去邮箱找那个码。15 分钟内最多 3 封。");
}

QString AccountIdentity::signInAgainToDeleteText() {
    return QStringLiteral("登录已失效，请重新登录后再删除账号。");
}

std::optional<QString> AccountIdentity::read(Keychain& keychain, const QString& service,
                                             const QString& account) {
    const std::optional<QByteArray> data = keychain.read(service, account);
    if (!data) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool AccountIdentity::write(Keychain& keychain, const QString& service, const QString& account,
                            const QString& value) {
    // The keychain logs why it failed; nothing goes anywhere else.
    return keychain.write(service, account, value.toUtf8(), QStringLiteral("Orvel account session"))
        .has_value();
}

}  // namespace orvel
