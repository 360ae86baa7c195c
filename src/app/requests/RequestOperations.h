#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <mutex>

#include "platform/CancelToken.h"
#include "platform/Scheduler.h"
#include "store/UserRequest.h"
#include "stt/CloudServices.h"

namespace orvel {

class AppModel;
class FeedbackStore;
class MicCapture;
class Pasteboard;
class SecureInput;
class TextInjector;

// Requests to the maker: the request sheet's recorder on its own microphone, its phases,
// the submission (stored first, delivered afterwards), the launch-time retry and the list's
// resend and copy. The model keeps the published fields; this class changes them. Main
// thread, except the capture callback, which touches only the recorded bytes under their lock.
class RequestOperations : public QObject {
    Q_OBJECT

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        FeedbackStore& feedback;
        MicCapture& mic;  // the request recorder's own, never the dictation's
        SecureInput& secureInput;
        Pasteboard& pasteboard;
        TextInjector& injector;  // counts the application's own clipboard writes
        CloudServices cloud;     // the recogniser and the report inbox
    };

    static constexpr qsizetype kMinimumBytes = 3200;  // 0.1 s of 16 kHz mono 16-bit PCM
    // Ten minutes: a recording left running stops here instead of filling the memory.
    static constexpr qsizetype kMaximumBytes = qsizetype(16000) * 2 * 600;
    static constexpr Duration kSentPause{700};
    static constexpr int kListLimit = 50;
    static constexpr int kRetryLimit = 5;

    RequestOperations(AppModel& model, Ports ports, QObject* parent = nullptr);
    ~RequestOperations() override;

    void openSheet();
    // Stops a recording under way and drops its audio; the composed text stays.
    void closeSheet();
    // The record button: finishes while recording, starts otherwise.
    void startRecording();
    void finishRecording();
    void submit();
    // The sheet's editor.
    void setText(QString text);
    void resend(UserRequest request);
    void copyText(const UserRequest& request);
    // The newest five undelivered requests, once, at start-up.
    void retryPending();
    // Marks the request delivered or keeps the failure in its row; true when delivered.
    static QCoro::Task<bool> deliver(QPointer<RequestOperations> self, UserRequest request);

    // The list: the newest stored requests; the list screen reloads it each time it shows.
    void reloadList();
    // Bytes recorded so far by the recording under way.
    qsizetype recordedBytes() const;

  private:
    void stopCapture();
    // The capture callback, on the capture thread.
    void append(const QByteArray& pcm, quint64 recording);
    void stopAtLimit(quint64 recording);
    static QCoro::Task<void> startTask(QPointer<RequestOperations> self, quint64 recording,
                                       std::optional<QString> uid);
    static QCoro::Task<void> transcribeTask(QPointer<RequestOperations> self, QByteArray pcm,
                                            quint64 sheet);
    static QCoro::Task<void> submitTask(QPointer<RequestOperations> self, UserRequest request,
                                        quint64 sheet);
    static QCoro::Task<void> resendTask(QPointer<RequestOperations> self, UserRequest request);
    static QCoro::Task<void> retryTask(QPointer<RequestOperations> self,
                                       QList<UserRequest> requests);

    AppModel& model_;
    Ports ports_;
    // Each opening of the sheet is a new sheet: a completion started for an earlier one
    // leaves it alone.
    quint64 sheet_ = 0;
    // Ends the pause before a delivered sheet closes when this object goes.
    CancelToken pauses_;
    bool starting_ = false;  // the microphone is opening for a recording

    mutable std::mutex pcmLock_;  // guards the three below
    QByteArray pcm_;
    quint64 recording_ = 0;  // the recording whose chunks are kept
    bool full_ = false;
};

}  // namespace orvel
