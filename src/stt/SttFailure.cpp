/*
 * Picks the text for a failed transcription by the variant's alternative: cloud errors describe
 * themselves, while secure input and a cancel have fixed sentences.
 */
#include "SttFailure.h"

namespace orvel {
namespace {

struct SttFailureDescriber {
    QString operator()(const CloudSttError& error) const { return error.errorDescription(); }
    QString operator()(const BlockedBySecureInput&) const {
        return QStringLiteral("安全输入已开启，录音没有发出");
    }
    QString operator()(const TaskCancelled&) const { return QStringLiteral("已取消"); }
};

}  // namespace

QString describe(const SttFailure& failure) {
    return std::visit(SttFailureDescriber{}, failure);
}

}  // namespace orvel
