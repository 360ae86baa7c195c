/*
 * Sends an edit to the backend for a spell review and turns the answer into issues. The check
 * first rules out edits with nothing to review, then needs an install credential, waits for the
 * stored session and posts the texts as JSON. A 200 answer goes through the parser, which tests
 * its shape and filters it. Since failures also give an empty list, the caller cannot tell them
 * from an answer without findings.
 */
#include "app/correction/CorrectionVerifier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSet>

#include "net/HttpTransport.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"

namespace orvel {

namespace {

QUrl endpoint(const QUrl& base) {
    QUrl url = base;
    QString path = url.path();
    // Keeps a path the base already has: "/v1" and "/v1/" both give "/v1/api/verify-correction",
    // and an empty path gives "/api/verify-correction".
    if (!path.endsWith(u'/')) path += u'/';
    url.setPath(path + QStringLiteral("api/verify-correction"));
    return url;
}

}  // namespace

QList<CorrectionIssue> CorrectionVerifier::interpret(const QByteArray& body,
                                                     const QStringList& protectedTerms) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return {};
    const QJsonValue issues = document.object().value(QStringLiteral("issues"));
    if (!issues.isArray()) return {};
    const QJsonArray list = issues.toArray();
    // One element that is not an object voids the whole answer, even if the others are well
    // formed. An object with a missing or empty form is merely skipped below, and the rest are
    // kept.
    for (const QJsonValue& element : list) {
        if (!element.isObject()) return {};
    }
    QSet<QString> protectedLower;
    for (const QString& term : protectedTerms) protectedLower.insert(term.toLower());
    QList<CorrectionIssue> found;
    for (const QJsonValue& element : list) {
        const QJsonObject issue = element.toObject();
        const QJsonValue wrong = issue.value(QStringLiteral("wrong"));
        const QJsonValue right = issue.value(QStringLiteral("right"));
        if (!wrong.isString() || !right.isString()) continue;
        if (wrong.toString().isEmpty() || right.toString().isEmpty()) continue;
        // The request names the protected terms too, but filtering here means the result does not
        // depend on the backend respecting them. Only the wrong side is tested, so a protected
        // term may still be proposed as the right one.
        if (protectedLower.contains(wrong.toString().toLower())) continue;
        const QJsonValue why = issue.value(QStringLiteral("why"));
        found.append(
            {wrong.toString(), right.toString(), why.isString() ? why.toString() : QString()});
    }
    return found;
}

// The arguments are taken by value because the coroutine outlives the call: the protected terms
// are needed again after both waits, when the caller's own copies may be gone.
QCoro::Task<QList<CorrectionIssue>> CorrectionVerifier::check(CloudServices services,
                                                              QString original, QString corrected,
                                                              QStringList protectedTerms) {
    const QString before = original.trimmed();
    const QString after = corrected.trimmed();
    // Settled before the credential is read or anything is sent; an edit that only adds spaces at
    // the ends counts as no edit.
    if (before.isEmpty() || after.isEmpty() || before == after) co_return {};
    const std::optional<QString> credential =
        services.install ? services.install->credential() : std::nullopt;
    if (!credential || credential->isEmpty()) co_return {};

    auto reading = AccountIdentity::readStoredSession(services.scheduler, services.keychain);
    // The session may be absent and the request still goes out; only the credential is required.
    const std::optional<QString> session = co_await std::move(reading);

    QNetworkRequest request(endpoint(services.base));
    HttpTransport::attachHosted(request, *credential, session);  // 20 s
    request.setRawHeader("Content-Type", "application/json");
    const QJsonObject body{
        {QStringLiteral("original"), before},
        {QStringLiteral("corrected"), after},
        {QStringLiteral("protected"), QJsonArray::fromStringList(protectedTerms)},
    };
    auto sending =
        HttpTransport::post(std::move(request), QJsonDocument(body).toJson(QJsonDocument::Compact));
    const auto response = co_await std::move(sending);
    if (!response || response->status != 200) co_return {};
    co_return interpret(response->body, protectedTerms);
}

}  // namespace orvel
