// Qt Multimedia 6.4 ends its PulseAudio connection, when its device list is destroyed among the
// static destructors at exit, with pa_context_disconnect() called without the lock of the
// threaded main loop that still runs. The disconnect frees the connection's I/O events and wakes
// the loop thread, which then scans those same events while the rest are freed: libpulse aborts
// ("io_events_please_scan == 0" in mainloop.c), a crash after every Quit now and then. libpulse
// asks for that lock around every call on an object of a threaded main loop, and Qt cannot be
// reached at that point, so these definitions come first in the process (the dynamic linker
// takes ours over libpulse's) and add it: they note which threaded main loop each context was
// made on and hold that loop's lock while the context disconnects. Contexts made on another kind
// of main loop pass straight through.

#include "PulseContextLock.h"

#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <mutex>
#include <unordered_map>

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<const pa_mainloop_api*, pa_threaded_mainloop*> loopOfApi;
    std::unordered_map<const pa_context*, pa_threaded_mainloop*> loopOfContext;
};

// Never destroyed: libpulse may be called from other static destructors after ours.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

// libpulse's own definition, the one after ours in the lookup order.
template <typename F>
F next(F, const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

int orvel::PulseContextLock::guardedContexts() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return int(r.loopOfContext.size());
}

extern "C" {

pa_mainloop_api* pa_threaded_mainloop_get_api(pa_threaded_mainloop* m) {
    static const auto real = next(&pa_threaded_mainloop_get_api, "pa_threaded_mainloop_get_api");
    pa_mainloop_api* api = real(m);
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.loopOfApi[api] = m;
    return api;
}

void pa_threaded_mainloop_free(pa_threaded_mainloop* m) {
    static const auto real = next(&pa_threaded_mainloop_free, "pa_threaded_mainloop_free");
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        std::erase_if(r.loopOfApi, [m](const auto& entry) { return entry.second == m; });
        std::erase_if(r.loopOfContext, [m](const auto& entry) { return entry.second == m; });
    }
    real(m);
}

pa_context* pa_context_new_with_proplist(pa_mainloop_api* api, const char* name,
                                         const pa_proplist* proplist) {
    static const auto real = next(&pa_context_new_with_proplist, "pa_context_new_with_proplist");
    pa_context* c = real(api, name, proplist);
    if (c) {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        const auto loop = r.loopOfApi.find(api);
        if (loop != r.loopOfApi.end()) {
            r.loopOfContext[c] = loop->second;
        } else {
            r.loopOfContext.erase(c);  // an earlier context's address, now on another loop
        }
    }
    return c;
}

pa_context* pa_context_new(pa_mainloop_api* api, const char* name) {
    return pa_context_new_with_proplist(api, name, nullptr);
}

void pa_context_disconnect(pa_context* c) {
    static const auto real = next(&pa_context_disconnect, "pa_context_disconnect");
    pa_threaded_mainloop* m = nullptr;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        const auto loop = r.loopOfContext.find(c);
        if (loop != r.loopOfContext.end()) m = loop->second;
    }
    // The loop's own thread already holds the lock; the lock is recursive for any other.
    const bool lock = m && !pa_threaded_mainloop_in_thread(m);
    if (lock) pa_threaded_mainloop_lock(m);
    real(c);
    if (lock) pa_threaded_mainloop_unlock(m);
    Registry& r = registry();
    const std::lock_guard guard(r.mutex);
    r.loopOfContext.erase(c);
}

}  // extern "C"
