#pragma once

#include <pocketsphinx.h>

namespace orvel {

// The speech engine's entry points, loaded on first use rather than linked: the engine and
// the numeric libraries it pulls in cost about a megabyte of resident memory in every running
// instance, while it only serves the rare dictation whose cloud recognition failed.
struct PocketsphinxLibrary {
    decltype(&::cmd_ln_init) cmdLnInit = nullptr;
    decltype(&::cmd_ln_free_r) cmdLnFree = nullptr;
    decltype(&::ps_args) args = nullptr;
    decltype(&::ps_init) init = nullptr;
    decltype(&::ps_free) free = nullptr;
    decltype(&::ps_start_utt) startUtt = nullptr;
    decltype(&::ps_process_raw) processRaw = nullptr;
    decltype(&::ps_end_utt) endUtt = nullptr;
    decltype(&::ps_get_hyp) getHyp = nullptr;

    // The library, loaded once for the process; null when it cannot be loaded or lacks an
    // entry point. Any thread.
    static const PocketsphinxLibrary* get();
};

}  // namespace orvel
