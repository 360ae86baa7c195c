/*
 * Recognises US English speech on the device with pocketsphinx decoders that are reused between
 * analyses. prepare checks the request, takes a decoder from the pool or loads one, and returns an
 * analysis whose utterance has already begun. The caller then feeds samples through accept, which
 * reports changed partial texts to the sink, and calls finish for the final text. Destroying the
 * analysis puts its decoder back in the pool. The pool is shared with the analyses, so one may
 * outlive the recognizer.
 */
#include "PocketsphinxRecognizer.h"

#include <QFileInfo>

#include <mutex>
#include <vector>

#include "PocketsphinxLibrary.h"
#include "audio/PcmFormat.h"

namespace orvel {
namespace {

const QString kLocale = QStringLiteral("en-US");
constexpr int kSampleRate = PcmFormat::kSampleRate;

OrvelError engineError(const char* what) {
    return OrvelError::stt(QString::fromUtf8(what));
}

}  // namespace

// One loaded decoder. Not thread-safe: one analysis at a time uses it.
class PocketsphinxRecognizer::Decoder {
  public:
    // Returns null when the engine refuses the options or the model. The byte arrays are named
    // locals because the option list takes bare pointers, which must stay valid through the call;
    // the closing nullptr ends that variable-length list.
    static std::unique_ptr<Decoder> load(const PocketsphinxLibrary& lib, const QString& modelDir) {
        const QByteArray hmm = (modelDir + QStringLiteral("/en-us")).toLocal8Bit();
        const QByteArray lm = (modelDir + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
        const QByteArray dict = (modelDir + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
        const QByteArray rate = QByteArray::number(kSampleRate);
        cmd_ln_t* config = lib.cmdLnInit(nullptr, lib.args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                         lm.constData(), "-dict", dict.constData(), "-samprate",
                                         rate.constData(), "-logfn", "/dev/null", nullptr);
        if (!config) return nullptr;
        ps_decoder_t* ps = lib.init(config);
        if (!ps) {
            // No Decoder owns the config yet, so it has to be released here.
            lib.cmdLnFree(config);
            return nullptr;
        }
        return std::unique_ptr<Decoder>(new Decoder(lib, config, ps));
    }
    ~Decoder() {
        // The decoder goes before the config it was created from.
        lib_.free(ps_);
        lib_.cmdLnFree(config_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    ps_decoder_t* get() const { return ps_; }
    const PocketsphinxLibrary& lib() const { return lib_; }

  private:
    Decoder(const PocketsphinxLibrary& lib, cmd_ln_t* config, ps_decoder_t* ps)
        : lib_(lib), config_(config), ps_(ps) {}
    const PocketsphinxLibrary& lib_;
    cmd_ln_t* config_;
    ps_decoder_t* ps_;
};

// Decoders not in use, kept for the next analysis.
struct PocketsphinxRecognizer::Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<Decoder>> idle;

    // The lock covers only the look into the idle list. Loading a model is slow and runs outside
    // it, so other threads can still take or give back decoders meanwhile. Two analyses at once
    // thus get two decoders, and both stay in the pool afterwards.
    std::unique_ptr<Decoder> take(const PocketsphinxLibrary& lib, const QString& modelDir) {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                std::unique_ptr<Decoder> d = std::move(idle.back());
                idle.pop_back();
                return d;
            }
        }
        return Decoder::load(lib, modelDir);
    }
    void give(std::unique_ptr<Decoder> decoder) {
        std::lock_guard lock(mutex);
        idle.push_back(std::move(decoder));
    }
};

class PocketsphinxRecognizer::DecoderAnalysis : public OnDeviceRecognizer::Analysis {
  public:
    DecoderAnalysis(std::shared_ptr<Pool> pool, std::unique_ptr<Decoder> decoder, ResultSink sink)
        : pool_(std::move(pool)), decoder_(std::move(decoder)), sink_(std::move(sink)) {}

    ~DecoderAnalysis() override {
        // An abandoned utterance is ended so the decoder starts clean next time.
        if (inUtterance_) decoder_->lib().endUtt(decoder_->get());
        pool_->give(std::move(decoder_));
    }

    tl::expected<void, OrvelError> start() {
        if (decoder_->lib().startUtt(decoder_->get()) < 0)
            return tl::make_unexpected(engineError("本机识别无法开始"));
        // Set only after the engine has accepted the start, so the destructor does not end an
        // utterance that never began.
        inUtterance_ = true;
        return {};
    }

