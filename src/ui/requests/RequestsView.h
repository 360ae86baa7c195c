#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orvel {

class AppModel;

// The dashboard's requests section: what the feature does, the new-request action that
// opens the request sheet, and the requests sent from this machine, newest first, with their
// delivery state. It reloads the list each time it is shown and follows the model's list and
// resend afterwards.
class RequestsView : public QWidget {
    Q_OBJECT

  public:
    explicit RequestsView(AppModel& model, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuildList();

    AppModel& model_;
    QVBoxLayout* listHolder_ = nullptr;
    QPointer<QWidget> list_;
};

}  // namespace orvel
