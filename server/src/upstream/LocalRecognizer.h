#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "Failure.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace orvel::server {

// Recognises English speech on this machine with pocketsphinx and the model Debian installs,
// for a server that has no upstream key. Far less accurate than the upstream service.
class LocalRecognizer {
  public:
    struct Word {
        std::string text;
        double start = 0;  // seconds from the start of the audio
        double end = 0;
    };
    struct Result {
        std::string text;
        std::vector<Word> words;
    };

    // Loads the model from `modelDir` (the folder that holds en-us/, en-us.lm.bin and
    // cmudict-en-us.dict), which takes about half a second.
    static tl::expected<std::unique_ptr<LocalRecognizer>, Failure> load(
        const std::filesystem::path& modelDir);
    ~LocalRecognizer();
    LocalRecognizer(const LocalRecognizer&) = delete;
    LocalRecognizer& operator=(const LocalRecognizer&) = delete;

    // Recognises 16 kHz mono 16-bit little-endian PCM. Thread-safe; calls take turns on the one
    // decoder. nullopt when the decoder fails.
    std::optional<Result> recognize(std::string_view pcm);

  private:
    LocalRecognizer(cmd_ln_s* config, ps_decoder_s* decoder, int framesPerSecond)
        : config_(config), decoder_(decoder), framesPerSecond_(framesPerSecond) {}

    std::mutex mutex_;
    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
    int framesPerSecond_ = 100;
};

}  // namespace orvel::server
