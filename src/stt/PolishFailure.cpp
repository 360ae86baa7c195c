/*
 * Turns each kind of polish failure into text by visiting the variant; a new alternative needs its
 * own overload or the visit does not compile.
 */
#include "PolishFailure.h"

namespace orvel {
namespace {

struct PolishFailureDescriber {
    QString operator()(const OrvelError& error) const { return error.errorDescription(); }
    QString operator()(const BlockedBySecureInput&) const {
        return QStringLiteral("安全输入已开启，文字没有发出");
    }
    QString operator()(UrlErrorCode code) const { return urlErrorDescription(code); }
    QString operator()(QJsonParseError::ParseError error) const {
        // The offset is a filler: the message depends on the error code alone.
        return QJsonParseError{0, error}.errorString();
    }
};

}  // namespace

QString describe(const PolishFailure& failure) {
    return std::visit(PolishFailureDescriber{}, failure);
}

}  // namespace orvel
