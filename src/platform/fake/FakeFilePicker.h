#pragma once

#include <QList>

#include <utility>

#include "platform/FilePicker.h"

namespace orvel {

// Answers every request with `answer` at once (nothing: the user cancelled), or keeps it
// waiting while `hold` is set until answerHeld() is called. Records the requests.
class FakeFilePicker : public FilePicker {
  public:
    void pick(const Request& request, Done done) override {
        requests.append(request);
        if (hold) {
            held_ = std::move(done);
            return;
        }
        done(answer);
    }
    // Answers the waiting request with the current `answer`; false when none waits.
    bool answerHeld() {
        if (!held_) return false;
        Done done = std::move(held_);
        held_ = nullptr;
        done(answer);
        return true;
    }

    std::optional<QString> answer;
    bool hold = false;
    QList<Request> requests;

  private:
    Done held_;
};

}  // namespace orvel
