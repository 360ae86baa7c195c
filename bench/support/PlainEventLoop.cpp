/*
 * Runs a nested event loop until a single-shot timer quits it.
 */
#include "PlainEventLoop.h"

#include <QEventLoop>
#include <QTimer>

namespace orvel::bench {

void PlainEventLoop::runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace orvel::bench
