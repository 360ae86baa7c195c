#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <concepts>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/CancelToken.h"
#include "platform/Scheduler.h"
#include "store/UserRequest.h"
#include "stt/CloudServices.h"

namespace orvel {

class FeedbackStore;
class MicCapture;
class Pasteboard;
class SecureInput;
class TextInjector;

// Requests to the maker: the request sheet's recorder on its own microphone, its phases,
// the submission (stored first, delivered afterwards), the launch-time retry and the list's
// resend and copy. It owns and publishes the sheet's fields and the list. Main thread, except
// the capture callback, which touches only the recorded bytes under their lock.
class RequestOperations : public QObject {
    Q_OBJECT

  public:
    enum class Phase { idle, recording, transcribing, submitting, sent };
    Q_ENUM(Phase)

    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetOpenChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(QList<UserRequest> myRequests READ myRequests NOTIFY myRequestsChanged)
    Q_PROPERTY(std::optional<qint64> resendingId READ resendingId NOTIFY resendingIdChanged)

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
    // What it reads of the dictation and the settings, and the status line it writes.
    struct Callbacks {
        std::function<bool()> dictating;         // a dictation records: no request recording
        std::function<QString()> microphoneUID;  // empty: the system's default input
        std::function<void(QString)> setStatus;
    };

    static constexpr qsizetype kMinimumBytes = 3200;  // 0.1 s of 16 kHz mono 16-bit PCM
    // Ten minutes: a recording left running stops here instead of filling the memory.
    static constexpr qsizetype kMaximumBytes = qsizetype(16000) * 2 * 600;
    static constexpr Duration kSentPause{700};
    static constexpr int kListLimit = 50;
    static constexpr int kRetryLimit = 5;

    RequestOperations(Ports ports, Callbacks callbacks, QObject* parent = nullptr);
    ~RequestOperations() override;

    // --- published: the sheet and the list ---------------------------------------------------
    bool sheetOpen() const { return sheetOpen_; }
    Phase phase() const { return phase_; }
    // The request being composed.
    const QString& text() const { return text_; }
    // The sheet's error line.
    const std::optional<QString>& error() const { return error_; }
    const QList<UserRequest>& myRequests() const { return myRequests_; }
    // The request being resent from the list; one at a time.
    const std::optional<qint64>& resendingId() const { return resendingId_; }
    // Shows or hides the sheet as it is, nothing else.
    void setSheetOpen(bool value);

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

  signals:
    void sheetOpenChanged();
    void phaseChanged();
    void textChanged();
    void errorChanged();
    void myRequestsChanged();
    void resendingIdChanged();

  private:
    template <typename T>
    void publish(T& field, std::type_identity_t<T> value, void (RequestOperations::*changed)()) {
        if constexpr (std::equality_comparable<T>) {
            if (field == value) return;
        }
        field = std::move(value);
        emit(this->*changed)();
    }
    void setPhase(Phase value) { publish(phase_, value, &RequestOperations::phaseChanged); }
    void setError(std::optional<QString> value) {
        publish(error_, std::move(value), &RequestOperations::errorChanged);
    }
    void setResendingId(std::optional<qint64> value) {
        publish(resendingId_, value, &RequestOperations::resendingIdChanged);
    }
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

    Ports ports_;
    Callbacks callbacks_;
    bool sheetOpen_ = false;
    Phase phase_ = Phase::idle;
    QString text_;
    std::optional<QString> error_;
    QList<UserRequest> myRequests_;
    std::optional<qint64> resendingId_;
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
