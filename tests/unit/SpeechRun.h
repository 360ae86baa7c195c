#pragma once

#include <QCoroTask>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

#include "stt/OnDeviceSpeechSession.h"

namespace orvel::test {

// One on-device transcription driven from a test: its outcome and the partial texts seen.
struct SpeechRun {
    std::optional<OnDeviceSpeechSession::Outcome> outcome;
    std::mutex mutex;
    QStringList partials;
};

inline QCoro::Task<void> transcribe(OnDeviceSpeechSession* session,
                                    std::vector<Pcm16Buffer> buffers, SpeechRun* run) {
    std::function<void(const QString&)> onPartial = [run](const QString& text) {
        std::lock_guard lock(run->mutex);
        run->partials << text;
    };
    auto task = session->transcribeRecorded(std::move(buffers), std::move(onPartial));
    run->outcome = co_await std::move(task);
}

}  // namespace orvel::test
