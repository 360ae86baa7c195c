/*
 * Sorts a recognition failure into a class and a line for the user, and judges whether a polished
 * text may stand in for the transcript. An SttFailure is narrowed to a CloudSttError, then goes by
 * kind to the URL-code or HTTP-status rule. The class and the toast are separate mappings, so a
 * timeout counts as network for one and has its own wording in the other. The toast and status
 * lines both start from cloudToast, which keeps their wording in step. The polish verdict compares
 * protected fragments first and lengths after.
 */
#include "app/dictation/DictationGate.h"

#include <QRegularExpression>

#include "support/Graphemes.h"

namespace orvel::DictationGate {

// Tests against `other` alone, so a class added to the enum counts as recoverable unless it is
// excluded here.
bool isRecoverable(CloudFailure failure) {
    return failure != CloudFailure::other;
}

// The platform's network stack has no codes for a blocked cellular link, roaming or a call in
// progress; the remaining disconnection codes are these.
bool isDisconnected(UrlErrorCode code) {
    switch (code) {
        case UrlErrorCode::notConnectedToInternet:
        case UrlErrorCode::networkConnectionLost:
        case UrlErrorCode::cannotFindHost:
        case UrlErrorCode::cannotConnectToHost:
        case UrlErrorCode::dnsLookupFailed:
            return true;
        default:
            return false;
    }
}

// Any status not listed is `other`, including 429 and the remaining 5xx codes.
CloudFailure cloudFailure(int httpStatus) {
    switch (httpStatus) {
        case 408:
        case 500:
        case 502:
        case 503:
        case 504:
            return CloudFailure::transient;
        default:
            return CloudFailure::other;
    }
}

CloudFailure cloudFailure(UrlErrorCode code) {
    // timedOut stays out of isDisconnected because toastForUrl words it differently; only the
    // class treats the two alike.
    if (isDisconnected(code) || code == UrlErrorCode::timedOut) return CloudFailure::network;
    return CloudFailure::other;
}

CloudFailure cloudFailure(const CloudSttError& error) {
    switch (error.kind) {
        case CloudSttError::Kind::url:
            return cloudFailure(error.urlCode);
        case CloudSttError::Kind::http:
            return cloudFailure(error.status);
        case CloudSttError::Kind::missingCredential:
            return CloudFailure::missingCredential;
        case CloudSttError::Kind::connectTimeout:
            return CloudFailure::network;
        case CloudSttError::Kind::shortAudio:
        case CloudSttError::Kind::unreadable:
            return CloudFailure::other;
    }
    // Reached only by a kind the switch does not list.
    return CloudFailure::other;
}

CloudFailure cloudFailure(const SttFailure& error) {
    // get_if gives null when the failure holds another alternative, which then counts as `other`.
    if (const auto* cloud = std::get_if<CloudSttError>(&error)) return cloudFailure(*cloud);
    return CloudFailure::other;
}

namespace {

CloudToast toastForUrl(UrlErrorCode code) {
    if (code == UrlErrorCode::timedOut) return CloudToast::timeout;
    if (isDisconnected(code)) return CloudToast::offline;
    return CloudToast::failed;
}

}  // namespace

CloudToast cloudToast(const SttFailure& error) {
    const auto* cloud = std::get_if<CloudSttError>(&error);
    if (!cloud) return CloudToast::failed;
    switch (cloud->kind) {
        case CloudSttError::Kind::connectTimeout:
            return CloudToast::timeout;
        case CloudSttError::Kind::http:
            // Reuses the retry classes: 503 is transient and shows as unavailable, while 401 shows
            // as failed.
            return cloudFailure(cloud->status) == CloudFailure::transient ? CloudToast::unavailable
                                                                          : CloudToast::failed;
        case CloudSttError::Kind::url:
            return toastForUrl(cloud->urlCode);
        default:
            return CloudToast::failed;
    }
}

// `saved` only picks the wording; nothing is stored here, so the caller must know the audio's fate
// first.
QString cloudToastLine(const SttFailure& error, bool saved) {
    switch (cloudToast(error)) {
        case CloudToast::offline:
            return saved ? QStringLiteral("网络不通，语音已存进历史")
                         : QStringLiteral("网络不通，识别没发出去");
        case CloudToast::timeout:
            return saved ? QStringLiteral("识别超时，语音已存进历史") : QStringLiteral("识别超时");
        case CloudToast::unavailable:
            return saved ? QStringLiteral("识别服务暂时不可用，语音已存进历史")
                         : QStringLiteral("识别服务暂时不可用");
        case CloudToast::failed:
            break;
    }
    return saved ? QStringLiteral("识别没成功，语音已存进历史") : QStringLiteral("识别没成功");
}

QString cloudStatusLine(const SttFailure& error, bool saved) {
    QString line;
    switch (cloudToast(error)) {
        case CloudToast::offline:
            line = QStringLiteral("网络不通");
            break;
        case CloudToast::timeout:
            line = QStringLiteral("识别超时");
            break;
        case CloudToast::unavailable:
            line = QStringLiteral("识别服务暂时不可用");
            break;
        case CloudToast::failed:
            line = QStringLiteral("识别没成功");
            break;
    }
    // toastLineOf looks for this exact separator, spaces included: "网络不通 · 语音已存进历史" becomes
    // "网络不通，语音已存进历史", the same words as cloudToastLine.
    if (saved) line += QStringLiteral(" · 语音已存进历史");
    return line;
}

QString sessionFailureToastLine(const SttFailure& error, bool saved) {
    const auto* cloud = std::get_if<CloudSttError>(&error);
    if (cloud && cloud->kind == CloudSttError::Kind::shortAudio) return cloud->errorDescription();
    return cloudToastLine(error, saved);
}

QString toastLineOf(const QString& statusLine) {
    QString line = statusLine;
    return line.replace(QStringLiteral(" · "), QStringLiteral("，"));
}

QSet<QString> protectedFragments(const QString& text) {
    static const char* const patterns[] = {
        R"(https?://[^\s，。；！？、)）\]}]+)",
        R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})",
        R"((?:[$¥￥€£]\s*)?\d+(?:[.,:/-]\d+)*(?:%|元|美元|分钟|小时|天|月|年)?)",
        R"((?:⌘|⌥|⌃|⇧|Command|Option|Control|Shift)\s*\+?\s*[A-Z0-9]+)",
        R"(`[^`\n]+`)",
    };
    QSet<QString> fragments;
    for (const char* pattern : patterns) {
        const QRegularExpression re(QString::fromUtf8(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid()) continue;
        auto it = re.globalMatch(text);
        while (it.hasNext()) fragments.insert(it.next().captured(0).toLower());
    }
    return fragments;
}

