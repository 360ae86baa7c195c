#pragma once

namespace orvel {

// Hands the heap's free pages back to the system. The C library keeps what a large job freed
// (a word list read, parsed and written on a worker) for later use, so an idle application
// would go on holding tens of megabytes it no longer needs. Any thread; takes a few
// milliseconds, so it belongs off the main thread.
void returnFreedMemory();

}  // namespace orvel
