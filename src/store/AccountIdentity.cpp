#include "AccountIdentity.h"

#include <QStringDecoder>

#include "platform/Keychain.h"

namespace orvel {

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

}  // namespace orvel
