/*
 * Turns a block of PCM into text and timed words with a single pocketsphinx decoder. load() checks
 * the model files, then builds the configuration and the decoder, and the resulting object owns
 * both. recognize() feeds the whole audio as one utterance and reads the results from the
 * decoder's own state, so it holds the mutex from the start of the utterance until the last word
 * is copied.
 */
#include "LocalRecognizer.h"

#include <pocketsphinx.h>

#include <cstdint>
#include <cstring>

namespace orvel::server {

namespace {

// Silence, breath and noise markers are not words.
bool isFiller(std::string_view word) {
    return word.empty() || word.front() == '<' || word.front() == '[' || word.starts_with("++");
}

// Alternative pronunciations come back as "word(2)".
std::string_view withoutVariant(std::string_view word) {
    // "read(2)" becomes "read". A bracket found means the word is not empty, so back() is valid.
    const auto open = word.find('(');
    if (open != std::string_view::npos && word.back() == ')') return word.substr(0, open);
    return word;
}

}  // namespace

tl::expected<std::unique_ptr<LocalRecognizer>, Failure> LocalRecognizer::load(
    const std::filesystem::path& modelDir) {
    const std::string hmm = (modelDir / "en-us" / "en-us").string();
    const std::string lm = (modelDir / "en-us" / "en-us.lm.bin").string();
    const std::string dict = (modelDir / "en-us" / "cmudict-en-us.dict").string();
    // Checked first so that the error can name the missing path.
    for (const auto& path : {hmm, lm, dict}) {
        if (!std::filesystem::exists(path)) {
            return tl::make_unexpected(Failure::error("the speech model is missing: " + path));
        }
    }
    cmd_ln_t* config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                    dict.c_str(), "-samprate", "16000", "-logfn", "/dev/null", nullptr);
    if (config == nullptr) {
        return tl::make_unexpected(Failure::error("the speech model settings were refused"));
    }
    ps_decoder_t* decoder = ps_init(config);
    if (decoder == nullptr) {
        cmd_ln_free_r(config);
        return tl::make_unexpected(Failure::error("the speech model could not be loaded"));
    }
    // The rate divides frame numbers in recognize(), so it must never be zero.
    int framesPerSecond = cmd_ln_int32_r(config, "-frate");
    if (framesPerSecond <= 0) framesPerSecond = 100;
    return std::unique_ptr<LocalRecognizer>(new LocalRecognizer(config, decoder, framesPerSecond));
}

LocalRecognizer::~LocalRecognizer() {
    ps_free(decoder_);
    cmd_ln_free_r(config_);
}

std::optional<LocalRecognizer::Result> LocalRecognizer::recognize(std::string_view pcm) {
    // Copied because the bytes may not be aligned for 16-bit access. An odd last byte is dropped:
    // 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);

    const std::lock_guard lock(mutex_);
    if (ps_start_utt(decoder_) < 0) return std::nullopt;
    if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE) < 0) {
        // The utterance must be closed even after a failure, or the next call could not start one.
        ps_end_utt(decoder_);
        return std::nullopt;
    }
    if (ps_end_utt(decoder_) < 0) return std::nullopt;

    Result result;
    int32 score = 0;
    if (const char* hypothesis = ps_get_hyp(decoder_, &score)) result.text = hypothesis;
    // Running the iterator to its end also frees it; leaving the loop early would need
    // ps_seg_free.
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
        const char* word = ps_seg_word(seg);
        if (word == nullptr || isFiller(word)) continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        // The end frame is inclusive, hence the + 1: at 100 frames a second, frames 30 to 74 give
        // 0.30 to 0.75 seconds.
        result.words.push_back({std::string(withoutVariant(word)),
                                double(startFrame) / framesPerSecond_,
                                double(endFrame + 1) / framesPerSecond_});
    }
    return result;
}

}  // namespace orvel::server
