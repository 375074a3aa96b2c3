// SPDX-License-Identifier: MIT
// The processor's SIMD features, read once. SIMD kernels are chosen from these at run
// time; files holding kernels for an instruction set are named after it (_sse2.cpp,
// _ssse3.cpp, _sse41.cpp, _avx2.cpp) and compiled for it only.
#pragma once

#include "platform/types.h"

namespace tv {

struct CpuFeatures {
    bool sse2;
    bool ssse3;
    bool sse41;
    bool avx2;
};

// The features of this processor, less those switched off by the seam below.
const CpuFeatures& Cpu();

// The instruction-set levels kernels are written for, in the order each one adds to the
// one before it. Every module keeps one table of functions per level, filled by a ladder
// that starts from the scalar entries and lets each level up to the chosen one replace
// the entries it has; a codec chooses its table at a sequence's begin and keeps it.
enum class SimdLevel : int { kScalar = 0, kSse2 = 1, kSsse3 = 2, kSse41 = 3, kAvx2 = 4 };
constexpr int kSimdLevelCount = 5;

// The highest level this processor has (as Cpu() reports it now).
SimdLevel CpuSimdLevel();
// True when the build and the processor (as Cpu() reports it now) have the level.
bool HasSimdLevel(SimdLevel level);

// Nonzero when the processor has MMX (the leaf-1 signature on x86), 0 otherwise; 0 too
// while the test seam pretends a processor without MMX.
DWORD HasMmx();

}  // namespace tv

namespace tv::seams {
// Limits the features Cpu() reports (for tests that compare kernels of every level):
// the SimdLevel numbers, 0 none, 1 up to SSE2, 2 up to SSSE3, 3 up to SSE4.1, 4 everything. Takes effect on
// the next Cpu() call; code that cached a choice keeps it.
void LimitCpuFeatures(int level);
}  // namespace tv::seams
