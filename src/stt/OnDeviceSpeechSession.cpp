/*
 * Runs one recognition as a coroutine over a State that the session, the coroutine and the
 * engine's result sink share. Buffers wait in pendingBuffers until the engine is prepared, move to
 * input, and are taken out once the stop latch is set; they are then resampled if needed and fed
 * to the analysis on a worker. The sink gathers texts as the engine reports them, and the last
 * step joins them into the outcome. Stop and cancel take the same path and differ in the discarded
 * flag, which is read once, just before the audio is analysed.
 */
#include "OnDeviceSpeechSession.h"

#include <QSet>

#include <mutex>

#include "audio/AudioResampler.h"
#include "audio/PcmConversion.h"
#include "platform/StopLatch.h"

namespace orvel {
namespace {

using Analysis = OnDeviceRecognizer::Analysis;
using Prepared = tl::expected<std::shared_ptr<Analysis>, OrvelError>;

// Buffers at the engine's rate: unchanged when they already are, else resampled as one
// stream, the filter state kept across buffers.
std::vector<Pcm16Buffer> convertAll(std::vector<Pcm16Buffer> input, int rate) {
    // The first buffer's rate stands for the whole input, so the buffers of one call must share a
    // rate.
    if (input.empty() || input.front().sampleRate == rate) return input;
    AudioResampler resampler(input.front().sampleRate, rate);
    std::vector<Pcm16Buffer> out;
    for (const Pcm16Buffer& buffer : input) {
        const std::vector<float> in = PcmConversion::toFloat(buffer.samples);
        const quint32 capacity =
            AudioResampler::outputCapacity(rate, resampler.inputRate(), quint32(in.size()));
        std::vector<float> converted(capacity);
        const quint32 n =
            resampler.process(in.data(), quint32(in.size()), converted.data(), capacity);
        // A short buffer may yield no output yet; no empty buffer is passed on for it.
        if (n == 0) continue;
        converted.resize(n);
        out.push_back({rate, PcmConversion::toInt16(converted)});
    }
    return out;
}

}  // namespace

// Held by shared_ptr, so a running recognition keeps it alive after the session is gone. The
// references are not owned.
struct OnDeviceSpeechSession::State {
    State(QString l, OnDeviceRecognizer& e, SecureInput& s, Scheduler& sch)
        : locale(std::move(l)), engine(e), secureInput(s), scheduler(sch), stopped(sch) {}

    const QString locale;
    OnDeviceRecognizer& engine;
    SecureInput& secureInput;
    Scheduler& scheduler;

    // Guards what the stop, the cancel, the hand-ins and the analysis share.
    std::mutex queue;
    // Goes from false to true once and is never cleared; from then on handIn drops what it gets.
    bool stopRequested = false;
    // May still turn true after the stop, and counts until analyse reads it.
    bool discarded = false;
    StopLatch stopped;                              // set once stopRequested is
    std::optional<std::vector<Pcm16Buffer>> input;  // present while the engine takes audio
    std::vector<Pcm16Buffer> pendingBuffers;        // handed in before the input existed

