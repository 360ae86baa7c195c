#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "CloudServices.h"
#include "SttFailure.h"
#include "audio/MicFanout.h"
#include "net/HttpTransport.h"
#include "platform/CancelToken.h"
#include "platform/StopLatch.h"
#include "store/WordTiming.h"

namespace orvel {

// The cloud recogniser of one dictation: it collects the dictation's PCM (16 kHz mono s16le)
// while the user speaks and, once stopped, uploads it whole to the backend's speech route.
// No partial text. Its state sits behind one lock that every operation takes whole, in call
// order: audio handed in before a stop is kept, audio after it is ignored, and the audio
// thread holds the lock only for an append.
//
// Created over the dictation's fan-out, it keeps no copy of the audio: every chunk handed in
// already lies in the fan-out's whole-dictation recording, so the session only counts the
// bytes it accepted and reads them from the recording when it needs them (at the stop, for
// a segment, for a peek). Created without one, it records into a fan-out of its own.
class CloudSpeechSession : public std::enable_shared_from_this<CloudSpeechSession> {
  public:
    struct Transcript {
        QString text;
        QList<WordTiming> words;
    };

    // Runs when the request is ready, immediately before it is posted; a failure ends the
    // call unchanged and nothing is sent.
    using BeforePost = std::function<std::optional<SttFailure>()>;
    // The account session token as read from the keychain; none when none is stored.
    using StoredSession = std::optional<QString>;
    using Result = tl::expected<QString, SttFailure>;

    // `recording` is the dictation's fan-out whose live consumer feeds sendAudio; while the
    // session needs its audio, that recording is not taken, cleared or stopped.
    static std::shared_ptr<CloudSpeechSession> create(CloudServices services,
                                                      std::shared_ptr<MicFanout> recording = {});

    void sendAudio(const QByteArray& pcm);  // any thread
    void requestStop();
    // Runs on the main thread once the upload after the stop has handed its whole request to
    // the connection; not for an upload that never got that far. Main thread.
    void setOnUploaded(std::function<void()> onUploaded);
    // Also aborts an upload under way, which then fails with TaskCancelled. Main thread.
    void requestCancel();

    // Waits for the stop, then uploads what was collected. A cancelled session fails with
    // TaskCancelled and sends nothing. Cancelling `cancel` cancels the session. Once per
    // session. Main thread.
    QCoro::Task<Result> transcribe(std::function<void(QString)> onPartial, CancelToken cancel = {});
    // Uploads audio that did not come through sendAudio; PcmFormat::kMinimumBytes or less is
    // shortAudio. Cancelling `cancel`, or the session, aborts the upload (TaskCancelled).
    QCoro::Task<Result> transcribeData(QByteArray pcm16, CancelToken cancel = {});

    // Cancels as requestCancel does and returns the session's audio. Main thread.
    QByteArray takePcmAndCancel();
    QByteArray takeSegmentPcm();
    QByteArray peekPcm() const;
    QList<WordTiming> lastWords() const;  // of the last successful upload

    // One speech upload: the PCM as a WAV file in a multipart POST to the hosted speech route.
    // Keyterms are sent only with `verification`. The whole call is bounded by the services'
    // timeout (then connectTimeout); cancelling `cancel` aborts the request and ends the call
    // with TaskCancelled, and sends nothing when it comes before the request is posted. Main
    // thread. `stored`: the account session token already read for this upload; read here
    // when not given. `onSent` runs once the whole request has been handed to the connection.
    static QCoro::Task<tl::expected<Transcript, SttFailure>> transcribeDetailed(
        CloudServices services, QByteArray pcm16, QStringList keyterms, bool verification,
        BeforePost beforePost = {}, CancelToken cancel = {},
        std::optional<StoredSession> stored = std::nullopt, std::function<void()> onSent = {});

    static QUrl endpoint(const QUrl& base = Brand::siteUrl());  // base + "/api/stt"

    // The user's text for a non-2xx answer.
    static QString describe(int status, const QByteArray& body);
    static QString mapped(int status, const QString& message);

  private:
    CloudSpeechSession(CloudServices services, std::shared_ptr<MicFanout> recording);

    static QCoro::Task<Result> runTranscribe(std::shared_ptr<CloudSpeechSession> self,
                                             CancelToken cancel);
    // stored: the account session already read for this upload; read afresh when not given.
    static QCoro::Task<Result> upload(std::shared_ptr<CloudSpeechSession> self, CancelToken cancel,
                                      std::optional<StoredSession> stored = std::nullopt);
    static std::optional<SttFailure> blockIfSecureInput(
        const std::shared_ptr<CloudSpeechSession>& self);
    void dumpAudio();
    bool isDiscarded() const;
    // Sets stopRequested; call with the lock held, and set stopped_ once it is released.
    void stopLocked();
    // Marks the audio discarded and stops; the returned token is to be cancelled once the
    // lock is released. Call with the lock held.
    CancelToken cancelLocked();

    // The speech request as built: headers and the multipart body.
    static QCoro::Task<tl::expected<HttpTransport::Response, SttFailure>> dataCancellable(
        CloudServices services, QNetworkRequest request, QByteArray body, CancelToken cancel,
        std::function<void()> onSent);

    const CloudServices services_;

    const std::shared_ptr<MicFanout> recording_;
    const bool ownsRecording_;  // sendAudio records into it

    mutable std::mutex mutex_;  // guards the fields below
    // The session's audio: bytes [from_, to_) of the recording, or the bytes held here once
    // taken out of it (takePcmAndCancel) or given (transcribeData).
    qsizetype from_ = 0;
    qsizetype to_ = 0;
    std::optional<QByteArray> held_;
    bool stopRequested_ = false;
    bool discarded_ = false;
    CancelToken cancelled_;  // cancelled with the session; a running upload ends on it
    StopLatch stopped_;      // set once stopRequested_ is; the transcribing task waits on it

    // Written by the transcribing task, read by the dictation session after it returned.
    std::function<void(QString)> onPartial_;
    QList<WordTiming> lastWords_;
    std::function<void()> onUploaded_;  // main thread
};

}  // namespace orvel
