#pragma once

// The allocator settings the program runs with, made once at start before any
// thread runs.
class MemoryTuning
{
public:
    static void apply();
};
