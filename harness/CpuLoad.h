#pragma once

#include <QProcess>

namespace orvel::test {

// Every core busy (stress-ng) for as long as it lives; it also ends by itself after half an
// hour, should the process that started it die first.
class CpuLoad {
  public:
    CpuLoad() = default;
    ~CpuLoad();
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    // False when stress-ng is missing or did not start.
    bool start();

  private:
    QProcess process_;
};

}  // namespace orvel::test
