#pragma once

namespace orvel {

// Hands the heap's free pages back to the system. The C library keeps what a large job freed
// (a word list read, parsed and written on a worker) for later use, so an idle application
// would go on holding tens of megabytes it no longer needs. Any thread; takes a few
// milliseconds, so it belongs off the main thread.
void returnFreedMemory();

// Caps the C library's allocation arenas at two. By default every thread that allocates gets
// an arena of its own (up to eight per core), and each keeps its pages for the life of the
// process: a pool of idle workers holds some hundreds of kilobytes that way. Orvel's threads
// seldom allocate at once. Call first thing in main, before any thread starts.
void limitAllocatorArenas();

}  // namespace orvel