// Fragments are checked before any length rule, so even a very short transcript is refused when
// one is lost.
PolishVerdict polishVerdict(const QString& raw, const QString& polished, OutputMode mode) {
    if (mode == OutputMode::raw || mode == OutputMode::answer) return PolishVerdict::accept;
    const QSet<QString> kept = protectedFragments(polished);
    for (const QString& fragment : protectedFragments(raw)) {
        // Needs an exact match after lower-casing: "50%" rewritten as "50 %" yields only "50" and
        // is refused. Fragments that appear only in the polish are not looked at, nor is how often
        // one occurs.
        if (!kept.contains(fragment)) return PolishVerdict::protectedChanged;
    }
    const double r = double(Graphemes::count(raw.trimmed()));
    const double p = double(Graphemes::count(polished.trimmed()));
    // Under 12 graphemes the ratios say little. An empty polish also passes here, so `accept` does
    // not promise any text.
    if (r < 12 || p == 0) return PolishVerdict::accept;
    if (mode == OutputMode::organize) {
        // Organizing may shorten freely, so there is no lower bound; 30 graphemes may grow to 100.
        return p > 2 * r + 40 ? PolishVerdict::tooLong : PolishVerdict::accept;
    }
    // For 100 graphemes, more than 180 is too long and fewer than 35 too short. The added 20 gives
    // short texts room to grow.
    if (p > 1.6 * r + 20) return PolishVerdict::tooLong;
    if (p < 0.35 * r) return PolishVerdict::tooShort;
    return PolishVerdict::accept;
}

}  // namespace orvel::DictationGate
