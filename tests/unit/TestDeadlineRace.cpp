/*
 * Races an operation against a deadline on a virtual clock and checks which one decides the
 * outcome and when the call returns. race() awaits withDeadline and writes its outcome and end
 * time to a RaceResult, while slowOperation() plays the operation and logs its own end. A test
 * starts race() without awaiting it, so results appear only as the test then moves the scheduler
 * on.
 */
#include <QTest>

#include "platform/DeadlineRace.h"
#include "platform/fake/VirtualScheduler.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// The race knows nothing of its callers' errors: a caller's own error type stands in.
struct Failure {
    QString what;
    bool operator==(const Failure&) const = default;
};
const Failure kTimeout{QStringLiteral("timeout")};
const Failure kCancelled{QStringLiteral("cancelled")};
const Failure kRequestCancelled{QStringLiteral("request cancelled")};

using Outcome = tl::expected<int, Failure>;

// What the operation saw, and when it ended in virtual time.
struct OperationLog {
    bool sawCancel = false;
    // Stays empty until the sleep returns, so a test can tell an operation that never ended from
    // one that did.
    std::optional<double> endedAt;
};

// Sleeps, then answers `outcome`; a cancel ends it at once with a URL cancellation, the way a
// network request ends.
QCoro::Task<Outcome> slowOperation(Scheduler* scheduler, Duration delay, Outcome outcome,
                                   CancelToken token, OperationLog* log) {
    auto sleeping = scheduler->sleep(delay, token);
    // The sleep answers false when the token cut it short. The end time is logged before that is
    // looked at, so a cancelled operation leaves one too.
    const bool fullTime = co_await std::move(sleeping);
    log->endedAt = scheduler->now().secondsSince1970;
    if (!fullTime) {
        log->sawCancel = true;
        co_return tl::unexpected(kRequestCancelled);
    }
    co_return outcome;
}

struct RaceResult {
    // Empty means the race has not returned yet, which is not the same as a returned failure.
    std::optional<Outcome> outcome;
    double endedAt = 0;
};

// The scheduler, log and result are used again after suspension, so they must outlive the race.
QCoro::Task<void> race(Scheduler* scheduler, double seconds, Duration operationDelay,
                       Outcome operationOutcome, CancelToken cancel, OperationLog* log,
                       RaceResult* out) {
    // The operation takes the token it is handed, not the caller's `cancel`: the deadline has to
    // be able to stop it when the caller never cancels.
    std::function<QCoro::Task<Outcome>(CancelToken)> operation =
        [scheduler, operationDelay, operationOutcome, log](CancelToken token) {
            return slowOperation(scheduler, operationDelay, operationOutcome, token, log);
        };
    auto racing = withDeadline<int, Failure>(scheduler, seconds, kTimeout, kCancelled,
                                             std::move(operation), cancel);
    out->outcome = co_await racing;
    out->endedAt = scheduler->now().secondsSince1970;
}

}  // namespace

Q_DECLARE_METATYPE(Outcome)

class TestDeadlineRace : public QObject {
    Q_OBJECT

  private slots:
    // The first child to end decides; the call always ends when the last one has.
    void firstToEndDecides_data() {
        QTest::addColumn<double>("deadline");
        QTest::addColumn<int>("operationMs");
        QTest::addColumn<Outcome>("operationOutcome");
        QTest::addColumn<Outcome>("expected");
        QTest::addColumn<double>("endsAfter");
        QTest::addColumn<bool>("operationCancelled");

        const Outcome value = 7;
        const Outcome ownError = tl::unexpected(Failure{QStringLiteral("http 500")});
        const Outcome timeout = tl::unexpected(kTimeout);
        QTest::newRow("own error after 1 s of 25")
            << 25.0 << 1000 << ownError << ownError << 1.0 << false;
        QTest::newRow("value after 24.9 s of 25")
            << 25.0 << 24900 << value << value << 24.9 << false;
        QTest::newRow("still running at 25 s") << 25.0 << 40000 << value << timeout << 25.0 << true;
        QTest::newRow("zero deadline waits 0.05 s")
            << 0.0 << 1000 << value << timeout << 0.05 << true;
        // -3 s is raised to 0.05 s, and a 40 ms operation ends 10 ms before that, so its value
        // wins.
        QTest::newRow("negative deadline waits 0.05 s")
            << -3.0 << 40 << value << value << 0.04 << false;
    }

    void firstToEndDecides() {
        QFETCH(double, deadline);
        QFETCH(int, operationMs);
        QFETCH(Outcome, operationOutcome);
        QFETCH(Outcome, expected);
        QFETCH(double, endsAfter);
        QFETCH(bool, operationCancelled);

        VirtualScheduler scheduler;
        const double start = scheduler.now().secondsSince1970;
        OperationLog log;
        RaceResult result;
        race(&scheduler, deadline, Duration(operationMs), operationOutcome, CancelToken(), &log,
             &result);
        // 60 s outlasts even the 40 s operation, so one left uncancelled would log its full end
        // and fail the checks below.
        scheduler.advance(60s);

        QVERIFY(result.outcome.has_value());
        QCOMPARE(*result.outcome, expected);
        QCOMPARE(log.sawCancel, operationCancelled);
        QVERIFY(log.endedAt.has_value());
        // Compared in whole milliseconds, because subtracting two large second counts held in
        // doubles does not give back exactly 24.9.
        QCOMPARE(qRound64((result.endedAt - start) * 1000), qRound64(endsAfter * 1000));
        // The call returned only once the operation had ended too.
        QVERIFY(*log.endedAt <= result.endedAt);
        QCOMPARE(scheduler.pendingTimers(), size_t(0));
    }

    void callerCancelEndsBothChildren() {
        VirtualScheduler scheduler;
        const double start = scheduler.now().secondsSince1970;
        CancelToken cancel;
        OperationLog log;
        RaceResult result;
        race(&scheduler, 25.0, 10s, Outcome(1), cancel, &log, &result);
        scheduler.advance(2s);
        QVERIFY(!result.outcome.has_value());

        cancel.cancel();
        // The race must end with no further time passed: at 2000 ms, not at the operation's 10 s
        // or the deadline's 25 s.
        scheduler.runUntilIdle();
        QVERIFY(result.outcome.has_value());
        // Whichever child noticed first decides; neither is the deadline's timeout.
        QVERIFY(!result.outcome->has_value());
        const Failure failure = result.outcome->error();
        QVERIFY(failure == kCancelled || failure == kRequestCancelled);
        QVERIFY(log.sawCancel);
        QCOMPARE(qRound64((result.endedAt - start) * 1000), 2000);
        QCOMPARE(scheduler.pendingTimers(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestDeadlineRace)
#include "TestDeadlineRace.moc"
