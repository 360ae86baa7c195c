#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "platform/AppShell.h"
#include "platform/LoginItem.h"
#include "platform/Sounds.h"

namespace orvel {

// The shell ports for tests: each call is kept in order in `calls`, and `onCall` sees it
// too (a test may share one log between several fakes).
struct FakeCallLog {
    QStringList calls;
    std::function<void(const QString&)> onCall;
    void add(const QString& call) {
        calls.append(call);
        if (onCall) onCall(call);
    }
};

class FakeLoginItem : public LoginItem {
  public:
    bool isEnabled() const override { return enabled; }
    tl::expected<void, QString> setEnabled(bool on) override {
        log.add(QStringLiteral("loginItem.setEnabled %1").arg(on));
        if (!failure.isEmpty()) return tl::unexpected(failure);
        enabled = on;
        return {};
    }
    bool enabled = false;
    QString failure;  // non-empty: the next calls fail with it
    FakeCallLog log;
};

class FakeAppShell : public AppShell {
  public:
    void setTaskbarEntry(bool shown) override {
        taskbarEntry = shown;
        log.add(QStringLiteral("shell.setTaskbarEntry %1").arg(shown));
    }
    void applyAppearance(const QString& mode) override {
        appearance = mode;
        log.add(QStringLiteral("shell.applyAppearance ") + mode);
    }
    void restoreDashboard() override { log.add(QStringLiteral("shell.restoreDashboard")); }
    void activate() override { log.add(QStringLiteral("shell.activate")); }
    // As on the desktop: only a dashboard open as the dictation started counts as hidden.
    void dictationStarts() override {
        openAtDictationStart = !hidden;
        log.add(QStringLiteral("shell.dictationStarts"));
    }
    bool isHidden() const override { return hidden && openAtDictationStart; }
    void unhideWithoutActivating() override {
        hidden = false;
        openAtDictationStart = false;
        log.add(QStringLiteral("shell.unhide"));
    }
    bool taskbarEntry = true;
    bool hidden = false;  // the dashboard is not shown
    bool openAtDictationStart = false;
    QString appearance;
    FakeCallLog log;
};

class FakeSounds : public Sounds {
  public:
    void play(Sound sound) override {
        log.add(sound == Sound::tink ? QStringLiteral("sound tink") : QStringLiteral("sound pop"));
    }
    FakeCallLog log;
};

}  // namespace orvel
