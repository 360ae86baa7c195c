// The dictionary sync with a full dictionary, on the real event loop:
// - a new computer receiving a full dictionary (DictionaryLimit::entries terms and aliases) from
//   its account while the dictionary screen is shown and a row is written on the main thread
//   every 20 ms, as dictations would: the longest stall of the main thread's event loop that a
//   5 ms timer sees from the exchange until the screen lists the words, and the longest of
//   those writes; the worst of the runs;
// - edits on a full dictionary against the real orvel-server on 127.0.0.1: one edit every two
//   seconds for a minute, each followed by the sync as the application schedules it; the edits
//   the account holds five seconds after the minute, per minute.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "AccountRig.h"
#include "EventLoopStallMeter.h"
#include "LiveModelRig.h"
#include "PlainEventLoop.h"
#include "ServerProcess.h"
#include "app/dictionary/DictionaryOperations.h"
#include "app/jobs/LexiconSync.h"
#include "harness/CloudFixture.h"
#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/LexiconStore.h"
#include "net/AccountClient.h"
#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"
#include "sync/LexiconSyncClient.h"
#include "ui/dictionary/DictionaryView.h"

using namespace orvel;
using namespace orvel::bench;

namespace {

constexpr int kRuns = 3;
constexpr int kTickMs = 5;
constexpr int kWriteEveryMs = 20;
constexpr int kTimeoutMs = 300000;
constexpr int kAliases = 2500;

// The account's whole dictionary, as it answers a computer that holds nothing.
QByteArray fullAnswer(int* terms) {
    LexiconSyncClient::Payload payload;
    *terms = DictionaryLimit::entries - kAliases;
    for (int i = 0; i < *terms; ++i) {
        payload.terms.append({.term = QStringLiteral("Word%1").arg(i),
                              .script = QStringLiteral("en"),
                              .source = QStringLiteral("manual"),
                              .approved = true,
                              .isProtected = false,
                              .score = 100,
                              .updatedAt = 1800000000.0 + i,
                              .deleted = false});
    }
    for (int i = 0; i < kAliases; ++i) {
        payload.aliases.append({.wrong = QStringLiteral("heard%1").arg(i),
                                .right = QStringLiteral("Meant%1").arg(i),
                                .approved = true,
                                .hits = 1,
                                .updatedAt = 1800000000.0 + i,
                                .deleted = false});
    }
    return payload.encode().value_or(QByteArray());
}

std::unique_ptr<AccountIdentity> signedIn(test::CloudFixture& cloud, const QUrl& base) {
    auto identity = QCoro::waitFor(AccountIdentity::load(
        &cloud.scheduler, &cloud.keychain, &cloud.settings, cloud.install.get(), base));
    return identity;
}

struct MergeRun {
    double stallMs = 0;
    double writeMs = 0;
    bool complete = false;
};

MergeRun mergeOnce(const QByteArray& answer, int terms) {
    test::LiveModelRig rig;
    AppModel& model = rig.start();
    auto column = std::make_unique<QWidget>();
    column->resize(820, 680);
    auto* view = new DictionaryView(model, column.get());
    view->resize(column->size());
    column->show();
    PlainEventLoop::runFor(1000);

    test::CloudFixture cloud;
    cloud.storeSession("sess-bench");
    cloud.server.setDefaultReply({200, answer});
    std::unique_ptr<AccountIdentity> account = signedIn(cloud, cloud.server.url());
    account->applyAccountJson(R"({"account":{"email":"a@example.org"}})");
    bool merged = false;
    LexiconSync sync({rig.scheduler, model.lexicon(), model.aliases(), account.get()},
                     {.merged = [&](LexiconSnapshot dictionary) {
                         model.dictionary().applyLexicon(std::move(dictionary));
                         merged = true;
                     }});

    // Dictations' rows, written on the main thread on a connection of their own.
    CorpusStore corpus(rig.root());
    MergeRun run;
    QTimer writes;
    writes.setInterval(kWriteEveryMs);
    QObject::connect(&writes, &QTimer::timeout, [&] {
        QElapsedTimer took;
        took.start();
        corpus.insertDictation({{QStringLiteral("一句"), QStringLiteral("grok")}, false});
        run.writeMs = std::max(run.writeMs, double(took.nsecsElapsed()) / 1e6);
    });

    EventLoopStallMeter stalls(kTickMs);
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    writes.start();
    QCoro::Task<void> running = sync.run();
    while ((!merged || view->visibleKeywords().size() < terms) && clock.elapsed() < kTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    PlainEventLoop::runFor(500);
    writes.stop();
    stalls.stop();
    run.stallMs = stalls.longestStallMs();
    run.complete =
        merged && view->visibleKeywords().size() >= terms &&
        DictionaryLimit::readCount(*model.lexicon().database()) == DictionaryLimit::entries;
    column.reset();
    rig.model.reset();
    PlainEventLoop::runFor(50);
    return run;
}

// Edits a minute on a full dictionary that reach the account, against the real server.
int unreachable(const char* step) {
    std::fprintf(stderr, "bench_dictionary_sync: %s\n", step);
    return -1;
}

int editsSyncedInAMinute() {
    orvel::server::test::ServerProcess server;
    QTemporaryDir data;
    if (!server.start({"--listen", "127.0.0.1:0", "--data", data.filePath("server")},
                      orvel::server::test::cleanEnvironment()))
        return unreachable("the server did not start");
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    test::CloudFixture cloud;
    std::unique_ptr<AccountIdentity> account = signedIn(cloud, base);
    const QString email = QStringLiteral("edits@example.org");
    QCoro::waitFor(AccountClient::requestCode(account.get(), email));
    const auto code = orvel::server::test::codeFromOutbox(
        std::filesystem::path(server.dataDir().toStdString()) / "outbox", email.toStdString());
    if (!code) return unreachable("no sign-in code was mailed");
    QCoro::waitFor(AccountClient::redeem(account.get(), QString::fromStdString(*code)));
    if (!account->isSignedIn()) return unreachable("the sign-in failed");

    QTemporaryDir dir;
    FakeSettingsBackend settings;
    LexiconStore lexicon(dir.path(), settings);
    AliasStore aliases(dir.path());
    SqliteDatabase& db = *lexicon.database();
    db.transaction([&] {
        for (int i = 0; i < DictionaryLimit::entries; ++i) {
            LexiconStore::writeManual(db, QStringLiteral("Word%1").arg(i), QStringLiteral("word"),
                                      Date{1000.0 + i}, false);
        }
        return true;
    });
    QtScheduler& scheduler = cloud.scheduler;
    int syncs = 0;
    LexiconSync sync({scheduler, lexicon, aliases, account.get()},
                     {.merged = [&](LexiconSnapshot) { ++syncs; }});
    // The full dictionary on the account first.
    QCoro::waitFor(sync.run());
    if (syncs != 1) return unreachable(qPrintable(sync.line()));

    // One edit every two seconds: a word deleted and a new one added in its room.
    constexpr int kEdits = 30;
    int made = 0;
    QTimer edits;
    edits.setInterval(2000);
    QObject::connect(&edits, &QTimer::timeout, [&] {
        if (made == kEdits) return;
        lexicon.deleteTerm(QStringLiteral("Word%1").arg(made));
        lexicon.addManual(QStringLiteral("Edit%1").arg(made), QStringLiteral("word"));
        ++made;
        sync.schedule();
    });
    QElapsedTimer clock;
    clock.start();
    edits.start();
    PlainEventLoop::runFor(65000);
    edits.stop();

    // What the account holds now, read by a computer that holds nothing.
    const std::optional<QString> session = account->session();
    auto answer =
        QCoro::waitFor(LexiconSyncClient::push(session.value_or(QString()), {}, {}, base));
    if (!answer) return unreachable(qPrintable(describe(answer.error())));
    int synced = 0;
    for (const LexiconTermRecord& term : answer->terms) {
        if (term.term.startsWith(QStringLiteral("Edit")) && !term.deleted) ++synced;
    }
    return synced * 60000 / int(std::max<qint64>(60000, clock.elapsed() - 5000));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int terms = 0;
    const QByteArray answer = fullAnswer(&terms);
    MergeRun worst;
    for (int i = 0; i < kRuns; ++i) {
        const MergeRun run = mergeOnce(answer, terms);
        if (!run.complete) {
            std::fprintf(stderr, "bench_dictionary_sync: the merge did not take the dictionary\n");
            return 1;
        }
        worst.stallMs = std::max(worst.stallMs, run.stallMs);
        worst.writeMs = std::max(worst.writeMs, run.writeMs);
    }
    std::printf("BENCH dictionary_merge_20k_max_ui_stall_ms %.1f ms\n", worst.stallMs);
    std::printf("BENCH dictionary_merge_20k_max_row_write_ms %.1f ms\n", worst.writeMs);
    std::fflush(stdout);
    const int edits = editsSyncedInAMinute();
    if (edits < 0) {
        std::fprintf(stderr, "bench_dictionary_sync: the account could not be reached\n");
        return 1;
    }
    std::printf("BENCH dictionary_full_edits_per_minute_synced %d edits\n", edits);
    return 0;
}
