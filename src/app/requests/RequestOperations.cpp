/*
 * Turns speech or typing into a request, stores it, and delivers it to the report inbox. Audio
 * flows from the capture callback into pcm_, is taken out by finishRecording(), and comes back as
 * text appended to text_; submit() then stores that text and sends the stored row. Two counters
 * settle what late arrivals may still touch: recording_, under pcmLock_, for audio chunks and the
 * opening of the device, and sheet_ for transcripts and submissions. The coroutines are static and
 * hold a QPointer, which they test after each await before they use the object.
 */
#include "app/requests/RequestOperations.h"

#include "app/dictation/ChunkedTranscription.h"
#include "capture/MicCapture.h"
#include "inject/TextInjector.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "store/FeedbackStore.h"
#include "support/Log.h"
#include "sync/ReportClient.h"

namespace orvel {

namespace {

using Phase = RequestOperations::Phase;

const QString kSentStatus = QStringLiteral("需求已送到官方");

// A request travels to the report inbox as a report of no dictation.
FeedbackReport reportOf(const UserRequest& request) {
    // The -1 ids belong to no stored row; deliver() marks the outcome through the request's own id
    // instead.
    return FeedbackReport{.id = -1,
                          .dictationId = -1,
                          .text = request.text,
                          .engine = QStringLiteral("request"),
                          .note = QStringLiteral("语音提需求"),
                          .evidence = std::nullopt,
                          .createdAt = request.createdAt};
}

}  // namespace

RequestOperations::RequestOperations(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), callbacks_(std::move(callbacks)) {}

RequestOperations::~RequestOperations() {
    // Once the capture has stopped its callback never runs again, so it never sees this
    // object gone.
    stopCapture();
    pauses_.cancel();
}

qsizetype RequestOperations::recordedBytes() const {
    // The capture thread may be appending at this moment, so even reading the size needs the lock.
    std::lock_guard lock(pcmLock_);
    return pcm_.size();
}

void RequestOperations::setSheetOpen(bool value) {
    publish(sheetOpen_, value, &RequestOperations::sheetOpenChanged);
}

void RequestOperations::openSheet() {
    // The new number comes first: a transcription or submission begun for the previous opening no
    // longer matches and cannot write into the fields reset below.
    ++sheet_;
    setSheetOpen(true);
    setPhase(Phase::idle);
    publish(text_, QString(), &RequestOperations::textChanged);
    setError(std::nullopt);
    reloadList();
}

void RequestOperations::closeSheet() {
    if (phase_ == Phase::recording) stopCapture();
    {
        std::lock_guard lock(pcmLock_);
        pcm_.clear();
        ++recording_;  // chunks still on their way belong to no recording
    }
    setSheetOpen(false);
    setPhase(Phase::idle);
    setError(std::nullopt);
}

void RequestOperations::stopCapture() {
    // The engine stops before the callback is emptied, so the callback is not swapped while chunks
    // still arrive.
    ports_.mic.stopEngine();
    ports_.mic.setOnPcm16({});
}

void RequestOperations::startRecording() {
    // phase_ turns to recording only once the device is open, so starting_ is what refuses a
    // second press in between.
    if (callbacks_.dictating() || starting_) return;
    if (ports_.secureInput.isSecureInputEnabled()) {
        setError(QStringLiteral("密码框场景不能录音。"));
        return;
    }
    setError(std::nullopt);
    quint64 recording = 0;
    {
        std::lock_guard lock(pcmLock_);
        pcm_.clear();
        full_ = false;
        // Clearing the buffer and taking a new number happen under one lock, so a late chunk of
        // the previous recording cannot slip in between them.
        recording = ++recording_;
    }
    // Set before the engine starts, so the first chunks are kept. append() goes by the number and
    // not by phase_, which may still be idle when they arrive.
    ports_.mic.setOnPcm16([this, recording](const QByteArray& pcm) { append(pcm, recording); });
    const QString uid = callbacks_.microphoneUID();
    // Must come before the call: the coroutine runs at once up to its first suspension and may
    // clear the flag before it returns. Set afterwards, the flag could stay true and block later
    // recordings.
    starting_ = true;
    QCoro::Task<void> starting = startTask(QPointer<RequestOperations>(this), recording,
                                           uid.isEmpty() ? std::nullopt : std::optional(uid));
    Q_UNUSED(starting);
}

QCoro::Task<void> RequestOperations::startTask(QPointer<RequestOperations> self, quint64 recording,
                                               std::optional<QString> uid) {
    QCoro::Task<tl::expected<void, OrvelError>> opening = self->ports_.mic.start(std::move(uid));
    const tl::expected<void, OrvelError> started = co_await std::move(opening);
    if (!self) co_return;
    // Cleared before the number is compared, so an abandoned start does not keep the next one from
    // beginning.
    self->starting_ = false;
    {
        // Closed or finished while the device opened.
        std::lock_guard lock(self->pcmLock_);
        if (recording != self->recording_) co_return;
    }
    if (!started) {
        // phase_ has not been set to recording yet, so a failed start has only its callback to
        // undo.
        self->ports_.mic.setOnPcm16({});
        self->setError(QStringLiteral("麦克风打不开：") + started.error().errorDescription());
        co_return;
    }
    // pcmLock_ is released by now. A handler of phaseChanged() may call recordedBytes(), which
    // takes the same non-recursive mutex and would deadlock under it.
    self->setPhase(Phase::recording);
}

void RequestOperations::append(const QByteArray& pcm, quint64 recording) {
    bool filled = false;
    {
        std::lock_guard lock(pcmLock_);
        // Once full_ is set, further chunks end here, so the limit is announced once for a
        // recording.
        if (recording != recording_ || full_) return;
        // Only what still fits is taken. The limit is 16000 × 2 × 600 = 19,200,000 bytes: with
        // 19,199,000 held, a chunk of 3,200 adds its first 1,000 and fills the buffer.
        pcm_.append(pcm.constData(), std::min(pcm.size(), kMaximumBytes - pcm_.size()));
        filled = full_ = pcm_.size() >= kMaximumBytes;
    }
    // The capture may only be stopped from the main thread.
    if (filled) {
        // Queued on this object's thread, and dropped by Qt if the object is destroyed first. The
        // number travels along because the recording may have ended, or another begun, before the
        // call runs.
        QMetaObject::invokeMethod(
            this, [this, recording] { stopAtLimit(recording); }, Qt::QueuedConnection);
    }
}

void RequestOperations::stopAtLimit(quint64 recording) {
    {
        std::lock_guard lock(pcmLock_);
        if (recording != recording_) return;
    }
    if (phase_ != Phase::recording) return;
    logEvent("request recording reached its limit bytes=%lld", qlonglong(kMaximumBytes));
    finishRecording();
    // Set after finishRecording(), and it stays beside the transcript, since a successful
    // transcribeTask() does not touch the error line.
    setError(QStringLiteral("录音已满 10 分钟，自动停下了；录到的内容照常转写。"));
}

void RequestOperations::finishRecording() {
    // The capture stops before the bytes are taken, so the last chunks are part of the recording.
    stopCapture();
    QByteArray pcm;
    {
        std::lock_guard lock(pcmLock_);
        // Swapping empties pcm_ without copying up to 19.2 MB while the lock is held. The new
        // number then turns away any chunk still carrying the old one.
        pcm.swap(pcm_);
        ++recording_;
    }
    // The bound itself is refused: 3,200 bytes count as nothing recorded, while 3,202, one sample
    // more, are transcribed.
    if (pcm.size() <= kMinimumBytes) {
        setPhase(Phase::idle);
        setError(QStringLiteral("没录到声音，再试一次。"));
        return;
    }
    setPhase(Phase::transcribing);
    QCoro::Task<void> transcribing =
        transcribeTask(QPointer<RequestOperations>(this), std::move(pcm), sheet_);
    Q_UNUSED(transcribing);
}

QCoro::Task<void> RequestOperations::transcribeTask(QPointer<RequestOperations> self,
                                                    QByteArray pcm, quint64 sheet) {
    auto uploading = transcribeChunked(self->ports_.cloud, std::move(pcm), {}, false);
    const auto result = co_await std::move(uploading);
    if (!self) co_return;
    // Only openSheet() changes sheet_, so a sheet that was merely closed still takes its
    // transcript.
    if (sheet != self->sheet_) {
        logEvent("request transcript dropped: the sheet was opened again");
        co_return;
    }
    if (!result) {
        self->setPhase(Phase::idle);
        self->setError(QStringLiteral("转写失败：") + describe(result.error()) +
                       QStringLiteral("，可以直接打字。"));
        co_return;
    }
    const QString text = result->text.trimmed();
    // Read after the await, so words typed during the transcription are kept: with "A" in the
    // editor and "B" recognised, the text becomes "A", a line break, then "B".
    const QString before = self->text_;
    self->setText(before.isEmpty() ? text : before + u'\n' + text);
    self->setPhase(Phase::idle);
}

void RequestOperations::setText(QString text) {
    publish(text_, std::move(text), &RequestOperations::textChanged);
}

void RequestOperations::submit() {
    const QString text = text_.trimmed();
    // The phase test keeps a second press from storing and sending the same text twice while the
    // first is under way.
    if (text.isEmpty() || phase_ == Phase::submitting) return;
    setPhase(Phase::submitting);
    setError(std::nullopt);
    // Stored before it is sent: a refused delivery or a crash keeps the text.
    const qint64 id = ports_.feedback.addRequest(text);
    std::optional<UserRequest> stored;
    // Finding the row by its id confirms the write and supplies the creation time that the report
    // carries. The search covers the same kListLimit requests that the list shows.
    for (const UserRequest& request : ports_.feedback.allRequests(kListLimit)) {
        if (request.id == id) stored = request;
    }
    // text_ is left as it is, so the user can still copy it from the editor.
    if (!stored) {
        setPhase(Phase::idle);
        setError(QStringLiteral("本机没存下这条需求，先复制一份再试。"));
        return;
    }
    QCoro::Task<void> submitting = submitTask(QPointer<RequestOperations>(this), *stored, sheet_);
    Q_UNUSED(submitting);
}

QCoro::Task<void> RequestOperations::submitTask(QPointer<RequestOperations> self,
                                                UserRequest request, quint64 sheet) {
    auto delivering = deliver(self, std::move(request));
    const bool delivered = co_await std::move(delivering);
    if (!self) co_return;
    // The list belongs to no particular sheet, so it shows the outcome even when the sheet has
    // been opened again.
    self->reloadList();
    // A sheet opened since is another request: this outcome is not its to show.
    const auto current = [](const QPointer<RequestOperations>& ops, quint64 s) {
        return ops && ops->sheet_ == s;
    };
    if (!delivered) {
        if (!current(self, sheet)) co_return;
        self->setPhase(Phase::idle);
        self->setError(
            QStringLiteral("没送出去，已存在本机。下次启动会自动重投，也可以在列表里点「重发」。"));
        co_return;
    }
    if (current(self, sheet)) self->setPhase(Phase::sent);
    // The sent phase stays visible for 700 ms. The destructor cancels this sleep, which is why
    // self is tested again after it.
    auto pausing = self->ports_.scheduler.sleep(kSentPause, self->pauses_);
    co_await std::move(pausing);
    if (!self) co_return;
    // Compared a second time because the sheet may have been reopened during the pause; closing it
    // then would hide a new request. The status line is set in either case.
    if (current(self, sheet)) self->closeSheet();
    self->callbacks_.setStatus(kSentStatus);
}

QCoro::Task<bool> RequestOperations::deliver(QPointer<RequestOperations> self,
                                             UserRequest request) {
    // self is used before the first await, so callers must pass a live object. The false returned
    // for an object that has gone means only that no outcome was recorded, not that the delivery
    // failed.
    auto sending = ReportClient::submit(reportOf(request), self->ports_.cloud.base);
    const auto remote = co_await std::move(sending);
    if (!self) co_return false;
    FeedbackStore& feedback = self->ports_.feedback;
    if (remote) {
        feedback.markRequestSubmitted(request.id, *remote);
        logEvent("request delivered id=%lld remote=%s", qlonglong(request.id),
                 qUtf8Printable(*remote));
        co_return true;
    }
    const QString description = describe(remote.error());
    // The store may have been closed while the request travelled; the failure then appears only in
    // the log.
    if (feedback.isOpen()) feedback.setRequestError(request.id, description);
    logEvent("request delivery failed id=%lld %s", qlonglong(request.id),
             qUtf8Printable(description));
    co_return false;
}

void RequestOperations::resend(UserRequest request) {
    if (request.isSubmitted() || resendingId_) return;
    // Set before the task starts, so resendTask() is the one to clear it however quickly it ends.
    // Until then other resends are refused.
    setResendingId(request.id);
    QCoro::Task<void> resending = resendTask(QPointer<RequestOperations>(this), std::move(request));
    Q_UNUSED(resending);
}

QCoro::Task<void> RequestOperations::resendTask(QPointer<RequestOperations> self,
                                                UserRequest request) {
    auto delivering = deliver(self, std::move(request));
    const bool delivered = co_await std::move(delivering);
    if (!self) co_return;
    self->reloadList();
    self->callbacks_.setStatus(delivered ? kSentStatus : QStringLiteral("还是没送出，稍后再试"));
    // Cleared after the reload, so the row already shows its new state when its resending mark
    // goes.
    self->setResendingId(std::nullopt);
}

void RequestOperations::copyText(const UserRequest& request) {
    const QString text = request.text.trimmed();
    if (text.isEmpty()) return;
    // Counted ahead of the write, so the injector already knows of it when the clipboard changes.
    ports_.injector.countPasteboardWrite();
    ports_.pasteboard.writeText(text);
    callbacks_.setStatus(QStringLiteral("已拷贝"));
}

void RequestOperations::retryPending() {
    QList<UserRequest> unsent;
    for (const UserRequest& request : ports_.feedback.allRequests(kListLimit)) {
        if (!request.isSubmitted()) unsent.append(request);
    }
    if (unsent.isEmpty()) return;
    // Delivered requests are filtered out before the cut, so they use up none of the five places:
    // of 8 unsent among the 50 read, the first 5 are tried.
    QCoro::Task<void> retrying =
        retryTask(QPointer<RequestOperations>(this), unsent.mid(0, kRetryLimit));
    Q_UNUSED(retrying);
}

QCoro::Task<void> RequestOperations::retryTask(QPointer<RequestOperations> self,
                                               QList<UserRequest> requests) {
    // The list is a by-value parameter kept in the coroutine's frame, so the loop's references
    // survive the awaits. Requests go one after another, and a failed one does not stop the rest.
    for (const UserRequest& request : requests) {
        auto delivering = deliver(self, request);
        co_await std::move(delivering);
        if (!self) co_return;
    }
    self->reloadList();
}

void RequestOperations::reloadList() {
    publish(myRequests_, ports_.feedback.allRequests(kListLimit),
            &RequestOperations::myRequestsChanged);
}

}  // namespace orvel
