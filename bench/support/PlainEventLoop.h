#pragma once

namespace orvel::bench {

// The plain event loop, run for a while: QTest::qWait would add wake-ups of its own to a figure.
class PlainEventLoop {
  public:
    static void runFor(int ms);
};

}  // namespace orvel::bench
