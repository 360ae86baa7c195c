#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "store/Dictation.h"
#include "store/DictationReview.h"
#include "store/FeedbackReport.h"

namespace orvel {

class FeedbackStore;

// A user's report that a dictation came out wrong: stored first with the evidence of how the
// dictation was processed, then delivered to the backend's report inbox; a refused delivery
// keeps its error and can be sent again. Owns and publishes the stored reports. Main thread;
// owned by the model.
class ProblemReports : public QObject {
    Q_OBJECT

  public:
    using ById = QHash<qint64, FeedbackReport>;

    Q_PROPERTY(ById reports READ reports NOTIFY reportsChanged)

    // What it works with; all of it outlives it.
    struct Ports {
        FeedbackStore& feedback;
        QUrl base;  // the backend whose report inbox receives them
    };
    // What it reads of the history, and what it writes back: the status and error lines, and
    // the close of the row's report editor once its report arrived.
    struct Callbacks {
        std::function<std::optional<DictationReview>(qint64)> review;
        std::function<void(QString)> setStatus;
        std::function<void(std::optional<QString>)> setLastError;
        std::function<void()> closeEditor;
    };

    ProblemReports(Ports ports, Callbacks callbacks, QObject* parent = nullptr);

    // Every stored report, by its dictation.
    const ById& reports() const { return reports_; }
    // Reads the stored reports again.
    void refresh();

    // Stores the row's report with the trimmed note (an empty note does nothing) and sends it.
    void submitReport(const Dictation& item, const QString& note);
    // Sends the row's stored report again, as it is; nothing without one.
    void retryReport(const Dictation& item);

  signals:
    void reportsChanged();

  private:
    static QCoro::Task<void> sendReport(QPointer<ProblemReports> self, FeedbackReport report);

    Ports ports_;
    Callbacks callbacks_;
    ById reports_;
};

}  // namespace orvel
