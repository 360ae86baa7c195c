#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

#include "learn/CorrectionAnalysis.h"

namespace orvel {

class Scheduler;

// The correction sheet's analysis of the text being edited, off the main thread: each request
// supersedes the one before; one analysis runs at a time, the newest waiting request follows
// it, and a result whose request was superseded is dropped. Main thread.
class CorrectionAnalysisJob : public QObject {
    Q_OBJECT

  public:
    explicit CorrectionAnalysisJob(Scheduler& scheduler, QObject* parent = nullptr);

    void request(QString original, QString corrected);
    // The analysis of the newest request once it is ready; absent while it is computed.
    const std::optional<CorrectionAnalysis>& current() const { return current_; }
    quint64 generation() const { return generation_; }
    // Results computed and then dropped because a newer request had come.
    int dropped() const { return dropped_; }

  signals:
    void ready();

  private:
    struct Texts {
        QString original;
        QString corrected;
        quint64 generation = 0;
    };
    void startNext();
    static QCoro::Task<void> run(QPointer<CorrectionAnalysisJob> self, Scheduler* scheduler,
                                 Texts texts);

    Scheduler& scheduler_;
    quint64 generation_ = 0;
    bool running_ = false;
    std::optional<Texts> waiting_;
    std::optional<CorrectionAnalysis> current_;
    int dropped_ = 0;
};

}  // namespace orvel