    // Separate from queue, so a result coming in never waits for a hand-in. No code here holds
    // both locks at once.
    std::mutex results;
    QString finals;  // final texts, joined without a separator
    // The engine's current guess for the stretch not yet final: replaced by each partial result,
    // cleared by a final one.
    QString volatileText;
};

std::optional<QString> OnDeviceSpeechSession::pickInstalledLocale(const OnDeviceRecognizer& engine,
                                                                  const QString& currentLocale) {
    if (!engine.isAvailable()) return std::nullopt;
    const QStringList installedList = engine.installedLocales();
    const QSet<QString> installed(installedList.begin(), installedList.end());
    for (const QString& candidate :
         {currentLocale, QStringLiteral("zh-CN"), QStringLiteral("en-US")}) {
        // The engine may answer with another locale than the one asked for, so the installed check
        // is made on its answer, not on the candidate.
        const std::optional<QString> supported = engine.supportedLocale(candidate);
        if (supported && installed.contains(*supported)) return supported;
    }
    for (const QString& locale : installedList) {
        if (std::optional<QString> supported = engine.supportedLocale(locale)) return supported;
    }
    return std::nullopt;
}

OnDeviceSpeechSession::OnDeviceSpeechSession(QString locale, OnDeviceRecognizer& engine,
                                             SecureInput& secureInput, Scheduler& scheduler)
    : state_(std::make_shared<State>(std::move(locale), engine, secureInput, scheduler)) {}

OnDeviceSpeechSession::~OnDeviceSpeechSession() = default;

const QString& OnDeviceSpeechSession::locale() const {
    return state_->locale;
}

QCoro::Task<OnDeviceSpeechSession::Outcome> OnDeviceSpeechSession::transcribeRecorded(
    std::vector<Pcm16Buffer> buffers, PartialCallback onPartial) {
    for (Pcm16Buffer& buffer : buffers) handIn(state_, std::move(buffer));
    requestStop();  // after the hand-ins, so every buffer is taken before the stop
    // This method is no coroutine itself: the hand-ins and the stop are done before analysis
    // starts. analyse is static and gets its own reference to the state, so it never touches the
    // session object.
    return analyse(state_, std::move(onPartial));
}

void OnDeviceSpeechSession::requestStop() {
    markStopped(state_, false);
}

void OnDeviceSpeechSession::requestCancel() {
    markStopped(state_, true);
}

void OnDeviceSpeechSession::handIn(const std::shared_ptr<State>& state, Pcm16Buffer buffer) {
    std::lock_guard lock(state->queue);
    if (state->stopRequested) return;
    // An engaged input means the engine is prepared; before that the buffer waits in
    // pendingBuffers. Both keep the order of arrival.
    if (state->input)
        state->input->push_back(std::move(buffer));
    else
        state->pendingBuffers.push_back(std::move(buffer));
}

void OnDeviceSpeechSession::markStopped(const std::shared_ptr<State>& state, bool discard) {
    {
        std::lock_guard lock(state->queue);
        // Comes before the early return so that a cancel after a stop still counts.
        // transcribeRecorded has already requested the stop by the time its caller can cancel.
        if (discard) state->discarded = true;
        if (state->stopRequested) return;
        state->stopRequested = true;
    }
    // The test above lets one call through, so the latch is set once. The lock is released by now,
    // so a waiter woken here can take queue.
    state->stopped.set();
}

QCoro::Task<OnDeviceSpeechSession::Outcome> OnDeviceSpeechSession::analyse(
    std::shared_ptr<State> state, PartialCallback onPartial) {
    // Checked before the model is loaded, so a blocked session costs no engine work.
    if (state->secureInput.isSecureInputEnabled())
        co_return tl::make_unexpected(Error(BlockedBySecureInput{}));

    const int rate =
        state->engine.preferredSampleRate(state->locale).value_or(PcmFormat::kSampleRate);
    // Runs on the engine's thread, hence the results lock. With finals "ab", a partial "cd" shows
    // "abcd"; a final "ce" then makes finals "abce" and clears the partial.
    OnDeviceRecognizer::ResultSink sink = [state, onPartial](const OnDeviceRecognizer::Result& r) {
        QString text;
        {
            std::lock_guard lock(state->results);
            if (r.isFinal) {
                state->finals += r.text;
                state->volatileText.clear();
            } else {
                state->volatileText = r.text;
            }
            text = QString(state->finals + state->volatileText).trimmed();
        }
        // Called with the lock released, so a slow callback does not hold up the final read of the
        // results.
        if (onPartial) onPartial(text);
    };
    // Loading a model takes a while: off the main thread.
    std::function<Prepared()> load = [state, rate, sink] {
        auto made = state->engine.prepare(state->locale, rate, sink);
        if (!made) return Prepared(tl::make_unexpected(made.error()));
        // Shared because the recognise closure captures it, and std::function needs a closure that
        // can be copied.
        return Prepared(std::shared_ptr<Analysis>(std::move(*made)));
    };
    auto loading = state->scheduler.offMain<Prepared>(std::move(load));
    const Prepared prepared = co_await std::move(loading);
    if (!prepared) co_return tl::make_unexpected(Error(prepared.error()));

    {
        std::lock_guard lock(state->queue);
        // Done under the lock handIn takes, so each buffer lands either in the pending list moved
        // here or in input after it; none is lost or reordered.
        state->input = std::exchange(state->pendingBuffers, {});
    }
    auto stopping = state->stopped.wait();
    // Until the latch is set, handIn can keep adding to input. For a recorded dictation the stop
    // was requested before analyse began.
    co_await std::move(stopping);

    bool discarded = false;
    auto input = std::make_shared<std::vector<Pcm16Buffer>>();
    {
        std::lock_guard lock(state->queue);
        // The point of no return: the flag is copied under the same lock that closes the input,
        // and a later cancel no longer changes the outcome.
        discarded = state->discarded;
        *input = std::move(*state->input);
        state->input.reset();
    }
    // Dropping the analysis abandons it without a result.
    if (discarded) co_return tl::make_unexpected(Error(TaskCancelled{}));

    const std::shared_ptr<Analysis> analysis = *prepared;
    std::function<tl::expected<void, OrvelError>()> recognise =
        [analysis, input, rate]() -> tl::expected<void, OrvelError> {
        // Resampling happens here too, on the worker. The first buffer the engine refuses ends the
        // run with its error, and finish() is not called.
        for (const Pcm16Buffer& buffer : convertAll(std::move(*input), rate)) {
            if (auto accepted = analysis->accept(buffer.samples); !accepted) return accepted;
        }
        return analysis->finish();
    };
    auto recognising =
        state->scheduler.offMain<tl::expected<void, OrvelError>>(std::move(recognise));
    const tl::expected<void, OrvelError> finished = co_await std::move(recognising);
    if (!finished) co_return tl::make_unexpected(Error(finished.error()));

    QString text;
    {
        std::lock_guard lock(state->results);
        // Text the engine never marked final is kept, so the last words are not lost if they came
        // only as a partial.
        text = QString(state->finals + state->volatileText).trimmed();
    }
    if (state->secureInput.isSecureInputEnabled())
        co_return tl::make_unexpected(Error(BlockedBySecureInput{}));
    co_return text;
}

}  // namespace orvel
