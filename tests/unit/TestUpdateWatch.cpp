// The update watch on its own, on virtual time over a fake manifest: the checks on their
// times, what each manifest answer publishes, and one check at a time.

#include <QTest>

#include "app/ModelServices.h"
#include "app/jobs/UpdateWatch.h"
#include "harness/LogCapture.h"
#include "platform/fake/VirtualScheduler.h"
#include "support/Brand.h"

using namespace orvel;
using orvel::test::LogCapture;
using namespace std::chrono_literals;
using Status = UpdateCheck::Status;

namespace {

// Answers the manifest's version after an optional wait on virtual time, and counts the asks.
class ManifestServices : public IdleModelServices {
  public:
    explicit ManifestServices(Scheduler& scheduler) : scheduler_(scheduler) {}
    QCoro::Task<std::optional<QString>> fetchLatestVersion() override {
        ++fetches;
        const std::optional<QString> answer = latest;
        if (takes > Duration::zero()) {
            auto waiting = scheduler_.sleep(takes);
            co_await std::move(waiting);
        }
        co_return answer;
    }
    std::optional<QString> latest;
    Duration takes{0};
    int fetches = 0;

  private:
    Scheduler& scheduler_;
};

// The watch with its published status and the updates it found recorded.
struct WatchRig {
    VirtualScheduler scheduler;
    ManifestServices services{scheduler};
    Status status;
    QList<Status> published;
    int found = 0;
    std::unique_ptr<UpdateWatch> watch =
        std::make_unique<UpdateWatch>(UpdateWatch::Ports{scheduler, services},
                                      UpdateWatch::Callbacks{.found = [this] { ++found; }});

    WatchRig() {
        QObject::connect(watch.get(), &UpdateWatch::statusChanged, [this] {
            status = watch->status();
            published << status;
        });
    }
};

}  // namespace

class TestUpdateWatch : public QObject {
    Q_OBJECT

  private slots:
    // The first check 2.5 s after the start, then one every 6 h; none once the watch is gone.
    void checksOnTheirTimes() {
        WatchRig rig;
        rig.services.latest = QStringLiteral("0.1.0");
        rig.watch->start();
        rig.scheduler.advance(2499ms);
        QCOMPARE(rig.services.fetches, 0);
        rig.scheduler.advance(1ms);
        QCOMPARE(rig.services.fetches, 1);
        QCOMPARE(rig.status, Status::upToDate());
        rig.scheduler.advance(6h - 1ms);
        QCOMPARE(rig.services.fetches, 1);
        rig.scheduler.advance(1ms);
        QCOMPARE(rig.services.fetches, 2);
        rig.watch.reset();
        rig.scheduler.advance(24h);
        QCOMPARE(rig.services.fetches, 2);
    }

    // Through "checking" to what the manifest says; only a newer version is news.
    void publishesWhatTheManifestSays_data() {
        QTest::addColumn<QString>("latest");  // null: no manifest
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("line");
        QTest::addRow("newer") << "9.9.9" << Status::available("9.9.9")
                               << "[语] update available remote=9.9.9 local=0.1.0";
        QTest::addRow("the same") << "0.1.0" << Status::upToDate()
                                  << "[语] update current remote=0.1.0 local=0.1.0";
        QTest::addRow("older") << "0.0.9" << Status::upToDate()
                               << "[语] update current remote=0.0.9 local=0.1.0";
        QTest::addRow("no manifest") << QString() << Status::idle() << "[语] update check failed";
    }
    void publishesWhatTheManifestSays() {
        QFETCH(QString, latest);
        QFETCH(Status, status);
        QFETCH(QString, line);
        QCOMPARE(Brand::version(), QStringLiteral("0.1.0"));
        WatchRig rig;
        if (!latest.isNull()) rig.services.latest = latest;
        LogCapture log;
        rig.watch->refresh();
        QCOMPARE(rig.published, (QList<Status>{Status::checking(), status}));
        QCOMPARE(log.lines().filter(QStringLiteral("update ")), QStringList{line});
        QCOMPARE(rig.found, status == Status::available("9.9.9") ? 1 : 0);
    }

    // A check asked for while one runs is skipped; a known status does not stop a new one.
    void oneCheckAtATime() {
        WatchRig rig;
        rig.services.latest = QStringLiteral("0.1.0");
        rig.services.takes = 1s;
        rig.watch->refresh();
        rig.watch->refresh();
        QCOMPARE(rig.status, Status::checking());
        rig.scheduler.advance(999ms);
        QCOMPARE(rig.services.fetches, 1);
        rig.scheduler.advance(1ms);
        QCOMPARE(rig.status, Status::upToDate());
        rig.watch->refresh();
        QCOMPARE(rig.services.fetches, 2);
        rig.scheduler.advance(1s);
        QCOMPARE(rig.status, Status::upToDate());
    }
};

QTEST_GUILESS_MAIN(TestUpdateWatch)
#include "TestUpdateWatch.moc"
