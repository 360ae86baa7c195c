#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "store/UserRequest.h"

namespace orvel {

class AppModel;

// One stored request in the list: its time, its text, whether it reached the maker (with the
// last delivery failure while it has not), a resend action for the undelivered and a copy
// action for every one.
class RequestRow : public QWidget {
    Q_OBJECT

  public:
    // What the row shows for a request while `resending` (a request's id) is being resent.
    struct State {
        QString stateText;
        bool submitted = false;
        std::optional<QString> error;  // the last failure, shown only while undelivered
        bool resendShown = false;
        bool resendBusy = false;  // the spinner in place of "重发"
        bool resendEnabled = false;
        bool operator==(const State&) const = default;
    };
    static State state(const UserRequest& request, std::optional<qint64> resending);

    RequestRow(AppModel& model, UserRequest request, QWidget* parent = nullptr);

    const UserRequest& request() const { return request_; }

  private:
    AppModel& model_;
    UserRequest request_;
};

}  // namespace orvel
