/*
 * Keeps the local history and the account's copy in step. A request to sync waits for a quiet
 * moment, then one run pushes changed rows, uploads recordings and pulls the account's changes, in
 * that order. Push and pull return an error text, or nothing on success, and the first error ends
 * the run and becomes the status line; recordings that fail are only logged. Every wait on the
 * network may outlive the model, so each is followed by a check of the guarded pointer before
 * members are touched.
 */
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "AppModel.h"
#include "audio/Wav.h"
#include "store/AccountIdentity.h"
#include "support/Log.h"
#include "sync/HistorySyncClient.h"

// The history synchronisation with the account: changed rows go up in batches, recordings the
// account lacks follow, the account's changes come down page by page with the recordings this
// device lacks. Two cursors in the settings remember how far each direction got.

namespace orvel {
namespace {

// Each cursor holds the change time up to which its direction is done. A missing setting reads as
// 0, so the first run covers everything.
const QString kPushCursor = QStringLiteral("historySyncPushCursor");
const QString kPullCursor = QStringLiteral("historySyncPullCursor");

QString progressLine() {
    return QStringLiteral("正在把历史跟账号对齐…");
}

QString noSessionText() {
    return QStringLiteral("未登录，历史只在这台电脑。");
}

QString noSessionAudioText() {
    return QStringLiteral("未登录，录音只在这台电脑。");
}

// Keeps a name inside the archive folder. The test for two dots is broad: "a.wav" passes, while
// "../a.wav" and also "a..b.wav" are refused.
bool isSafeName(const QString& file) {
    return !file.isEmpty() && !file.contains(u'/') && !file.contains(QLatin1String(".."));
}

}  // namespace

QString AppModel::accountLine() {
    return QStringLiteral("这个邮箱备份全部数据。另一台登录同一邮箱，会拉下词库、历史和录音。");
}

bool AppModel::signedIn() const {
    return ports_.account && ports_.account->isSignedIn();
}

// No account, no session and an empty session all come out as nullopt, so callers have one case to
// handle.
std::optional<QString> AppModel::sessionToken() const {
    if (!ports_.account) return std::nullopt;
    const std::optional<QString>& session = ports_.account->session();
    if (!session || session->isEmpty()) return std::nullopt;
    return session;
}

// Each call cancels the wait before it and starts a new one, so a burst of changes leads to a
// single run after the last of them.
void AppModel::armSync(std::optional<CancelToken>& pending, Duration quiet, SyncRun run) {
    if (pending) pending->cancel();
    CancelToken token;
    pending = token;
    QCoro::Task<void> waiting = syncAfterQuiet(QPointer<AppModel>(this), token, quiet, run);
    Q_UNUSED(waiting);
}

QCoro::Task<void> AppModel::syncAfterQuiet(QPointer<AppModel> self, CancelToken token,
                                           Duration quiet, SyncRun run) {
    auto sleeping = self->ports_.scheduler.sleep(quiet, token);
    if (!co_await std::move(sleeping)) co_return;
    // The model may have gone during the sleep, and the token may have been cancelled just as the
    // sleep ended; either stops the run from starting.
    if (!self || token.isCancelled()) co_return;
    // From here the run is no longer the pending one: a later schedule does not stop it.
    QCoro::Task<void> running = (self.data()->*run)();
    co_await std::move(running);
}

void AppModel::scheduleHistorySync() {
    setHistorySyncLine(signedIn() ? accountLine() : standaloneLine());
    armSync(historySyncTask_, Duration(700), &AppModel::runHistorySync);
}

QCoro::Task<void> AppModel::runHistorySync() {
    QPointer<AppModel> self(this);
    if (!signedIn()) {
        setHistorySyncLine(standaloneLine());
        co_return;
    }
    setHistorySyncLine(progressLine());
    historySyncing_ = true;

    QCoro::Task<std::optional<QString>> pushing = pushHistory();
    std::optional<QString> failure = co_await std::move(pushing);
    if (!self) co_return;
    if (!failure) {
        // Recordings are addressed by cloud id, so they follow the push, which fills in missing
        // ids and sends the rows.
        QCoro::Task<void> uploading = uploadHistoryAudio();
        co_await std::move(uploading);
        if (!self) co_return;
        QCoro::Task<std::optional<QString>> pulling = pullHistory();
        failure = co_await std::move(pulling);
        if (!self) co_return;
    }
    if (failure) {
        // The failing phase's cursor keeps its stored value; nothing after it ran.
        setHistorySyncLine(*failure);
        historySyncing_ = false;
        co_return;
    }

    // The pull may have changed any row, so the recent list, the history and the usage figures are
    // all read again.
    setRecents(corpus_->history(std::nullopt, std::nullopt, 20, 0));
    loadHistory(true, true);
    refreshUsage();
    setHistorySyncLine(accountLine());
    historySyncing_ = false;
}

QCoro::Task<std::optional<QString>> AppModel::pushHistory() {
    QPointer<AppModel> self(this);
    double cursor = ports_.settings.doubleValue(kPushCursor).value_or(0);
    // The first batch starts after the cursor; each further one after the last row sent, in
    // (change time, id) order, so rows sharing one change time are all sent.
    double afterTime = cursor;
    // Empty for the first batch only. Say a batch holds two rows and ids 7, 8 and 9 all changed at
    // 105: the first batch ends at (105, 8), and the next one asks for what follows that pair and
    // gets id 9. By time alone, id 9 would be skipped.
    std::optional<qint64> afterId;
    for (;;) {
        corpus_->backfillCloudIds();
        const QList<CorpusStore::Change> batch =
            corpus_->changedRecords(afterTime, afterId, kHistoryPushBatch);
        if (batch.isEmpty()) {
            // The cursor is stored only here, when nothing is left to send. If a later batch
            // fails, the next run starts from the old value and sends the earlier batches again.
            ports_.settings.setValue(kPushCursor, cursor);
            co_return std::nullopt;
        }
        // Asked for again with each batch, because the user may sign out while one is under way.
        const std::optional<QString> session = sessionToken();
        if (!session) co_return noSessionText();
        QList<HistorySyncRecord> items;
        items.reserve(batch.size());
        for (const CorpusStore::Change& change : batch) items.append(change.record);
        auto sending = HistorySyncClient::push(*session, std::move(items), ports_.account->base());
        const auto sent = co_await std::move(sending);
        if (!self) co_return std::nullopt;
        if (!sent) co_return describe(sent.error());
        afterTime = batch.last().record.updatedAt;
        afterId = batch.last().id;
        cursor = afterTime;
    }
}

std::optional<QByteArray> AppModel::uploadableAudio(const QString& file) const {
    if (!isSafeName(file)) return std::nullopt;
    QFile wav(archive_->folder() + u'/' + file);
    // The size first: a file too large to send is never read into memory.
    if (!wav.exists() || wav.size() > AudioArchive::kMaxSyncedAudioBytes) return std::nullopt;
    if (!wav.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = wav.readAll();
    // Checked again after reading, since the file may have grown after its size was taken.
    if (bytes.size() > AudioArchive::kMaxSyncedAudioBytes) return std::nullopt;
    // The account keeps only recordings of our own format; anything else it refuses each time.
    if (Wav::problem(bytes)) return std::nullopt;
    return bytes;
}

QCoro::Task<void> AppModel::uploadHistoryAudio() {
    QPointer<AppModel> self(this);
    const QList<CorpusStore::AudioUpload> pending = corpus_->pendingAudioUploads();
    for (const CorpusStore::AudioUpload& upload : pending) {
        std::optional<QByteArray> wav = uploadableAudio(upload.file);
        if (!wav) {
            // Left pending it would come back in every batch and starve the rows behind it.
            corpus_->markAudioUnsendable(upload.cloudId);
            logEvent("history audio given up");
            continue;
        }
        const std::optional<QString> session = sessionToken();
        if (!session) {
            logEvent("history audio upload failed %s", qUtf8Printable(noSessionAudioText()));
            // Without a mark the row stays pending, so a later run tries it again. Failed uploads
            // below are treated the same way.
            continue;
        }
        auto sending = HistorySyncClient::putAudio(*session, upload.cloudId, std::move(*wav),
                                                   ports_.account->base());
        const auto sent = co_await std::move(sending);
        if (!self) co_return;
        if (!sent) {
            logEvent("history audio upload failed %s", qUtf8Printable(describe(sent.error())));
            continue;
        }
        corpus_->markAudioUploaded(upload.cloudId);
    }
}

QCoro::Task<std::optional<QString>> AppModel::pullHistory() {
    QPointer<AppModel> self(this);
    double cursor = ports_.settings.doubleValue(kPullCursor).value_or(0);
    for (;;) {
        std::optional<QString> session = sessionToken();
        if (!session) co_return noSessionText();
        auto asking = HistorySyncClient::pull(*session, cursor, ports_.account->base());
        const auto page = co_await std::move(asking);
        if (!self) co_return std::nullopt;
        if (!page) co_return describe(page.error());

        std::optional<double> newest;
        for (const HistorySyncRecord& record : *page) {
            corpus_->applyRemoteHistory(record);
            // Takes the largest change time on the page, so the order of the records does not
            // matter.
            newest = std::max(newest.value_or(record.updatedAt), record.updatedAt);
            // Nothing to fetch if the account has no recording for the row, or if its file is
            // already in the archive.
            if (!record.hasAudio || archive_->exists(corpus_->audioFileForCloudId(record.cloudId)))
                continue;
            session = sessionToken();
            if (!session) continue;
            auto fetching =
                HistorySyncClient::getAudio(*session, record.cloudId, ports_.account->base());
            const auto bytes = co_await std::move(fetching);
            if (!self) co_return std::nullopt;
            if (!bytes) continue;
            if (const std::optional<QString> file = archive_->writeDownloaded(*bytes))
                corpus_->setDownloadedAudio(record.cloudId, *file);
        }
        // Goes on only after a full page that moved the cursor. From cursor 100, a full page
        // ending at 140 leads to a request from 140; a short page ending at 150 then finishes and
        // stores 150. A full page with nothing newer than the cursor also ends the loop, since
        // asking again would repeat the same request.
        if (newest && *newest > cursor && page->size() >= kHistoryFullPage) {
            cursor = *newest;
            continue;
        }
        // An empty page leaves the cursor as it was, and the stored value never falls below the
        // one this run started from. Until here the progress is in memory only, so an error on a
        // later page makes the next run pull the earlier ones again.
        ports_.settings.setValue(kPullCursor, std::max(cursor, newest.value_or(cursor)));
        co_return std::nullopt;
    }
}

}  // namespace orvel
