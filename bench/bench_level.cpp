// SPDX-License-Identifier: MIT
// TAVRIN_BENCH_LEVEL=N runs every measurement of this program with the processor's SIMD
// features limited to level N (0 portable, 1 up to SSE2, 2 up to SSSE3, 3 up to SSE4.1,
// 4 everything), through the same seam the kernel tests use; unset, nothing is limited.
// Set before main, so that the codecs choose their tables under the limit.
#include <cstdlib>

#include "platform/cpu.h"

namespace {

[[maybe_unused]] const bool kLimited = [] {
    const char* level = std::getenv("TAVRIN_BENCH_LEVEL");
    if (level == nullptr || *level < '0' || *level > '4' || level[1] != '\0') return false;
    tv::seams::LimitCpuFeatures(*level - '0');
    return true;
}();

}  // namespace
