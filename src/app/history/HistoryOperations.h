#pragma once

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "store/Dictation.h"
#include "store/UsageStats.h"
#include "store/WordTiming.h"
#include "support/Date.h"
#include "support/OutputMode.h"

namespace orvel {

class AudioArchive;
class AudioPlayer;
class CorpusStore;
class HistoryReprocessing;
class Pasteboard;
class Scheduler;
class SettingsBackend;
class TextInjector;

// The history's rows as the screens show them (the recent ones, the History screen's page of
// its date range) and what a user does with one row besides reprocessing it: delete it, copy
// it, clear every recording, listen back to it or to one word of it; and which row's
// problem-report editor is open. Main thread; owned by the model.
class HistoryOperations : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Dictation> recents READ recents NOTIFY recentsChanged)
    Q_PROPERTY(QList<Dictation> historyRows READ historyRows NOTIFY historyRowsChanged)
    Q_PROPERTY(bool historyHasMore READ historyHasMore NOTIFY historyHasMoreChanged)
    Q_PROPERTY(
        std::optional<qint64> playingAudioId READ playingAudioId NOTIFY playingAudioIdChanged)
    Q_PROPERTY(std::optional<qint64> reportingId READ reportingId NOTIFY reportingIdChanged)

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        SettingsBackend& settings;
        CorpusStore& corpus;
        std::shared_ptr<AudioArchive> archive;  // shared: a clear's worker may outlive the model
        Pasteboard& pasteboard;
        TextInjector& injector;
        AudioPlayer* player;               // none: nothing can be played
        const HistoryReprocessing& modes;  // the mode each row is viewed in, for copying
        QString root;                      // the application folder
    };
    // What it asks of the model after its writes.
    struct Callbacks {
        std::function<void(QString)> setStatus;
        // The one refresh after a write of rows; with the usage figures when they were read
        // off the main thread after the write.
        std::function<void(std::optional<UsageStats>)> historyChanged;
        // A row is gone: what else the screens show of it (reviews, reports, its correction
        // sheet) is read again or closed.
        std::function<void(qint64)> rowDeleted;
    };

    HistoryOperations(Ports ports, Callbacks callbacks, QObject* parent = nullptr);

    // The newest 20 rows, and the History screen's loaded rows of its date range.
    const QList<Dictation>& recents() const { return recents_; }
    const QList<Dictation>& historyRows() const { return historyRows_; }
    bool historyHasMore() const { return historyHasMore_; }
    // The History screen's date range, kept for every later load: from inclusive, to
    // exclusive; today until set.
    void setHistoryRange(std::optional<Date> from, std::optional<Date> to);
    // A page of 100 more rows, or the first page again (keeping as many rows as shown when
    // `preservingVisibleCount`).
    void loadHistory(bool reset, bool preservingVisibleCount);
    // The recents and the shown rows read again; the model's refresh after a write calls it.
    void reloadRows();
    // The recording's length in seconds; nothing without a readable one.
    std::optional<double> recordingSeconds(const std::optional<QString>& file) const;

    // The row whose recording plays.
    const std::optional<qint64>& playingAudioId() const { return playingAudioId_; }

    // The row whose problem-report editor is open; the row sets and clears it.
    const std::optional<qint64>& reportingId() const { return reportingId_; }
    void setReportingId(std::optional<qint64> id);

    // Stops a playing of the row, removes its recording, soft-deletes it (the next sync carries
    // the deletion) and closes its report editor and correction sheet. No confirmation here.
    void deleteRow(const Dictation& item);
    // The row's text for the viewed mode (or the row's chosen one) onto the clipboard.
    void copyText(const Dictation& item, std::optional<OutputMode> viewing = std::nullopt);
    // Every recording and the live file go; failed rows, whose recording was their only
    // content, are deleted; no row keeps a file name. The screen confirms first. The files and
    // rows are cleared off the main thread, on a connection of its own in one transaction; the
    // lists are reloaded once it is done. A clear asked for while one runs is dropped.
    void clearAudioArchive();
    // The automatic clear: recordings and live rows older than `days` days go, the same way;
    // nothing for 0 or less.
    void clearOlderThan(int days);
    bool isClearing() const { return clearing_; }

    // Plays the row's recording from its start, or stops it when it is the one playing.
    void togglePlayback(const Dictation& item);
    // Plays the stretch of the recording around one recognised word.
    void playWord(const WordTiming& word, const Dictation& item);
    // Ends any playing without its finish handler; nothing plays afterwards.
    void stopPlayback();

    // What playWord plays of a recording of `duration` seconds: the start and the length in
    // seconds; a length of 0 or less plays nothing.
    struct Window {
        double start = 0;
        double length = 0;
        bool operator==(const Window&) const = default;
    };
    static Window wordWindow(double wordStart, double wordEnd, double duration);

    // Whether the History screen's notes panel is open, kept across launches
    // ("historyNoticeExpanded"; closed when absent).
    bool noticeExpanded() const;
    // The model's clock: what the History screen's "today" is judged by.
    Date now() const;
    void setNoticeExpanded(bool expanded);

  signals:
    void recentsChanged();
    void historyRowsChanged();
    void historyHasMoreChanged();
    void playingAudioIdChanged();
    void reportingIdChanged();

  private:
    // Opens the row's recording; its length, or nothing with `missing` or the unreadable line
    // on the status line.
    std::optional<double> openRecording(const Dictation& item, const QString& missing);
    void setPlaying(std::optional<qint64> id);
    // Runs work on a store of its own off the main thread, then reloads the lists once, with
    // the usage figures the worker read after its write.
    QCoro::Task<void> clearOffMain(std::function<void(CorpusStore&)> work, QString status,
                                   int autoClearDays);
    void playbackFinished(quint64 playback);

    Ports ports_;
    Callbacks callbacks_;
    QList<Dictation> recents_;
    QList<Dictation> historyRows_;
    bool historyHasMore_ = false;
    std::optional<Date> historyFrom_;
    std::optional<Date> historyTo_;
    std::optional<qint64> playingAudioId_;
    std::optional<qint64> reportingId_;
    quint64 playback_ = 0;  // of the player's current playing; each start or stop moves it
    bool clearing_ = false;
};

}  // namespace orvel
