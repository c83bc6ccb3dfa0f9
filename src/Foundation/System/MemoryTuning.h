#pragma once

// The allocator settings the program runs with, made once at start before any
// thread runs, and handing freed memory back after a long list is loaded.
class MemoryTuning
{
public:
    static void apply();

    // Gives the heap's free pages back to the system, on a worker, a turn of
    // the calling thread's event loop later (what the caller still holds has
    // been freed by then). Decoding and storing a long list free much of the
    // heap in pieces between the kept data, and the allocator keeps those
    // pages resident until asked. Calls made while one is waiting share it.
    static void returnFreedMemoryLater();
};
