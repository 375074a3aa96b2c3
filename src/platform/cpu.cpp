// SPDX-License-Identifier: MIT
#include "platform/cpu.h"

#include <atomic>

#include "platform/services.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#include <cpuid.h>
// Reports the processor's SIMD features through a cap that tests can lower, and answers the MMX
// question separately from CPUID leaf 1. Detection runs once, but the cap is applied again at each
// Cpu() call, and the level queries go through Cpu(), so they follow a changed cap. HasMmx ignores
// the cap and obeys its own seam.
#define TV_X86 1
#endif

namespace tv {
namespace {

std::atomic<int> limit{4};

CpuFeatures Detect() {
    CpuFeatures f{false, false, false, false};
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    f.sse2 = __builtin_cpu_supports("sse2");
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.sse41 = __builtin_cpu_supports("sse4.1");
    f.avx2 = __builtin_cpu_supports("avx2");
#endif
    return f;
}

}  // namespace

const CpuFeatures& Cpu() {
    static const CpuFeatures detected = Detect();
    // One object per thread, so that callers on different threads do not overwrite each other's
    // result. A reference kept from an earlier call changes with the thread's next Cpu() call.
    static thread_local CpuFeatures limited;
    const int level = limit.load();
    limited = CpuFeatures{detected.sse2 && level >= 1, detected.ssse3 && level >= 2,
                          detected.sse41 && level >= 3, detected.avx2 && level >= 4};
    return limited;
}

DWORD HasMmx() {
    if (seams::NoMmxPretended()) return 0;
#if defined(TV_X86)
#if defined(__i386__) || defined(_M_IX86)
    // A processor without CPUID cannot toggle the ID bit (bit 21) of the flags register.
    unsigned before = 0, after = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    if (((before ^ after) & 0x200000u) == 0) return 0;
#endif
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    // Bit 23 of edx is the MMX flag.
    if ((edx & 0x800000u) == 0) return 0;
    // The signature doubles as the yes answer, so a zero one is replaced with 1.
    return eax != 0 ? eax : 1;
#else
    return 0;
#endif
}

SimdLevel CpuSimdLevel() {
    const CpuFeatures& f = Cpu();
    if (f.avx2) return SimdLevel::kAvx2;
    if (f.sse41) return SimdLevel::kSse41;
    if (f.ssse3) return SimdLevel::kSsse3;
    if (f.sse2) return SimdLevel::kSse2;
    return SimdLevel::kScalar;
}

bool HasSimdLevel(SimdLevel level) { return int(CpuSimdLevel()) >= int(level); }

namespace seams {
void LimitCpuFeatures(int level) { limit.store(level); }
}  // namespace seams

}  // namespace tv
