#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Dictation.h"
#include "DictationReview.h"
#include "HistorySyncRecord.h"
#include "UsageStats.h"
#include "support/OutputMode.h"

namespace orvel {

class SqliteDatabase;
class SqliteStatement;

// The dictation history in "corpus.sqlite": the dictations and their corrections. One thread
// per store: the model's lives on the main thread, and work over many rows opens a store of its
// own on a worker thread. A database that cannot be opened leaves the store inert: every call
// answers its neutral value (empty, absent, false) and writes nothing.
class CorpusStore {
  public:
    using Clock = std::function<Date()>;

    // Opens folder + "/corpus.sqlite" and creates or extends the schema.
    explicit CorpusStore(const QString& folder, Clock clock = &Date::now);
    ~CorpusStore();
    CorpusStore(const CorpusStore&) = delete;
    CorpusStore& operator=(const CorpusStore&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    static QString fileName() { return QStringLiteral("corpus.sqlite"); }

    // --- rows -------------------------------------------------------------------------------

    // The values of a new row; the store adds the time, the cloud id and the change time.
    struct NewRow {
        ResultTexts texts;
        bool telemetryAllowed = false;
        std::optional<QString> audioFile;
        QString status = QStringLiteral("ok");
        std::optional<QString> wordTimes;
        // Written with the row: a second write would cost the dictation another disk sync
        // before it is typed.
        StageTiming stageTiming;
    };
    // Inserts a dictation; answers the row as written, or nothing (logged) when it fails.
    std::optional<Dictation> insertDictation(const NewRow& row);
    // A failed dictation whose audio was kept, so the user can retry it from the history.
    std::optional<Dictation> appendFailed(const QString& engine,
                                          const std::optional<QString>& audioFile);

    // The texts of a successful result written over an existing row (a retried failed row or a
    // re-transcription). Audio, word timings, mode texts, insert method, times and the deleted
    // flag keep their values.
    // True when exactly one row changed; that row is then marked changed.
    bool rewriteAsSuccess(qint64 id, const ResultTexts& texts);

    // Live rows, newest first, created in [from, to); negative limit and offset count as 0.
    QList<Dictation> history(std::optional<Date> from, std::optional<Date> to, int limit,
                             int offset) const;
    // Live rows that name the audio file, oldest first.
    QList<Dictation> rowsWithAudio(const QString& file) const;
    // Texts of the newest rows that did not fail (fewer than limit when some failed).
    QStringList recentTexts(int limit) const;
    // Texts of live rows created before the date, newest id first; a negative limit is no limit.
    QStringList texts(Date before, int limit) const;

    // The user's deletion: removes the review and soft-deletes the row in one transaction.
    void deleteDictation(const Dictation& item);
    // Soft-deletes live rows older than the given number of days; nothing for 0 or less. Each
    // row gets a change time of its own (see kChangeTimeStep).
    void deleteOlderThan(int days);
    // Turns a row back into a failed row of the given engine (audio and timings stay).
    bool restoreFailed(qint64 id, const QString& engine);
    bool updateStageMilliseconds(qint64 id, StageTiming::Stage stage, qint64 milliseconds);
    bool updateStageTiming(qint64 id, const StageTiming& timing);
    // Stores a per-mode result (not for raw) and marks the row changed.
    bool updateModeText(qint64 id, OutputMode mode, const QString& text);
    // Gives the row a fresh change time, and a cloud id when it has none.
    void markChanged(qint64 id);
    // After clearing every recording: failed rows are soft-deleted and no row names a file, in
    // one transaction.
    void forgetAudioFiles();

    // --- corrections, statistics, insert outcomes ---------------------------------------------

    std::optional<DictationReview> applyCorrection(const Dictation& item,
                                                   const QString& correctedText, int editDistance,
                                                   const QStringList& correctedTerms);
    QList<DictationReview> reviews() const;
    std::optional<DictationReview> review(qint64 dictationId) const;
    QSet<qint64> reviewIds() const;
    // From the characters counted for each row when its text was written.
    UsageStats usageStats() const;
    QList<qint64> recentSuccessIds(int limit) const;
    QList<std::optional<QString>> recentInsertMethods(int limit) const;
    std::optional<QString> insertMethod(qint64 id) const;
    // Merges the outcome into the stored one (the stronger wins); never on a failed row.
    bool recordInsert(qint64 id, const QString& method);

    // --- history synchronisation --------------------------------------------------------------

    // A change that stamps several rows at once gives the k-th of them (in id order) its time
    // plus k steps: the account takes only a page's worth of records on one change time. A
    // microsecond stays distinct as a double at today's times and survives JSON.
    static constexpr double kChangeTimeStep = 1e-6;

    void backfillCloudIds();
    struct AudioUpload {
        QString cloudId;
        QString file;
        bool operator==(const AudioUpload&) const = default;
    };
    // Up to 8 live rows whose audio is not yet in the account, oldest row first, so that
    // every row gets its turn once those before it are sent or given up.
    QList<AudioUpload> pendingAudioUploads();
    // The record of the current row of changedRecords' selection.
    static HistorySyncRecord historyRecord(const SqliteStatement& row);
    // Rows with a cloud id that come after the cursor in (change time, id) order, oldest change
    // first, at most limit. Without an id the cursor is a time: strictly later rows only.
    struct Change {
        HistorySyncRecord record;
        qint64 id = 0;
    };
    QList<Change> changedRecords(double afterUpdatedAt, std::optional<qint64> afterId,
                                 int limit) const;
    // Applies a record from the account unless the local row changed later.
    void applyRemoteHistory(const HistorySyncRecord& record);
    std::optional<QString> audioFileForCloudId(const QString& cloudId) const;
    void markAudioUploaded(const QString& cloudId);
    // The row's audio can never be sent (no such file, a name outside the audio folder, too
    // large, not a recording of ours): it is not offered again, so it cannot hold a place in
    // every later batch. A download still gives the row audio.
    void markAudioUnsendable(const QString& cloudId);
    void setDownloadedAudio(const QString& cloudId, const QString& file);

    // The connection, for the tests that check what was written.
    SqliteDatabase* database() const { return db_.get(); }

  private:
    void createSchema();
    // Stores from before kChangeTimeStep may hold groups of rows sharing one change time: each
    // group is spread the same way, once.
    void upgradeSchema();
    void spreadSharedChangeTimes();
    // Soft-deletes the rows with time + k steps for the k-th; false when a write fails.
    bool deleteEach(const QList<qint64>& ids, Date time);
    // The per-row character count the usage statistics read, and what keeps it exact.
    void installCharCounts();
    static QString newCloudId();
    // 0 pending, 1 in the account, -1 never to be sent.
    void setAudioUploaded(const QString& cloudId, int state);

    Clock clock_;
    std::unique_ptr<SqliteDatabase> db_;
};

}  // namespace orvel
