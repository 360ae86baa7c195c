#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>

#include "support/OrvelError.h"

namespace orvel {

// A speech recogniser that runs on this computer with a locally installed model. Locales are
// BCP 47 identifiers ("en-US").
class OnDeviceRecognizer {
  public:
    struct Result {
        QString text;
        bool isFinal = false;  // a final result is never revised; a volatile one is replaced
    };
    using ResultSink = std::function<void(const Result& result)>;

    // One recognition. Its calls are blocking and come from one worker thread, in order;
    // results reach the sink on that thread. Destroying it abandons the recognition.
    class Analysis {
      public:
        virtual ~Analysis() = default;
        // Mono 16-bit samples (the machine's byte order) at the rate given to prepare().
        virtual tl::expected<void, OrvelError> accept(std::span<const qint16> samples) = 0;
        // Ends the input and delivers the remaining results.
        virtual tl::expected<void, OrvelError> finish() = 0;
    };

    virtual ~OnDeviceRecognizer() = default;

    // False when no model can be used on this computer.
    virtual bool isAvailable() const = 0;
    // Locales with an installed model, in the engine's order.
    virtual QStringList installedLocales() const = 0;
    // The supported locale equivalent to the given one, if any.
    virtual std::optional<QString> supportedLocale(const QString& locale) const = 0;
    // The sample rate the engine wants for the locale; absent when any rate will do.
    virtual std::optional<int> preferredSampleRate(const QString& locale) const = 0;
    // Loads the model (slow the first time; call off the main thread) and starts a recognition
    // of mono audio at sampleRate.
    virtual tl::expected<std::unique_ptr<Analysis>, OrvelError> prepare(const QString& locale,
                                                                        int sampleRate,
                                                                        ResultSink onResult) = 0;
};

}  // namespace orvel
