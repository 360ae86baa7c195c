#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include "store/Dictation.h"
#include "store/FeedbackReport.h"

namespace orvel {

class AppModel;
class HistoryOperations;

// A user's report that a dictation came out wrong: stored first with the evidence of how the
// dictation was processed, then delivered to the backend's report inbox; a refused delivery
// keeps its error and can be sent again. Main thread; owned by the model.
class ProblemReports : public QObject {
    Q_OBJECT

  public:
    ProblemReports(AppModel& model, HistoryOperations& rows, QObject* parent = nullptr);

    // Stores the row's report with the trimmed note (an empty note does nothing) and sends it.
    void submitReport(const Dictation& item, const QString& note);
    // Sends the row's stored report again, as it is; nothing without one.
    void retryReport(const Dictation& item);

  private:
    static QCoro::Task<void> sendReport(QPointer<ProblemReports> self, FeedbackReport report);

    AppModel& model_;
    HistoryOperations& rows_;
};

}  // namespace orvel
