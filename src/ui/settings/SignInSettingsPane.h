#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace orvel {

class AccountOperations;
class AppModel;

// The account page of the settings: the device id and the user id, and the sign-in by a code
// mailed to the user, the signed-in account, sign-out and deletion. Every operation is the
// model's account operations'; the page shows their state and keeps only what the user typed
// and whether the delete confirmation is open, for as long as it lives.
class SignInSettingsPane : public QWidget {
    Q_OBJECT

  public:
    explicit SignInSettingsPane(AppModel& model, QWidget* parent = nullptr);

    // The delete confirmation while it is open.
    QMessageBox* deleteConfirmation() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* buildIdentityBlock();
    QWidget* buildSignedInStep();
    QWidget* buildCodeStep();
    QWidget* buildEmailStep();
    QLabel* text(const QString& name, const QString& value, const QFont& font, bool secondary);

    // Shows the step, the identities, the labels, enabled states and the error line that the
    // account's state and the typed texts call for.
    void render();
    void applyColours();

    void sendCode();
    void signIn();
    void signOut();
    void confirmDelete();

    AppModel& model_;
    AccountOperations& account_;

    QLabel* deviceId_ = nullptr;
    QLabel* noUserId_ = nullptr;
    QWidget* userIdRow_ = nullptr;
    QLabel* userId_ = nullptr;
    QLabel* userIdNote_ = nullptr;

    QWidget* signedInStep_ = nullptr;
    QLabel* checkmark_ = nullptr;
    QLabel* accountEmail_ = nullptr;
    QPushButton* deleteAccount_ = nullptr;

    QWidget* codeStep_ = nullptr;
    QLineEdit* code_ = nullptr;
    QAbstractButton* signIn_ = nullptr;

    QWidget* emailStep_ = nullptr;
    QLineEdit* email_ = nullptr;
    QAbstractButton* sendCode_ = nullptr;

    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;

    QPointer<QMessageBox> confirmation_;
    QList<QLabel*> secondary_;
};

}  // namespace orvel
