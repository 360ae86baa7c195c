#include "GrokSTTSession.h"

#include "platform/SecureInput.h"

namespace orvel {
namespace {

QCoro::Task<GrokSTTSession::Result> failed(SttFailure failure) {
    co_return tl::unexpected(std::move(failure));
}

}  // namespace

// Suspends the transcribing task until a stop or cancel; the frame holding it keeps the
// session alive until then.
class GrokSTTSession::StopWait {
  public:
    explicit StopWait(GrokSTTSession* session) : session_(session) {}
    bool await_ready() const {
        std::lock_guard lock(session_->mutex_);
        return session_->stopRequested_;
    }
    bool await_suspend(std::coroutine_handle<> handle) {
        std::lock_guard lock(session_->mutex_);
        if (session_->stopRequested_) return false;
        session_->stopWait_ = handle;
        return true;
    }
    void await_resume() const {}

  private:
    GrokSTTSession* session_;
};

GrokSTTSession::GrokSTTSession(CloudServices services) : services_(std::move(services)) {}

std::shared_ptr<GrokSTTSession> GrokSTTSession::create(CloudServices services) {
    return std::shared_ptr<GrokSTTSession>(new GrokSTTSession(std::move(services)));
}

void GrokSTTSession::sendAudio(const QByteArray& pcm) {
    if (pcm.isEmpty()) return;
    std::lock_guard lock(mutex_);
    if (!stopRequested_) pcm_.append(pcm);
}

std::coroutine_handle<> GrokSTTSession::stopLocked() {
    if (stopRequested_) return {};
    stopRequested_ = true;
    return std::exchange(stopWait_, {});
}

void GrokSTTSession::resumeLater(std::coroutine_handle<> waiter) {
    // Never inside the caller's own call: the waiting task continues from the event loop.
    if (waiter) services_.scheduler->post([waiter] { waiter.resume(); });
}

void GrokSTTSession::requestStop() {
    std::coroutine_handle<> waiter;
    {
        std::lock_guard lock(mutex_);
        waiter = stopLocked();
    }
    resumeLater(waiter);
}

void GrokSTTSession::requestCancel() {
    std::coroutine_handle<> waiter;
    {
        std::lock_guard lock(mutex_);
        discarded_ = true;
        waiter = stopLocked();
    }
    resumeLater(waiter);
}

QByteArray GrokSTTSession::takePCMAndCancel() {
    QByteArray copy;
    std::coroutine_handle<> waiter;
    {
        std::lock_guard lock(mutex_);
        copy = pcm_;
        discarded_ = true;
        waiter = stopLocked();
    }
    resumeLater(waiter);
    return copy;
}

QByteArray GrokSTTSession::takeSegmentPCM() {
    std::lock_guard lock(mutex_);
    if (discarded_) return {};
    return std::exchange(pcm_, {});
}

QByteArray GrokSTTSession::peekPCM() const {
    std::lock_guard lock(mutex_);
    return pcm_;
}

QList<WordTiming> GrokSTTSession::lastWords() const {
    return lastWords_;
}

void GrokSTTSession::dumpAudio() {
    std::lock_guard lock(mutex_);
    discarded_ = true;
    pcm_.clear();
}

bool GrokSTTSession::isDiscarded() const {
    std::lock_guard lock(mutex_);
    return discarded_;
}

QCoro::Task<GrokSTTSession::Result> GrokSTTSession::transcribe(
    std::function<void(QString)> onPartial) {
    onPartial_ = std::move(onPartial);
    return runTranscribe(shared_from_this());
}

QCoro::Task<GrokSTTSession::Result> GrokSTTSession::runTranscribe(
    std::shared_ptr<GrokSTTSession> self) {
    // Awaited objects are named locals: GCC 12 destroys non-trivial temporaries of a co_await
    // expression twice.
    StopWait stopped(self.get());
    co_await stopped;
    if (self->isDiscarded()) {
        self->dumpAudio();
        co_return tl::unexpected(SttFailure(TaskCancelled{}));
    }
    auto uploading = upload(self);
    co_return co_await uploading;
}

QCoro::Task<GrokSTTSession::Result> GrokSTTSession::transcribeData(QByteArray pcm16) {
    if (pcm16.size() <= 3200) return failed(DictationGate::CloudSTTError::shortAudio());
    {
        std::lock_guard lock(mutex_);
        pcm_ = std::move(pcm16);
        discarded_ = false;
    }
    return upload(shared_from_this());
}

std::optional<SttFailure> GrokSTTSession::blockIfSecureInput(
    const std::shared_ptr<GrokSTTSession>& self) {
    if (!self->services_.secureInput->isSecureInputEnabled()) return std::nullopt;
    self->dumpAudio();
    return SttFailure(BlockedBySecureInput{});
}

QCoro::Task<GrokSTTSession::Result> GrokSTTSession::upload(std::shared_ptr<GrokSTTSession> self) {
    if (auto blocked = blockIfSecureInput(self)) co_return tl::unexpected(*blocked);
    const QByteArray pcm = self->peekPCM();
    // The check holds the session only weakly: the upload's own frame keeps it alive.
    std::weak_ptr<GrokSTTSession> weak = self;
    BeforePost check = [weak]() -> std::optional<SttFailure> {
        const auto session = weak.lock();
        return session ? blockIfSecureInput(session) : std::nullopt;
    };
    auto uploading = transcribeDetailed(self->services_, pcm, {}, false, std::move(check));
    auto result = co_await uploading;
    self->dumpAudio();
    if (!result) co_return tl::unexpected(result.error());
    self->lastWords_ = result->words;
    co_return result->text;
}

}  // namespace orvel
