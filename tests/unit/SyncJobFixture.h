#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "CloudFixture.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/fake/VirtualScheduler.h"
#include "store/AccountIdentity.h"

namespace orvel::test {

using namespace std::chrono_literals;

// What a sync job needs around it: virtual time for its quiet times, settings for its cursors,
// a temporary folder for the stores, and an account on a recording loopback server (the
// requests run on the real event loop).
struct SyncJobFixture {
    QTemporaryDir dir;
    VirtualScheduler scheduler;
    FakeSettingsBackend settings;
    CloudFixture cloud;
    std::unique_ptr<AccountIdentity> identity;

    // The account is signed in unless told otherwise; its session token is stored unless told.
    explicit SyncJobFixture(bool withSession = true, bool signedIn = true) {
        if (withSession) cloud.storeSession("sess-1");
        identity =
            QCoro::waitFor(AccountIdentity::load(&cloud.scheduler, &cloud.keychain, &cloud.settings,
                                                 cloud.install.get(), cloud.server.url()));
        if (signedIn) identity->applyAccountJson(R"({"account":{"email":"a@example.org"}})");
    }

    QString root() const { return dir.path(); }
    std::function<Date()> clock() {
        return [this] { return scheduler.now(); };
    }
    void wait(Duration d) { scheduler.advance(d); }
    // Runs the event loop and virtual time in small steps until cond holds.
    bool settle(const std::function<bool()>& cond, bool advanceTime = true, int steps = 2000) {
        for (int i = 0; i < steps; ++i) {
            if (cond()) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (advanceTime) scheduler.advance(5ms);
            QTest::qWait(1);
        }
        return cond();
    }
    int requests() const { return int(cloud.server.requests().size()); }
};

}  // namespace orvel::test
