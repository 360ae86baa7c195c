#pragma once

#include <memory>

#include "platform/OnDeviceRecognizer.h"

namespace orvel {

// On-device recognition with pocketsphinx and the model Debian installs (US English only).
// The model takes about half a second to load; it is loaded once, on the first analysis,
// and reused by later ones.
class PocketsphinxRecognizer : public OnDeviceRecognizer {
  public:
    // modelDir holds "en-us/" (the acoustic model), "en-us.lm.bin" and "cmudict-en-us.dict".
    explicit PocketsphinxRecognizer(QString modelDir = defaultModelDir());
    ~PocketsphinxRecognizer() override;

    static QString defaultModelDir();

    bool isAvailable() const override;
    QStringList installedLocales() const override;
    std::optional<QString> supportedLocale(const QString& locale) const override;
    std::optional<int> preferredSampleRate(const QString& locale) const override;
    tl::expected<std::unique_ptr<Analysis>, OrvelError> prepare(const QString& locale,
                                                                int sampleRate,
                                                                ResultSink onResult) override;

  private:
    class Decoder;
    class DecoderAnalysis;
    struct Pool;

    QString modelDir_;
    std::shared_ptr<Pool> pool_;
};

}  // namespace orvel
