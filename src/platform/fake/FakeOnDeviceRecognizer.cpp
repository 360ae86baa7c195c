/*
 * Replays a script of results and records the samples it is given. prepare() resets the record and
 * returns an analysis, whose accept() sends at most one result per buffer and whose finish() sends
 * the rest. The analysis holds only its sink and script position; script, hook and record stay in
 * the recogniser, which must outlive it. One mutex guards them, and hook and sink run with it
 * released, so both may call back into the recogniser.
 */
#include "FakeOnDeviceRecognizer.h"

namespace orvel {

class FakeOnDeviceRecognizer::ScriptedAnalysis : public OnDeviceRecognizer::Analysis {
  public:
    ScriptedAnalysis(FakeOnDeviceRecognizer& owner, ResultSink sink)
        : owner_(owner), sink_(std::move(sink)) {}

    tl::expected<void, OrvelError> accept(std::span<const qint16> samples) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(owner_.mutex_);
            // Copied, so the hook can replace itself through setOnAccept() while it runs.
            hook = owner_.onAccept_;
        }
        if (hook) hook();
        std::optional<Result> result;
        {
            std::lock_guard lock(owner_.mutex_);
            owner_.received_.buffers.emplace_back(samples.begin(), samples.end());
            // With three results, two buffers bring results 0 and 1 and leave 2 for finish(); a
            // fourth buffer would be recorded without a result. The script is read live, so a hook
            // that changes it affects this very buffer.
            if (next_ < owner_.script_.size()) result = owner_.script_[next_++];
        }
        if (result) sink_(*result);
        return {};
    }

    tl::expected<void, OrvelError> finish() override {
        std::vector<Result> rest;
        {
            std::lock_guard lock(owner_.mutex_);
            owner_.received_.finished = true;
            // Leaves next_ at the end, so a second finish() sends nothing more unless a longer
            // script was set.
            for (; next_ < owner_.script_.size(); ++next_) rest.push_back(owner_.script_[next_]);
        }
        for (const Result& r : rest) sink_(r);
        return {};
    }

  private:
    FakeOnDeviceRecognizer& owner_;
    ResultSink sink_;
    size_t next_ = 0;
};

void FakeOnDeviceRecognizer::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void FakeOnDeviceRecognizer::setInstalledLocales(QStringList locales) {
    std::lock_guard lock(mutex_);
    installed_ = std::move(locales);
}

void FakeOnDeviceRecognizer::setSupportedLocales(QStringList locales) {
    std::lock_guard lock(mutex_);
    supported_ = std::move(locales);
}

void FakeOnDeviceRecognizer::setPreferredSampleRate(std::optional<int> rate) {
    std::lock_guard lock(mutex_);
    preferredRate_ = rate;
}

void FakeOnDeviceRecognizer::setScript(std::vector<Result> results) {
    std::lock_guard lock(mutex_);
    script_ = std::move(results);
}

void FakeOnDeviceRecognizer::failPrepare(OrvelError error) {
    std::lock_guard lock(mutex_);
    prepareError_ = std::move(error);
}

void FakeOnDeviceRecognizer::setOnAccept(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onAccept_ = std::move(hook);
}

FakeOnDeviceRecognizer::Received FakeOnDeviceRecognizer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool FakeOnDeviceRecognizer::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

QStringList FakeOnDeviceRecognizer::installedLocales() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

std::optional<QString> FakeOnDeviceRecognizer::supportedLocale(const QString& locale) const {
    std::lock_guard lock(mutex_);
    // Makes "en_US" and "en-US" equal. Splitting gives at least one part even for an empty locale,
    // so asked[0] exists.
    const QStringList asked = QString(locale).replace(u'_', u'-').split(u'-');
    for (const QString& candidate : supported_) {
        const QStringList parts = candidate.split(u'-');
        if (parts[0].compare(asked[0], Qt::CaseInsensitive) != 0) continue;
        // "en" takes the first English candidate, while "en-GB" does not match "en-US" or a bare
        // "en". Parts after the second are not compared.
        if (asked.size() > 1 &&
            (parts.size() < 2 || parts[1].compare(asked[1], Qt::CaseInsensitive) != 0))
            continue;
        return candidate;
    }
    return std::nullopt;
}

std::optional<int> FakeOnDeviceRecognizer::preferredSampleRate(const QString&) const {
    std::lock_guard lock(mutex_);
    return preferredRate_;
}

tl::expected<std::unique_ptr<OnDeviceRecognizer::Analysis>, OrvelError>
FakeOnDeviceRecognizer::prepare(const QString&, int sampleRate, ResultSink onResult) {
    std::lock_guard lock(mutex_);
    ++received_.prepares;
    // The error is not cleared, so later calls fail too. The attempt is counted, but the record of
    // the previous analysis stays.
    if (prepareError_) return tl::make_unexpected(*prepareError_);
    received_.sampleRate = sampleRate;
    received_.buffers.clear();
    received_.finished = false;
    return std::make_unique<ScriptedAnalysis>(*this, std::move(onResult));
}

}  // namespace orvel
