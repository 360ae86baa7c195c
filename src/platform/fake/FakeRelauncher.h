#pragma once

#include <QString>

#include "platform/Relauncher.h"

namespace orvel {

class FakeRelauncher : public Relauncher {
  public:
    std::optional<QString> relaunch() override {
        ++relaunches;
        return failure;
    }
    int relaunches = 0;
    std::optional<QString> failure;  // set: every relaunch fails with it
};

}  // namespace orvel
