#include "Foundation/System/MemoryTuning.h"

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    // The allocator as the program sets it, so memory figures are the program's.
    MemoryTuning::apply();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
