#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "BlockedBySecureInput.h"
#include "audio/Pcm16Buffer.h"
#include "platform/OnDeviceRecognizer.h"
#include "platform/Scheduler.h"
#include "platform/SecureInput.h"
#include "platform/TaskCancelled.h"
#include "support/OrvelError.h"

namespace orvel {

// Recognition of a recorded dictation on this computer, when the cloud failed. One session
// runs one recognition: its buffers are handed in, the input is stopped, the engine analyses
// it off the main thread and the final text comes back. Nothing leaves the computer; nothing
// is answered while secure input is on at the start or the end of the analysis.
class OnDeviceSpeechSession {
  public:
    // Engine failures carry the engine's own message.
    using Error = std::variant<BlockedBySecureInput, TaskCancelled, OrvelError>;
    using Outcome = tl::expected<QString, Error>;
    using PartialCallback = std::function<void(const QString& text)>;

    // The locale to recognise in: the user's, then "zh-CN", then "en-US" when installed,
    // else the first installed locale the engine supports; absent when there is none.
    static std::optional<QString> pickInstalledLocale(const OnDeviceRecognizer& engine,
                                                      const QString& currentLocale);

    // The engine, secure input and scheduler outlive every recognition (they live as long as
    // the application).
    OnDeviceSpeechSession(QString locale, OnDeviceRecognizer& engine, SecureInput& secureInput,
                          Scheduler& scheduler);
    ~OnDeviceSpeechSession();
    OnDeviceSpeechSession(const OnDeviceSpeechSession&) = delete;
    OnDeviceSpeechSession& operator=(const OnDeviceSpeechSession&) = delete;

    const QString& locale() const;

    // Recognises mono 16-bit buffers (16 kHz from the microphone); they reach the engine
    // unchanged, or resampled when it asks for another rate. onPartial gets the growing text from a
    // worker thread. The session may be dropped while this runs; the result still arrives.
    QCoro::Task<Outcome> transcribeRecorded(std::vector<Pcm16Buffer> buffers,
                                            PartialCallback onPartial);
    // Finishes with the input handed in so far. Any thread.
    void requestStop();
    // Ends without a result, unless the analysis already passed the point of no return.
    void requestCancel();

  private:
    struct State;

    static void handIn(const std::shared_ptr<State>& state, Pcm16Buffer buffer);
    static void markStopped(const std::shared_ptr<State>& state, bool discard);
    static QCoro::Task<Outcome> analyse(std::shared_ptr<State> state, PartialCallback onPartial);

    std::shared_ptr<State> state_;
};

}  // namespace orvel
