#pragma once

#include <QStringList>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakePermissions.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/fake/VirtualScheduler.h"

namespace orvel::test {

// One list of the port calls the model makes, in order.
struct CallLog {
    QStringList lines;
    bool on = true;
    void add(const QString& line) {
        if (on) lines.append(line);
    }
};

// The fakes below note their calls in a shared CallLog, so a test reads the order of calls
// across ports.
class LoggingSettings : public FakeSettingsBackend {
  public:
    explicit LoggingSettings(CallLog& log) : log_(log) {}
    QVariant value(const QString& key) const override {
        log_.add(QStringLiteral("settings.read ") + key);
        return FakeSettingsBackend::value(key);
    }

  private:
    CallLog& log_;
};

class LoggingKeys : public FakeKeyEventSource {
  public:
    explicit LoggingKeys(CallLog& log) : log_(log) {}
    bool start(Handler handler) override {
        log_.add(QStringLiteral("keys.start"));
        return FakeKeyEventSource::start(std::move(handler));
    }

  private:
    CallLog& log_;
};

class LoggingPermissions : public FakePermissions {
  public:
    explicit LoggingPermissions(CallLog& log) : log_(log) {}
    bool accessibilityTrusted() override {
        log_.add(QStringLiteral("permissions.read"));
        return FakePermissions::accessibilityTrusted();
    }

  private:
    CallLog& log_;
};

class LoggingScheduler : public VirtualScheduler {
  public:
    explicit LoggingScheduler(CallLog& log) : log_(log) {}
    TimerId after(Duration delay, std::function<void()> fn) override {
        using namespace std::chrono_literals;
        if (delay >= 1s) log_.add(QStringLiteral("scheduler.after %1ms").arg(delay.count()));
        return VirtualScheduler::after(delay, std::move(fn));
    }
    // While held, work sent off the main thread waits until released: a background write
    // that a test lets land after something else happened.
    void runOffMain(std::function<void()> work) override {
        if (holdOffMain) {
            heldOffMain.push_back(std::move(work));
            return;
        }
        VirtualScheduler::runOffMain(std::move(work));
    }
    void releaseOffMain() {
        holdOffMain = false;
        for (auto& work : std::exchange(heldOffMain, {}))
            VirtualScheduler::runOffMain(std::move(work));
        runUntilIdle();
    }
    bool holdOffMain = false;
    std::vector<std::function<void()>> heldOffMain;

  private:
    CallLog& log_;
};

}  // namespace orvel::test
