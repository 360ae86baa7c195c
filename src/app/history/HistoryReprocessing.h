#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "app/dictation/PolishOutcome.h"
#include "learn/AliasStore.h"
#include "learn/PolishCandidate.h"
#include "store/Dictation.h"
#include "stt/CloudServices.h"
#include "support/HistoryModeLadder.h"
#include "support/OutputMode.h"

namespace orvel {

class AudioArchive;
class CorpusStore;
class Pasteboard;
class Scheduler;
class TextInjector;

// A stored dictation processed again: its recording recognised anew (optionally listening for
// the user's own words) and written back into the row, or its transcript polished in another
// output mode whose result is kept beside the row's own. One of either runs at a time. Main
// thread; owned by the model.
class HistoryReprocessing : public QObject {
    Q_OBJECT

  public:
    using ModeById = QHash<qint64, OutputMode>;
    using TextById = QHash<qint64, QString>;

  private:
    Q_PROPERTY(
        std::optional<qint64> retranscribingId READ retranscribingId NOTIFY retranscribingIdChanged)
    Q_PROPERTY(ModeById historyViewingMode READ historyViewingMode NOTIFY historyViewingModeChanged)
    Q_PROPERTY(TextById historyModeError READ historyModeError NOTIFY historyModeErrorChanged)
    Q_PROPERTY(std::optional<qint64> historyModeBusyId READ historyModeBusyId NOTIFY
                   historyModeBusyChanged)
    Q_PROPERTY(std::optional<OutputMode> historyModeBusyMode READ historyModeBusyMode NOTIFY
                   historyModeBusyChanged)

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        CorpusStore& corpus;
        AudioArchive& archive;
        AliasStore& aliases;
        Pasteboard& pasteboard;
        TextInjector& injector;
        CloudServices cloud;
    };
    // What it reads of the model and asks of it.
    struct Callbacks {
        std::function<bool()> isListening;
        std::function<OutputMode()> outputMode;
        std::function<void(QString)> setStatus;
        // The dictation's own polish and private normalisation, the same for a stored row.
        std::function<AliasStore::Applied(const QString&)> normalize;
        std::function<QCoro::Task<PolishOutcome>(
            QString text, QString original, QList<PolishCandidate> candidates, OutputMode mode)>
            polish;
        // A typed term into the dictionary as a word.
        std::function<void(const QString&)> addTerm;
        // The one refresh after a write of rows.
        std::function<void()> historyChanged;
        std::function<void()> refreshLexicon;
    };

    HistoryReprocessing(Ports ports, Callbacks callbacks, QObject* parent = nullptr);

    const std::optional<qint64>& retranscribingId() const { return retranscribingId_; }
    const ModeById& historyViewingMode() const { return viewingMode_; }
    const TextById& historyModeError() const { return modeError_; }
    const std::optional<qint64>& historyModeBusyId() const { return busyId_; }
    const std::optional<OutputMode>& historyModeBusyMode() const { return busyMode_; }

    // Recognises the row's recording again (with the terms as key terms), polishes it in the
    // current output mode, writes it into the row and copies it. Returns at once.
    void retranscribe(const Dictation& item, QStringList verificationTerms = {});
    // Adds the typed terms to the dictionary, then recognises the row again listening for them.
    void verifyCustomTerms(const QString& text, const Dictation& item);

    // Shows the row's result in the mode, generating it when the row has none.
    void selectHistoryMode(const Dictation& item, OutputMode mode);
    void generateHistoryMode(const Dictation& item, OutputMode mode);
    // The line for a polish outcome state that was not kept.
    static QString historyModeFailureStatus(OutputMode mode, const QString& state);
    // The row as the mode ladder reads it.
    static HistoryModeLadder::Record ladderRecord(const Dictation& item);
    // The mode's place in the ladder: raw 1, clean 2, organize 3, answer 4.
    static int modeNumber(OutputMode mode);

  signals:
    void retranscribingIdChanged();
    void historyViewingModeChanged();
    void historyModeErrorChanged();
    void historyModeBusyChanged();

  private:
    static QCoro::Task<void> retranscribeTask(QPointer<HistoryReprocessing> self, QByteArray pcm,
                                              QStringList terms, Dictation item);
    static QCoro::Task<void> generateTask(QPointer<HistoryReprocessing> self, QString source,
                                          QString reference, QList<PolishCandidate> candidates,
                                          OutputMode mode, Dictation item);
    void setRetranscribing(std::optional<qint64> id);
    void setViewing(qint64 id, OutputMode mode);
    void setError(qint64 id, std::optional<QString> text);
    void setBusy(std::optional<qint64> id, std::optional<OutputMode> mode);

    Ports ports_;
    Callbacks callbacks_;
    std::optional<qint64> retranscribingId_;
    ModeById viewingMode_;
    TextById modeError_;
    std::optional<qint64> busyId_;
    std::optional<OutputMode> busyMode_;
};

}  // namespace orvel
