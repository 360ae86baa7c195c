#include "PulseAudioDevices.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>

#include "PulseContextLock.h"

namespace orvel {

namespace {

// A server that does not answer within this leaves the list empty, as no server does.
constexpr int kAnswerMs = 2000;

struct Listing {
    QString defaultSource;
    QList<AudioInput> sources;
    int pending = 0;
};

void onServer(pa_context*, const pa_server_info* info, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (info && info->default_source_name)
        listing->defaultSource = QString::fromUtf8(info->default_source_name);
    --listing->pending;
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol) {
        --listing->pending;
        return;
    }
    // A sink's monitor plays back what the desktop outputs: not a microphone.
    if (!info || info->monitor_of_sink != PA_INVALID_INDEX) return;
    listing->sources.append(
        {QString::fromUtf8(info->name),
         QString::fromUtf8(info->description ? info->description : info->name)});
}

// Runs the loop until `done` holds, the connection fails or the time is up.
template <typename Done>
bool runUntil(pa_mainloop* loop, pa_context* context, const QElapsedTimer& clock, Done done) {
    while (!done()) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
        if (clock.elapsed() > kAnswerMs) return false;
        // Wakes at least every 50 ms to look at the clock.
        if (pa_mainloop_prepare(loop, 50'000) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

QList<AudioInput> PulseAudioDevices::inputs() const {
    // Once Qt Multimedia's connection is up (a recording or playback made it; it is the one
    // context on a threaded main loop) its lists are current and cost nothing to read.
    if (PulseContextLock::guardedContexts() > 0) return qtInputs();
    QElapsedTimer clock;
    clock.start();
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return {};
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Orvel");
    Listing listing;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        runUntil(loop, context, clock,
                 [&] { return pa_context_get_state(context) == PA_CONTEXT_READY; })) {
        pa_operation* server = pa_context_get_server_info(context, onServer, &listing);
        pa_operation* sources = pa_context_get_source_info_list(context, onSource, &listing);
        listing.pending = (server ? 1 : 0) + (sources ? 1 : 0);
        if (!server || !sources ||
            !runUntil(loop, context, clock, [&] { return listing.pending == 0; })) {
            listing.sources.clear();
        }
        if (server) pa_operation_unref(server);
        if (sources) pa_operation_unref(sources);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);

    // The default first, each once.
    QList<AudioInput> inputs;
    for (const AudioInput& source : listing.sources)
        if (source.id == listing.defaultSource) inputs.append(source);
    for (const AudioInput& source : listing.sources)
        if (source.id != listing.defaultSource) inputs.append(source);
    return inputs;
}

QList<AudioInput> PulseAudioDevices::qtInputs() {
    QList<AudioInput> inputs;
    auto add = [&inputs](const QAudioDevice& device) {
        const QString id = QString::fromUtf8(device.id());
        for (const AudioInput& known : inputs) {
            if (known.id == id) return;
        }
        inputs.append({id, device.description()});
    };
    // isDefault() is not set for the default source here; ask for it instead.
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    if (!preferred.isNull()) add(preferred);
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) add(device);
    return inputs;
}

}  // namespace orvel
