#pragma once

#include <mutex>
#include <vector>

#include "audio/PcmFormat.h"
#include "platform/OnDeviceRecognizer.h"

namespace orvel {

// A recogniser that answers from a script: result i is delivered after the i-th accepted
// buffer, the rest when the input finishes. It records what it was given.
class FakeOnDeviceRecognizer : public OnDeviceRecognizer {
  public:
    struct Received {
        int prepares = 0;
        int sampleRate = 0;                        // of the last prepared analysis
        std::vector<std::vector<qint16>> buffers;  // samples accepted, in order
        bool finished = false;
    };

    void setAvailable(bool available);
    void setInstalledLocales(QStringList locales);
    // Locales the engine supports; a locale is equivalent to a supported one with the same
    // language and, when it names one, the same region. Initially "en-US".
    void setSupportedLocales(QStringList locales);
    void setPreferredSampleRate(std::optional<int> rate);
    void setScript(std::vector<Result> results);
    void failPrepare(OrvelError error);
    // Runs on the worker thread before each buffer is taken (to change the world meanwhile).
    void setOnAccept(std::function<void()> hook);

    Received received() const;

    bool isAvailable() const override;
    QStringList installedLocales() const override;
    std::optional<QString> supportedLocale(const QString& locale) const override;
    std::optional<int> preferredSampleRate(const QString& locale) const override;
    tl::expected<std::unique_ptr<Analysis>, OrvelError> prepare(const QString& locale,
                                                                int sampleRate,
                                                                ResultSink onResult) override;

  private:
    class ScriptedAnalysis;

    mutable std::mutex mutex_;
    bool available_ = true;
    QStringList installed_{QStringLiteral("en-US")};
    QStringList supported_{QStringLiteral("en-US")};
    std::optional<int> preferredRate_ = PcmFormat::kSampleRate;
    std::vector<Result> script_;
    std::optional<OrvelError> prepareError_;
    std::function<void()> onAccept_;
    Received received_;
};

}  // namespace orvel
