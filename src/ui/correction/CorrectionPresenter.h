#pragma once

#include <QObject>
#include <QPointer>

namespace orvel {

class AppModel;
class CorrectionView;

// Shows the correction sheet over the host's window while the model holds a correction
// draft: a new draft opens a fresh sheet, a cleared draft (the correction was stored) closes
// it, and closing the sheet clears the draft. Main thread.
class CorrectionPresenter : public QObject {
    Q_OBJECT

  public:
    CorrectionPresenter(AppModel& model, QWidget* host);

    CorrectionView* sheet() const;

  private:
    void onDraftChanged();

    AppModel& model_;
    QWidget* host_;
    QPointer<CorrectionView> sheet_;
};

}  // namespace orvel
