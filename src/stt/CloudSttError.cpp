#include "CloudSttError.h"

#include "store/InstallIdentity.h"

namespace orvel {

QString CloudSttError::errorDescription() const {
    switch (kind) {
        case Kind::url:
            return urlErrorDescription(urlCode);
        case Kind::http:
            return message;
        case Kind::missingCredential:
            return missingCredentialMessage();
        case Kind::connectTimeout:
            return QStringLiteral("识别服务连不上");
        case Kind::shortAudio:
            return QStringLiteral("录音太短，再说长一点");
        case Kind::unreadable:
            return QStringLiteral("Grok 返回了无法解析的结果");
    }
    return {};
}

bool CloudSttError::operator==(const CloudSttError& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
        case Kind::url:
            return urlCode == other.urlCode;
        case Kind::http:
            return status == other.status && message == other.message;
        default:
            return true;
    }
}

}  // namespace orvel
