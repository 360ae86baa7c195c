#pragma once

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "store/Dictation.h"
#include "store/UsageStats.h"
#include "store/WordTiming.h"
#include "support/Date.h"
#include "support/OutputMode.h"

namespace orvel {

class AppModel;
class AudioPlayer;
class CorpusStore;
class HistoryReprocessing;

// What a user does with one history row besides reprocessing it: delete it, copy it, clear
// every recording, listen back to it or to one word of it; and which row's problem-report
// editor is open. Main thread; owned by the model, whose published fields it writes.
class HistoryOperations : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<qint64> reportingId READ reportingId NOTIFY reportingIdChanged)

  public:
    HistoryOperations(AppModel& model, AudioPlayer* player, const HistoryReprocessing& modes,
                      QObject* parent = nullptr);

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

    AppModel& model_;
    AudioPlayer* player_;
    const HistoryReprocessing& modes_;
    std::optional<qint64> reportingId_;
    quint64 playback_ = 0;  // of the player's current playing; each start or stop moves it
    bool clearing_ = false;
};

}  // namespace orvel
