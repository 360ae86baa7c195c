// The speech upload of CloudSpeechSession: request, deadline and answer.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <functional>

#include "CloudSpeechSession.h"
#include "SttKeytermPolicy.h"
#include "audio/PcmFormat.h"
#include "audio/Wav.h"
#include "net/RegistrationClient.h"
#include "platform/DeadlineRace.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "support/Log.h"

namespace orvel {
namespace {

using Response = HttpTransport::Response;

QByteArray textField(const QByteArray& boundary, const QByteArray& name, const QByteArray& value) {
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"" + name +
           "\"\r\n\r\n" + value + "\r\n";
}

QByteArray multipartBody(const QByteArray& boundary, const QStringList& keyterms,
                         const QByteArray& wav) {
    QByteArray body = textField(boundary, "model", "grok-voice-transcribe-2.0");
    for (const QString& term : SttKeytermPolicy::uploadTerms(keyterms)) {
        body += textField(boundary, "keyterm", term.toUtf8());
    }
    body += "--" + boundary + "\r\n" +
            "Content-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n" +
            "Content-Type: audio/wav\r\n\r\n";
    body += wav;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

QCoro::Task<tl::expected<Response, SttFailure>> postForSpeech(QNetworkRequest request,
                                                              QByteArray body, CancelToken cancel,
                                                              std::function<void()> onSent) {
    auto posting = HttpTransport::post(std::move(request), std::move(body), std::move(cancel),
                                       std::move(onSent));
    auto response = co_await posting;
    // The transport reports `cancelled` only for an abort through the token: the caller's
    // cancel, not a network failure to show.
    if (!response && response.error() == UrlErrorCode::cancelled) {
        co_return tl::unexpected(SttFailure(TaskCancelled{}));
    }
    if (!response) co_return tl::unexpected(SttFailure(CloudSttError::url(response.error())));
    co_return std::move(*response);
}

tl::expected<CloudSpeechSession::Transcript, SttFailure> transcriptFrom(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const QJsonValue text = document.object().value(QStringLiteral("text"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !text.isString()) {
        return tl::unexpected(SttFailure(CloudSttError::unreadable()));
    }
    CloudSpeechSession::Transcript transcript{text.toString(), {}};
    for (const QJsonValue entry : document.object().value(QStringLiteral("words")).toArray()) {
        if (auto word = WordTiming::fromJson(entry)) transcript.words.append(std::move(*word));
    }
    return transcript;
}

}  // namespace

QCoro::Task<tl::expected<CloudSpeechSession::Transcript, SttFailure>>
CloudSpeechSession::transcribeDetailed(CloudServices services, QByteArray pcm16,
                                       QStringList keyterms, bool verification,
                                       BeforePost beforePost, CancelToken cancel,
                                       std::optional<StoredSession> stored,
                                       std::function<void()> onSent) {
    if (pcm16.size() <= PcmFormat::kMinimumBytes) {
        co_return tl::unexpected(SttFailure(CloudSttError::shortAudio()));
    }
    const QByteArray boundary =
        "Orvel-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QStringList terms =
        verification ? SttKeytermPolicy::verification(keyterms) : QStringList{};
    const QByteArray body = multipartBody(boundary, terms, Wav::encode(pcm16));

    if (const auto held = services.install->credential(); !held || held->isEmpty()) {
        // A first start, or one whose registration failed: the install asks the backend for
        // its credential before the first hosted request, so that dictation works without a
        // restart once the backend can be reached.
        auto obtaining =
            RegistrationClient::obtainCredential(services.install, services.base, services.timeout);
        co_await std::move(obtaining);
        if (cancel.isCancelled()) co_return tl::unexpected(SttFailure(TaskCancelled{}));
    }
    // Copied under the install's lock; an absent or empty credential sends nothing.
    const std::optional<QString> bearer = services.install->credential();
    if (!bearer || bearer->isEmpty()) {
        co_return tl::unexpected(SttFailure(CloudSttError::missingCredential()));
    }

    if (!stored) {
        auto reading = AccountIdentity::readStoredSession(services.scheduler, services.keychain);
        stored = co_await std::move(reading);
    }
    const std::optional<QString>& session = *stored;

    QNetworkRequest request(endpoint(services.base));
    HttpTransport::attachHosted(request, *bearer, session);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    // The deadline bounds the whole call; an idle timeout of the same length could only race
    // it and report the wrong error.
    request.setTransferTimeout(0);

    if (beforePost) {
        if (auto failure = beforePost()) co_return tl::unexpected(std::move(*failure));
    }

    const Date start = services.scheduler->now();
    auto sending =
        dataCancellable(services, std::move(request), body, std::move(cancel), std::move(onSent));
    const auto response = co_await sending;
    const double elapsed = services.scheduler->now() - start;
    if (!response) {
        logEvent("stt http failed elapsed=%.1f %s", elapsed,
                 qUtf8Printable(orvel::describe(response.error())));
        co_return tl::unexpected(response.error());
    }
    logEvent("stt http elapsed=%.1f status=%d bytes=%d", elapsed, response->status,
             static_cast<int>(response->body.size()));
    if (response->status >= 200 && response->status <= 299) {
        co_return transcriptFrom(response->body);
    }
    co_return tl::unexpected(SttFailure(
        CloudSttError::http(response->status, describe(response->status, response->body))));
}

QCoro::Task<tl::expected<HttpTransport::Response, SttFailure>> CloudSpeechSession::dataCancellable(
    CloudServices services, QNetworkRequest request, QByteArray body, CancelToken cancel,
    std::function<void()> onSent) {
    std::function<QCoro::Task<tl::expected<Response, SttFailure>>(CancelToken)> operation =
        [request = std::move(request), body = std::move(body), onSent = std::move(onSent)](
            CancelToken token) { return postForSpeech(request, body, std::move(token), onSent); };
    const double seconds = std::chrono::duration<double>(services.timeout).count();
    auto racing = withDeadline<Response, SttFailure>(
        services.scheduler, seconds, SttFailure(CloudSttError::connectTimeout()),
        SttFailure(TaskCancelled{}), std::move(operation), std::move(cancel));
    auto result = co_await racing;
    logEvent("stt protocol=%s", result ? qUtf8Printable(result->protocol) : "-");
    co_return result;
}

QUrl CloudSpeechSession::endpoint(const QUrl& base) {
    return QUrl(base.toString() + QStringLiteral("/api/stt"));
}

QString CloudSpeechSession::describe(int status, const QByteArray& body) {
    const QString text = HttpTransport::utf8(body).value_or(QString());
    QString message;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue error = object.value(QStringLiteral("error"));
        const QJsonValue candidates[] = {
            error.toObject().value(QStringLiteral("message")),
            object.value(QStringLiteral("message")),
            error,
        };
        for (const QJsonValue& candidate : candidates) {
            if (candidate.isString() && !candidate.toString().isEmpty()) {
                message = candidate.toString();
                break;
            }
        }
    }
    if (message.isEmpty()) {
        message = text.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : text;
    }
    return mapped(status, message);
}

QString CloudSpeechSession::mapped(int status, const QString& message) {
    switch (status) {
        case 401:
            return QStringLiteral("Orvel 代付暂时不可用。") + message;
        case 429:
            return QStringLiteral("请求太频繁，等几秒再试。") + message;
        case 503:
            // The server answers 503 too while it is busy or its database is out of reach; only
            // its own "no upstream key" means the key is missing.
            if (message == QLatin1String("no upstream key")) {
                return QStringLiteral("Orvel 代付还没配上 xAI Key。");
            }
            return QStringLiteral("Orvel 代付暂时忙不过来，稍后再试。");
        default:
            return QStringLiteral("Grok STT %1：").arg(status) + message;
    }
}

}  // namespace orvel
