/*
 * Turns a transport-level error code into the sentence shown to the user. The switch has no
 * default, so a compiler that checks enum switches can point out a new code without a text.
 */
#include "UrlError.h"

namespace orvel {

QString urlErrorDescription(UrlErrorCode code) {
    switch (code) {
        case UrlErrorCode::cancelled:
            return QStringLiteral("已取消");
        case UrlErrorCode::badUrl:
            return QStringLiteral("URL 无效。");
        case UrlErrorCode::timedOut:
            return QStringLiteral("请求超时。");
        case UrlErrorCode::unsupportedUrl:
            return QStringLiteral("不支持的 URL。");
        case UrlErrorCode::cannotFindHost:
            return QStringLiteral("未能找到使用指定主机名的服务器。");
        case UrlErrorCode::cannotConnectToHost:
            return QStringLiteral("未能连接到服务器。");
        case UrlErrorCode::networkConnectionLost:
            return QStringLiteral("网络连接已中断。");
        case UrlErrorCode::dnsLookupFailed:
            return QStringLiteral("DNS 查询失败。");
        case UrlErrorCode::notConnectedToInternet:
            return QStringLiteral("似乎已断开与互联网的连接。");
        case UrlErrorCode::badServerResponse:
            return QStringLiteral("服务器响应无效。");
        case UrlErrorCode::secureConnectionFailed:
            return QStringLiteral("发生了 SSL 错误，无法建立与该服务器的安全连接。");
        case UrlErrorCode::serverCertificateUntrusted:
            return QStringLiteral("此服务器的证书无效。");
        // The unknown code leaves the switch and shares the final text with any value outside the
        // enum, so the result is never empty.
        case UrlErrorCode::unknown:
            break;
    }
    return QStringLiteral("未知错误。");
}

}  // namespace orvel
