#pragma once

#include <QWidget>

namespace orvel {

// The setup's card of promises about the user's data, with a link to the full privacy page.
// Shown once reading other applications and sending keys are both allowed.
class PrivacyPanel : public QWidget {
    Q_OBJECT

  public:
    explicit PrivacyPanel(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void addItem(const QString& icon, const QString& title, const QString& detail);
};

}  // namespace orvel
