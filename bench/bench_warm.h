// SPDX-License-Identifier: MIT
// Timing one side of a benchmark round warm: a frame's work and its peer's run back to
// back in each round, so that the machine's load falls on both alike, but each evicts
// the other's buffers from the shared caches, and the caches take a few runs of the same
// work to settle again (measured at 1080p: libyuv's ARGBToI420 right after 12 MB of other
// memory traffic took 15% longer than in its own loop, and three more runs to come within
// 5% of it). So each side runs kWarmRuns times untimed and then once timed, and its time
// is that of a loop of its own, in the same rounds as the other side.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace tv::bench {

constexpr int kWarmRuns = 3;

// Seconds of the timed run of f after kWarmRuns untimed runs.
template <class F>
double WarmSeconds(F&& f) {
    for (int i = 0; i < kWarmRuns; ++i) {
        f();
        benchmark::ClobberMemory();
    }
    const auto t0 = std::chrono::steady_clock::now();
    f();
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace tv::bench
