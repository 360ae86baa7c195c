#include "CloudSpeechSession.h"

#include "platform/SecureInput.h"

namespace orvel {
namespace {

QCoro::Task<CloudSpeechSession::Result> failed(SttFailure failure) {
    co_return tl::unexpected(std::move(failure));
}

}  // namespace

CloudSpeechSession::CloudSpeechSession(CloudServices services)
    : services_(std::move(services)), stopped_(*services_.scheduler) {}

std::shared_ptr<CloudSpeechSession> CloudSpeechSession::create(CloudServices services) {
    return std::shared_ptr<CloudSpeechSession>(new CloudSpeechSession(std::move(services)));
}

void CloudSpeechSession::sendAudio(const QByteArray& pcm) {
    if (pcm.isEmpty()) return;
    std::lock_guard lock(mutex_);
    if (!stopRequested_) pcm_.append(pcm);
}

void CloudSpeechSession::stopLocked() {
    stopRequested_ = true;
}

void CloudSpeechSession::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopLocked();
    }
    stopped_.set();
}

void CloudSpeechSession::requestCancel() {
    {
        std::lock_guard lock(mutex_);
        discarded_ = true;
        stopLocked();
    }
    stopped_.set();
}

QByteArray CloudSpeechSession::takePcmAndCancel() {
    QByteArray copy;
    {
        std::lock_guard lock(mutex_);
        copy = pcm_;
        discarded_ = true;
        stopLocked();
    }
    stopped_.set();
    return copy;
}

QByteArray CloudSpeechSession::takeSegmentPcm() {
    std::lock_guard lock(mutex_);
    if (discarded_) return {};
    return std::exchange(pcm_, {});
}

QByteArray CloudSpeechSession::peekPcm() const {
    std::lock_guard lock(mutex_);
    return pcm_;
}

QList<WordTiming> CloudSpeechSession::lastWords() const {
    return lastWords_;
}

void CloudSpeechSession::dumpAudio() {
    std::lock_guard lock(mutex_);
    discarded_ = true;
    pcm_.clear();
}

bool CloudSpeechSession::isDiscarded() const {
    std::lock_guard lock(mutex_);
    return discarded_;
}

QCoro::Task<CloudSpeechSession::Result> CloudSpeechSession::transcribe(
    std::function<void(QString)> onPartial) {
    onPartial_ = std::move(onPartial);
    return runTranscribe(shared_from_this());
}

QCoro::Task<CloudSpeechSession::Result> CloudSpeechSession::runTranscribe(
    std::shared_ptr<CloudSpeechSession> self) {
    // Awaited objects are named locals: GCC 12 destroys non-trivial temporaries of a co_await
    // expression twice.
    auto stopping = self->stopped_.wait();
    co_await std::move(stopping);
    if (self->isDiscarded()) {
        self->dumpAudio();
        co_return tl::unexpected(SttFailure(TaskCancelled{}));
    }
    auto uploading = upload(self);
    co_return co_await uploading;
}

QCoro::Task<CloudSpeechSession::Result> CloudSpeechSession::transcribeData(QByteArray pcm16) {
    if (pcm16.size() <= 3200) return failed(CloudSttError::shortAudio());
    {
        std::lock_guard lock(mutex_);
        pcm_ = std::move(pcm16);
        discarded_ = false;
    }
    return upload(shared_from_this());
}

std::optional<SttFailure> CloudSpeechSession::blockIfSecureInput(
    const std::shared_ptr<CloudSpeechSession>& self) {
    if (!self->services_.secureInput->isSecureInputEnabled()) return std::nullopt;
    self->dumpAudio();
    return SttFailure(BlockedBySecureInput{});
}

QCoro::Task<CloudSpeechSession::Result> CloudSpeechSession::upload(
    std::shared_ptr<CloudSpeechSession> self) {
    if (auto blocked = blockIfSecureInput(self)) co_return tl::unexpected(*blocked);
    const QByteArray pcm = self->peekPcm();
    // The check runs inside the upload awaited below, whose frame holds the session.
    BeforePost check = [self]() -> std::optional<SttFailure> { return blockIfSecureInput(self); };
    auto uploading = transcribeDetailed(self->services_, pcm, {}, false, std::move(check));
    auto result = co_await uploading;
    self->dumpAudio();
    if (!result) co_return tl::unexpected(result.error());
    self->lastWords_ = result->words;
    co_return result->text;
}

}  // namespace orvel
