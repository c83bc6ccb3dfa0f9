/*
 * Answers whether AVX2 can be used, asking the processor at most once per process and never on
 * other architectures.
 */
#include "Platform/VideoDecoding/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool askAvx2()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 1 must show AVX and OSXSAVE; xgetbv below is only valid once OSXSAVE is set.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX))
        return false;
    // The system must save the SSE and AVX register state (XCR0 bits 1 and 2).
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6) != 6)
        return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2);
}
#else
bool askAvx2()
{
    return false;
}
#endif

} // namespace

bool CpuFeatures::hasAvx2()
{
    // Asked on the first call only; the static is initialised once even when several threads call.
    static const bool avx2 = askAvx2();
    return avx2;
}
