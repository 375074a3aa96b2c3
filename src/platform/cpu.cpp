#include "platform/cpu.h"

#include <atomic>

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
    static thread_local CpuFeatures limited;
    const int level = limit.load();
    limited = CpuFeatures{detected.sse2 && level >= 1, detected.ssse3 && level >= 2,
                          detected.sse41 && level >= 3, detected.avx2 && level >= 4};
    return limited;
}

namespace seams {
void LimitCpuFeatures(int level) { limit.store(level); }
}  // namespace seams

}  // namespace tv
