#pragma once

namespace orvel {

// PulseContextLock.cpp puts the threaded main loop's lock around pa_context_disconnect() for
// every PulseAudio context of the process, Qt Multimedia's among them: Qt 6.4 disconnects its
// own at exit without it while the loop still runs, and libpulse then aborts now and then.
class PulseContextLock {
  public:
    // The contexts made on a threaded main loop that a disconnect would lock, not yet
    // disconnected: at least Qt Multimedia's once an audio device has been used.
    static int guardedContexts();
};

}  // namespace orvel
