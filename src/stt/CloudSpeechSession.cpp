#include "CloudSpeechSession.h"

#include "audio/PcmFormat.h"
#include "platform/SecureInput.h"
#include "store/AccountIdentity.h"

namespace orvel {
namespace {

QCoro::Task<CloudSpeechSession::Result> failed(SttFailure failure) {
    co_return tl::unexpected(std::move(failure));
}

}  // namespace

CloudSpeechSession::CloudSpeechSession(CloudServices services, std::shared_ptr<MicFanout> recording)
    : services_(std::move(services)),
      recording_(recording ? recording : std::make_shared<MicFanout>()),
      ownsRecording_(!recording),
      stopped_(*services_.scheduler) {
    // A recording of its own has no other consumer: without one it would keep every chunk
    // a second time as a backlog.
    if (ownsRecording_) recording_->attachPcmLive([](const QByteArray&) {});
}

std::shared_ptr<CloudSpeechSession> CloudSpeechSession::create(
    CloudServices services, std::shared_ptr<MicFanout> recording) {
    return std::shared_ptr<CloudSpeechSession>(
        new CloudSpeechSession(std::move(services), std::move(recording)));
}

void CloudSpeechSession::sendAudio(const QByteArray& pcm) {
    if (pcm.isEmpty()) return;
    std::lock_guard lock(mutex_);
    if (stopRequested_) return;
    if (held_) {
        held_->append(pcm);
        return;
    }
    // The dictation's recording holds the chunk already (the fan-out appends before it hands
    // the chunk on); a recording of the session's own gets it here.
    if (ownsRecording_) recording_->ingestPcm(pcm);
    to_ += pcm.size();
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

void CloudSpeechSession::setOnUploaded(std::function<void()> onUploaded) {
    onUploaded_ = std::move(onUploaded);
}

CancelToken CloudSpeechSession::cancelLocked() {
    discarded_ = true;
    stopLocked();
    return cancelled_;
}

void CloudSpeechSession::requestCancel() {
    CancelToken cancelling;
    {
        std::lock_guard lock(mutex_);
        cancelling = cancelLocked();
    }
    // Outside the lock: the upload's abort runs in here.
    cancelling.cancel();
    stopped_.set();
}

QByteArray CloudSpeechSession::takePcmAndCancel() {
    QByteArray copy;
    bool held = false;
    qsizetype from = 0;
    qsizetype to = 0;
    CancelToken cancelling;
    {
        std::lock_guard lock(mutex_);
        held = held_.has_value();
        if (held) copy = *held_;
        from = from_;
        to = to_;
        cancelling = cancelLocked();
    }
    if (!held && to > from) {
        // Read outside the lock (the fan-out's consumer holds the fan-out's lock when it
        // calls sendAudio) and kept here, shared with the recording rather than copied: the
        // dictation stops archiving right after a cancel, and the audio stays in place until
        // the session is done with it.
        copy = recording_->archiveRange(from, to);
        std::lock_guard lock(mutex_);
        if (!held_) held_ = copy;
    }
    cancelling.cancel();
    stopped_.set();
    return copy;
}

QByteArray CloudSpeechSession::takeSegmentPcm() {
    qsizetype from = 0;
    qsizetype to = 0;
    {
        std::lock_guard lock(mutex_);
        if (discarded_) return {};
        if (held_) return std::exchange(*held_, QByteArray());
        if (ownsRecording_) {
            // Nobody else reads a recording of the session's own: hand it over whole.
            from_ = to_ = 0;
            return recording_->takeArchive();
        }
        from = std::exchange(from_, to_);
        to = to_;
    }
    return recording_->archiveRange(from, to);
}

QByteArray CloudSpeechSession::peekPcm() const {
    qsizetype from = 0;
    qsizetype to = 0;
    {
        std::lock_guard lock(mutex_);
        if (held_) return *held_;
        from = from_;
        to = to_;
    }
    return recording_->archiveRange(from, to);
}

QList<WordTiming> CloudSpeechSession::lastWords() const {
    return lastWords_;
}

void CloudSpeechSession::dumpAudio() {
    std::lock_guard lock(mutex_);
    discarded_ = true;
    held_.reset();
    from_ = to_;
    if (ownsRecording_) {
        recording_->clearArchive();
        from_ = to_ = 0;
    }
}

bool CloudSpeechSession::isDiscarded() const {
    std::lock_guard lock(mutex_);
    return discarded_;
}

QCoro::Task<CloudSpeechSession::Result> CloudSpeechSession::transcribe(
    std::function<void(QString)> onPartial, CancelToken cancel) {
    onPartial_ = std::move(onPartial);
    return runTranscribe(shared_from_this(), std::move(cancel));
}

QCoro::Task<CloudSpeechSession::Result> CloudSpeechSession::runTranscribe(
    std::shared_ptr<CloudSpeechSession> self, CancelToken cancel) {
    // The caller's cancel is the session's: it ends the wait for the stop as well as the
    // upload. Held weakly, as the token may outlive the session.
    std::weak_ptr<CloudSpeechSession> weak = self;
    const quint64 registration = cancel.onCancel([weak] {
        if (const auto session = weak.lock()) session->requestCancel();
    });
    // The account session is read from the keychain while the user speaks: the upload after
    // the stop need not wait for it.
    std::optional<QCoro::Task<std::optional<QString>>> readingSession;
    if (self->services_.keychain) {
        readingSession =
            AccountIdentity::readStoredSession(self->services_.scheduler, self->services_.keychain);
    }
    auto stopping = self->stopped_.wait();
    co_await std::move(stopping);
    std::optional<StoredSession> stored;
    if (readingSession) stored = co_await std::move(*readingSession);
    if (self->isDiscarded()) {
        cancel.removeOnCancel(registration);
        self->dumpAudio();
        co_return tl::unexpected(SttFailure(TaskCancelled{}));
    }
    auto uploading = upload(self, cancel, std::move(stored));
    Result result = co_await uploading;
    cancel.removeOnCancel(registration);
    co_return result;
}

QCoro::Task<CloudSpeechSession::Result> CloudSpeechSession::transcribeData(QByteArray pcm16,
                                                                           CancelToken cancel) {
    if (pcm16.size() <= PcmFormat::kMinimumBytes) return failed(CloudSttError::shortAudio());
    {
        std::lock_guard lock(mutex_);
        held_ = std::move(pcm16);
        discarded_ = false;
        // The given audio is live again: an earlier cancel of the session does not end it.
        if (cancelled_.isCancelled()) cancelled_ = CancelToken();
    }
    return upload(shared_from_this(), std::move(cancel));
}

std::optional<SttFailure> CloudSpeechSession::blockIfSecureInput(
    const std::shared_ptr<CloudSpeechSession>& self) {
    if (!self->services_.secureInput->isSecureInputEnabled()) return std::nullopt;
    self->dumpAudio();
    return SttFailure(BlockedBySecureInput{});
}

QCoro::Task<CloudSpeechSession::Result> CloudSpeechSession::upload(
    std::shared_ptr<CloudSpeechSession> self, CancelToken cancel,
    std::optional<StoredSession> stored) {
    if (auto blocked = blockIfSecureInput(self)) co_return tl::unexpected(*blocked);
    // The session's audio, taken from the recording in one step: shared with it, not copied.
    const QByteArray pcm = self->peekPcm();
    // Either a cancel of the session or one of the caller ends the request.
    CancelToken request;
    CancelToken session;
    {
        std::lock_guard lock(self->mutex_);
        session = self->cancelled_;
    }
    const quint64 bySession = session.onCancel([request] { request.cancel(); });
    const quint64 byCaller = cancel.onCancel([request] { request.cancel(); });
    // The check runs inside the upload awaited below, whose frame holds the session.
    BeforePost check = [self]() -> std::optional<SttFailure> { return blockIfSecureInput(self); };
    auto uploading = transcribeDetailed(self->services_, pcm, {}, false, std::move(check), request,
                                        std::move(stored), self->onUploaded_);
    auto result = co_await uploading;
    session.removeOnCancel(bySession);
    cancel.removeOnCancel(byCaller);
    self->dumpAudio();
    if (!result) co_return tl::unexpected(result.error());
    self->lastWords_ = result->words;
    co_return result->text;
}

}  // namespace orvel
