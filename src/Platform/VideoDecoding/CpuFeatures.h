#pragma once

// What the processor and the system let the program use, asked when first
// needed. The compiler's own check would ask at every start, before main:
// each question to the processor is slow under a hypervisor.
class CpuFeatures
{
public:
    // AVX2 instructions, with the system saving the wide registers.
    static bool hasAvx2();
};
