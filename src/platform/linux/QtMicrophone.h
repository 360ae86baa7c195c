#pragma once

#include <QThread>

#include <atomic>
#include <memory>

#include "platform/Microphone.h"

class QAudioSource;

namespace orvel {

// The desktop's microphone through Qt Multimedia (PulseAudio or PipeWire), recording on a
// thread of its own. It asks for 16 kHz mono 16-bit audio and takes the device's preferred
// format when the device will not give that. Create, start and stop it on one thread.
class QtMicrophone : public Microphone {
  public:
    QtMicrophone();
    ~QtMicrophone() override;
    QtMicrophone(const QtMicrophone&) = delete;
    QtMicrophone& operator=(const QtMicrophone&) = delete;

    tl::expected<MicrophoneFormat, MicrophoneError> start(const QString& deviceUid,
                                                          Sink sink) override;
    void stop() override;
    bool isRunning() const override;

  private:
    tl::expected<MicrophoneFormat, MicrophoneError> openOnCaptureThread(const QString& deviceUid,
                                                                        Sink sink);
    void closeOnCaptureThread();

    QThread thread_;
    QObject* context_ = nullptr;            // lives on thread_
    std::unique_ptr<QAudioSource> source_;  // created, used and destroyed on thread_
    std::atomic<bool> running_{false};
};

}  // namespace orvel
