#pragma once

#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

#include "harness/RealDesktop.h"

namespace orvel::test {

// Dictations typed one after another into an xterm on the test desktop, each called a fixed
// while after the one before, whatever became of that one; and when each one's first key went
// out. The terminal shows what it read in a file its shell writes.
struct TerminalDictations {
    // From each call to its first key, in milliseconds; a dictation that typed nothing has
    // none. Empty when the terminal did not come up.
    std::vector<double> startMs;
    QStringList methods;
    QString expected;  // the texts one after another
    QString arrived;   // what the terminal read

    // niceness: the terminal runs at that niceness (0: as started), starved under load.
    // timeoutMs: how long all of them may take to be typed. started: told the terminal's pid
    // before the first dictation (a test that stops it now and then); it runs again when the
    // run ends.
    static TerminalDictations run(RealDesktop& desk, const QStringList& texts,
                                  std::chrono::milliseconds apart, int niceness = 0,
                                  int timeoutMs = 4 * RealDesktop::kTimeoutMs,
                                  const std::function<void(qint64)>& started = {});
    // Ten short dictations as one would say them one after another; the last ends the line,
    // which the terminal's shell reads only then.
    static QStringList sample();
    // Short lines, each needing characters the one before did not: together far more than the
    // spare keys carry, so later lines type on keys earlier ones tapped.
    static QStringList keyReuse();
};

}  // namespace orvel::test
