#include "RequestFailure.h"

namespace orvel {
namespace {

struct Describer {
    QString operator()(const OrvelError& error) const { return error.errorDescription(); }
    QString operator()(UrlErrorCode code) const { return urlErrorDescription(code); }
    QString operator()(const CodingError& error) const {
        return error.direction == CodingError::Direction::encoding
                   ? QStringLiteral("未能写入数据，因为它的格式不正确。")
                   : QStringLiteral("未能读取数据，因为它的格式不正确。");
    }
};

}  // namespace

QString describe(const RequestFailure& failure) {
    return std::visit(Describer{}, failure);
}

}  // namespace orvel
