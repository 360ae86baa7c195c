/*
 * Opens the speech library at run time and fills a table of function pointers from its symbols.
 * get keeps the outcome of load in a function-local static, so concurrent first callers wait for a
 * single load, and a failure stays null for the rest of the process.
 */
#include "PocketsphinxLibrary.h"

#include <dlfcn.h>

#include "support/Log.h"

namespace orvel {
namespace {

// The cast takes its type from the member passed in and checks nothing, so the symbol name and the
// member must be paired correctly by hand.
template <typename F>
bool resolve(void* handle, const char* name, F& into) {
    into = reinterpret_cast<F>(dlsym(handle, name));
    return into != nullptr;
}

const PocketsphinxLibrary* load() {
    // Never closed: decoders kept for later analyses point into it.
    void* handle = dlopen(ORVEL_POCKETSPHINX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        logEvent("on-device engine library did not load");
        return nullptr;
    }
    static PocketsphinxLibrary library;
    // Stops at the first missing symbol; the partly filled table is then not handed out.
    const bool complete = resolve(handle, "cmd_ln_init", library.cmdLnInit) &&
                          resolve(handle, "cmd_ln_free_r", library.cmdLnFree) &&
                          resolve(handle, "ps_args", library.args) &&
                          resolve(handle, "ps_init", library.init) &&
                          resolve(handle, "ps_free", library.free) &&
                          resolve(handle, "ps_start_utt", library.startUtt) &&
                          resolve(handle, "ps_process_raw", library.processRaw) &&
                          resolve(handle, "ps_end_utt", library.endUtt) &&
                          resolve(handle, "ps_get_hyp", library.getHyp);
    if (!complete) {
        logEvent("on-device engine library lacks an entry point");
        return nullptr;
    }
    return &library;
}

}  // namespace

const PocketsphinxLibrary* PocketsphinxLibrary::get() {
    static const PocketsphinxLibrary* const library = load();
    return library;
}

}  // namespace orvel
