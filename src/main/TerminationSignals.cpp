/*
 * Carries termination signals from the handler to the Qt event loop through a pipe: the handler
 * writes the signal number as one byte, and a socket notifier on the read end has it emitted as
 * received.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace orvel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write: the byte is read on the main thread.
int gPipe[2] = {-1, -1};

void restoreDefault() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) sigaction(number, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Without a pipe no handler is installed, so the signals keep their earlier behaviour.
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    struct sigaction action {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Comes first, so that no handler runs on a closed pipe.
    restoreDefault();
    delete notifier_;
    for (int& fd : gPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void TerminationSignals::handle(int signalNumber) {
    // The write may change errno under the code that was interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
    errno = saved;
}

void TerminationSignals::readPending() {
    unsigned char byte = 0;
    // The pipe does not block, so the loop ends once it is empty.
    while (read(gPipe[0], &byte, 1) == 1) {
        // The next one ends the process, should the quit itself hang.
        restoreDefault();
        emit received(int(byte));
    }
}

}  // namespace orvel