    tl::expected<void, OrvelError> accept(std::span<const qint16> samples) override {
        const PocketsphinxLibrary& lib = decoder_->lib();
        // The two FALSE flags ask the engine to search this block right away and tell it that the
        // block is not the whole utterance.
        if (lib.processRaw(decoder_->get(), samples.data(), samples.size(), FALSE, FALSE) < 0)
            return tl::make_unexpected(engineError("本机识别出错"));
        const char* hyp = lib.getHyp(decoder_->get(), nullptr);
        const QString text = hyp ? QString::fromUtf8(hyp) : QString();
        // The engine returns the whole hypothesis so far, not an addition. Hypotheses "hello",
        // "hello", "hello world" send two results, and silence at the start sends none because
        // partial_ begins empty.
        if (text != partial_) {
            partial_ = text;
            sink_({text, false});
        }
        return {};
    }

    tl::expected<void, OrvelError> finish() override {
        // Cleared before the call, so the destructor does not end the utterance a second time even
        // when endUtt fails.
        inUtterance_ = false;
        const PocketsphinxLibrary& lib = decoder_->lib();
        if (lib.endUtt(decoder_->get()) < 0)
            return tl::make_unexpected(engineError("本机识别出错"));
        const char* hyp = lib.getHyp(decoder_->get(), nullptr);
        // The final result is sent even when nothing was recognised; its text is then empty.
        sink_({hyp ? QString::fromUtf8(hyp) : QString(), true});
        return {};
    }

  private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Decoder> decoder_;
    ResultSink sink_;
    QString partial_;
    bool inUtterance_ = false;
};

PocketsphinxRecognizer::PocketsphinxRecognizer(QString modelDir)
    : modelDir_(std::move(modelDir)), pool_(std::make_shared<Pool>()) {}

PocketsphinxRecognizer::~PocketsphinxRecognizer() = default;

QString PocketsphinxRecognizer::defaultModelDir() {
    return QStringLiteral(ORVEL_POCKETSPHINX_MODEL_DIR);
}

// Looks for the files that Decoder::load names. The acoustic model is a folder, so its mdef file
// stands for it.
bool PocketsphinxRecognizer::isAvailable() const {
    return QFileInfo(modelDir_ + QStringLiteral("/en-us/mdef")).isFile() &&
           QFileInfo(modelDir_ + QStringLiteral("/en-us.lm.bin")).isFile() &&
           QFileInfo(modelDir_ + QStringLiteral("/cmudict-en-us.dict")).isFile();
}

QStringList PocketsphinxRecognizer::installedLocales() const {
    return isAvailable() ? QStringList{kLocale} : QStringList{};
}

std::optional<QString> PocketsphinxRecognizer::supportedLocale(const QString& locale) const {
    // "en", "en-US", "en_US" and "en-Latn-US" name the model's language; other regions do not.
    const QStringList parts = QString(locale).replace(u'_', u'-').split(u'-');
    // Splitting an empty locale still yields one empty part, so parts[0] exists and the answer is
    // absent.
    if (parts[0].compare(QLatin1String("en"), Qt::CaseInsensitive) != 0) return std::nullopt;
    // The first two-letter part decides: "en-Latn-US" passes over "Latn" and accepts "US", while
    // "en-GB" is refused. Without such a part the loop runs out and the language alone is enough.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 2)  // a region subtag
            return parts[i].compare(QLatin1String("US"), Qt::CaseInsensitive) == 0
                       ? std::optional<QString>(kLocale)
                       : std::nullopt;
    }
    return kLocale;
}

std::optional<int> PocketsphinxRecognizer::preferredSampleRate(const QString&) const {
    return kSampleRate;
}

tl::expected<std::unique_ptr<OnDeviceRecognizer::Analysis>, OrvelError>
PocketsphinxRecognizer::prepare(const QString& locale, int sampleRate, ResultSink onResult) {
    // An absent locale compares unequal to kLocale, so unsupported languages are refused here as
    // well. The sample rate must match because the decoder is configured for kSampleRate and
    // nothing here resamples.
    if (supportedLocale(locale) != kLocale || sampleRate != kSampleRate)
        return tl::make_unexpected(engineError("本机识别不支持这种语言或格式"));
    // Checked before the library is asked for, so a machine without the model files does not load
    // the engine.
    if (!isAvailable()) return tl::make_unexpected(engineError("本机没有识别模型"));
    const PocketsphinxLibrary* lib = PocketsphinxLibrary::get();
    if (!lib) return tl::make_unexpected(engineError("本机识别模型无法载入"));
    std::unique_ptr<Decoder> decoder = pool_->take(*lib, modelDir_);
    if (!decoder) return tl::make_unexpected(engineError("本机识别模型无法载入"));
    auto analysis =
        std::make_unique<DecoderAnalysis>(pool_, std::move(decoder), std::move(onResult));
    // On failure the analysis is destroyed on return, which gives the decoder back to the pool.
    if (auto started = analysis->start(); !started) return tl::make_unexpected(started.error());
    return analysis;
}

}  // namespace orvel
