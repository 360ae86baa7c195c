/*
 * Runs one exchange of history with the account as a coroutine: push, then audio uploads, then
 * pull. A failed push ends the run, while a notice from the uploads lets the pull go on and only
 * replaces the closing line. Push and pull each read their cursor from the settings and store it
 * only when they get through, so a failed phase starts again from the old place. The object may be
 * destroyed during a wait, so a QPointer is checked after each co_await before a member is
 * touched. schedule() and run() share notBefore_, which holds back runs while the account is busy.
 */
#include "app/jobs/HistorySync.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "audio/Wav.h"
#include "platform/SettingsBackend.h"
#include "store/AudioArchive.h"
#include "store/CorpusStore.h"
#include "store/SettingsStore.h"
#include "support/Log.h"
#include "sync/HistorySyncClient.h"

namespace orvel {
namespace {

QString progressLine() {
    return QStringLiteral("正在把历史跟账号对齐…");
}

QString noSessionText() {
    return QStringLiteral("未登录，历史只在这台电脑。");
}

QString noSessionAudioText() {
    return QStringLiteral("未登录，录音只在这台电脑。");
}

// The name gets appended to the archive folder's path. Two dots are refused wherever they stand,
// so "a..b.wav" is turned down as well as "../b.wav".
bool isSafeName(const QString& file) {
    return !file.isEmpty() && !file.contains(u'/') && !file.contains(QLatin1String(".."));
}

}  // namespace

HistorySync::HistorySync(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent),
      ports_(ports),
      callbacks_(std::move(callbacks)),
      account_(ports.account),
      quiet_(ports.scheduler, kQuiet, [this] {
          QCoro::Task<void> running = run();
          Q_UNUSED(running);
      }) {}

void HistorySync::setLine(QString line) {
    // Compared before the move, which puts the new text in line_ and would make the two impossible
    // to tell apart.
    const bool changed = line != line_;
    line_ = std::move(line);
    if (changed) emit lineChanged();
    emit lineShown(line_);
}

void HistorySync::setRunning(bool on) {
    if (running_ == on) return;
    running_ = on;
    emit runningChanged();
}

void HistorySync::schedule() {
    // While the account has asked to be left alone, the run waits for its time, and says so.
    const double left = notBefore_ - ports_.scheduler.now();
    if (left > 0) {
        // Both values round up, so the run does not start early. With 2.5 s left the refusal
        // carries 3 s and the timer gets 2500 ms; with 0.2 s left the timer gets the 700 ms of
        // kQuiet, not 200.
        setLine(describe(BusyRefusal{std::chrono::seconds(qint64(std::ceil(left)))}));
        quiet_.arm(std::max(kQuiet, Duration(qint64(std::ceil(left * 1000)))));
    } else {
        setLine(account_.standardLine());
        quiet_.arm();
    }
}

// Other kinds of failure leave busy_ as it is. Only push and pull call this, so a refusal met
// while uploading a recording does not arm a new run.
void HistorySync::noteBusy(const RequestFailure& failure) {
    if (const auto* busy = std::get_if<BusyRefusal>(&failure)) busy_ = busy->wait;
}

QCoro::Task<void> HistorySync::run() {
    QPointer<HistorySync> self(this);
    if (!account_.signedIn()) {
        setLine(SyncAccount::standaloneLine());
        co_return;
    }
    setLine(progressLine());
    setRunning(true);
    // A wait noted by an earlier run must not arm a retry when this one fails for another reason.
    busy_.reset();

    QCoro::Task<std::optional<QString>> pushing = push();
    std::optional<QString> failure = co_await std::move(pushing);
    // A phase whose owner has gone returns nothing, just as one that got through does, so this
    // check has to come before the result is read.
    if (!self) co_return;
    std::optional<QString> notice;
    if (!failure) {
        QCoro::Task<std::optional<QString>> uploading = uploadAudio();
        notice = co_await std::move(uploading);
        if (!self) co_return;
        QCoro::Task<std::optional<QString>> pulling = pull();
        failure = co_await std::move(pulling);
        if (!self) co_return;
    }
    if (failure) {
        // The failing phase's cursor keeps its stored value; nothing after it ran. A busy
        // account is asked again once its wait is over.
        if (busy_) {
            // Stored as well as armed: after a wait of 30 s is noted, a schedule() 10 s later
            // finds 20 s left and arms for those instead of the short quiet time.
            notBefore_ = ports_.scheduler.now() + double(busy_->count());
            quiet_.arm(*busy_);
        }
        setLine(*failure);
        setRunning(false);
        co_return;
    }
    // Reached when push and pull both got through, even if single recordings could not be sent or
    // fetched.
    callbacks_.synced();
    setLine(notice.value_or(SyncAccount::accountLine()));
    setRunning(false);
}

// Sends batches until a read comes back empty, and only then stores the cursor. With 90 changed
// rows and no further edits, batches of 40, 40 and 10 go out and the fourth read ends the phase.
// If the second batch fails, the next run sends the first one again, as the stored cursor has not
// moved.
QCoro::Task<std::optional<QString>> HistorySync::push() {
    QPointer<HistorySync> self(this);
    CorpusStore& corpus = ports_.corpus;
    double cursor = ports_.settings.doubleValue(SettingsKey::historySyncPushCursor).value_or(0);
    // The first batch starts after the cursor; each further one after the last row sent, in
    // (change time, id) order, so rows sharing one change time are all sent.
    double afterTime = cursor;
    std::optional<qint64> afterId;
    for (;;) {
        corpus.backfillCloudIds();
        const QList<CorpusStore::Change> batch =
            corpus.changedRecords(afterTime, afterId, kPushBatch);
        if (batch.isEmpty()) {
            ports_.settings.setValue(SettingsKey::historySyncPushCursor, cursor);
            co_return std::nullopt;
        }
        // Asked for anew with each batch, since the account may have signed out while the previous
        // one was on its way.
        const std::optional<QString> session = account_.session();
        if (!session) co_return noSessionLine();
        QList<HistorySyncRecord> items;
        items.reserve(batch.size());
        for (const CorpusStore::Change& change : batch) items.append(change.record);
        auto sending = HistorySyncClient::push(*session, std::move(items), account_.base());
        const auto sent = co_await std::move(sending);
        if (!self) co_return std::nullopt;
        if (!sent) {
            noteBusy(sent.error());
            co_return describe(sent.error());
        }
        // The position comes from the batch as it was read before the wait; the records sent were
        // copies, so it is still whole here.
        afterTime = batch.last().record.updatedAt;
        afterId = batch.last().id;
        cursor = afterTime;
    }
}

// A run that finds the account signed out part-way says what a signed-out run says: a sign-out
// schedules its own run, which may end before this one.
QString HistorySync::noSessionLine() const {
    return account_.signedIn() ? noSessionText() : SyncAccount::standaloneLine();
}

// Whatever the reason for returning nothing, uploadAudio() marks the row unsendable. A new check
// added here therefore gives the recording up rather than putting it off.
std::optional<QByteArray> HistorySync::uploadableAudio(const QString& file) const {
    if (!isSafeName(file)) return std::nullopt;
    QFile wav(ports_.archive.folder() + u'/' + file);
    // The size first: a file too large to send is never read into memory.
    if (!wav.exists() || wav.size() > AudioArchive::kMaxSyncedAudioBytes) return std::nullopt;
    if (!wav.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = wav.readAll();
    // The file may have grown between the size check and the end of the read.
    if (bytes.size() > AudioArchive::kMaxSyncedAudioBytes) return std::nullopt;
    // The account keeps only recordings of our own format; anything else it refuses each time.
    if (Wav::problem(bytes)) return std::nullopt;
    return bytes;
}

// Goes once through the rows pending at the start. A recording that fails is logged and stays
// pending for a later run; only a full account ends the loop early.
QCoro::Task<std::optional<QString>> HistorySync::uploadAudio() {
    QPointer<HistorySync> self(this);
    CorpusStore& corpus = ports_.corpus;
    const QList<CorpusStore::AudioUpload> pending = corpus.pendingAudioUploads();
    for (const CorpusStore::AudioUpload& upload : pending) {
        std::optional<QByteArray> wav = uploadableAudio(upload.file);
        if (!wav) {
            // Left pending it would come back in every batch and starve the rows behind it.
            corpus.markAudioUnsendable(upload.cloudId);
            logEvent("history audio given up");
            continue;
        }
        const std::optional<QString> session = account_.session();
        if (!session) {
            logEvent("history audio upload failed %s", qUtf8Printable(noSessionAudioText()));
            // The loop goes on without a session, so files further down that cannot be sent are
            // still marked.
            continue;
        }
        auto sending =
            HistorySyncClient::putAudio(*session, upload.cloudId, std::move(*wav), account_.base());
        const auto sent = co_await std::move(sending);
        if (!self) co_return std::nullopt;
        if (!sent) {
            // This text also steers the loop: a full account is recognised by comparing it with
            // audioFullText(), so describe() must return exactly that string for it.
            const QString why = describe(sent.error());
            logEvent("history audio upload failed %s", qUtf8Printable(why));
            // The account takes no more: the recordings stay pending here for a later run.
            if (why == HistorySyncClient::audioFullText()) co_return why;
            continue;
        }
        corpus.markAudioUploaded(upload.cloudId);
    }
    co_return std::nullopt;
}

// Applies each page's records and fetches missing recordings one at a time before asking for the
// next page. The new cursor is stored only after the last page, so a failure on a later page makes
// the next run ask for the earlier ones again.
QCoro::Task<std::optional<QString>> HistorySync::pull() {
    QPointer<HistorySync> self(this);
    CorpusStore& corpus = ports_.corpus;
    AudioArchive& archive = ports_.archive;
    double cursor = ports_.settings.doubleValue(SettingsKey::historySyncPullCursor).value_or(0);
    for (;;) {
        std::optional<QString> session = account_.session();
        if (!session) co_return noSessionLine();
        auto asking = HistorySyncClient::pull(*session, cursor, account_.base());
        const auto page = co_await std::move(asking);
        if (!self) co_return std::nullopt;
        if (!page) {
            noteBusy(page.error());
            co_return describe(page.error());
        }

        std::optional<double> newest;
        for (const HistorySyncRecord& record : *page) {
            corpus.applyRemoteHistory(record);
            // Takes the largest change time on the page, so the records need not come in order; an
            // empty page leaves newest unset.
            newest = std::max(newest.value_or(record.updatedAt), record.updatedAt);
            if (!record.hasAudio || archive.exists(corpus.audioFileForCloudId(record.cloudId)))
                continue;
            // Downloads wait too, so the session is asked for again before each one. Without one
            // the record stays applied and only its recording is skipped.
            session = account_.session();
            if (!session) continue;
            auto fetching = HistorySyncClient::getAudio(*session, record.cloudId, account_.base());
            const auto bytes = co_await std::move(fetching);
            if (!self) co_return std::nullopt;
            if (!bytes) continue;
            if (const std::optional<QString> file = archive.writeDownloaded(*bytes))
                corpus.setDownloadedAudio(record.cloudId, *file);
        }
        // Another page is asked for only if this one was full and moved the cursor; a full page
        // that did not move it would otherwise be requested forever. From cursor 100, 40 records
        // up to 130 lead to a request from 130; 12 records up to 150 then end the loop and store
        // 150.
        if (newest && *newest > cursor && page->size() >= kFullPage) {
            cursor = *newest;
            continue;
        }
        // The maximum keeps the stored cursor from going back when a page holds only older records
        // or none.
        ports_.settings.setValue(SettingsKey::historySyncPullCursor,
                                 std::max(cursor, newest.value_or(cursor)));
        co_return std::nullopt;
    }
}

}  // namespace orvel
