// SPDX-License-Identifier: MIT
// What the heap services of either platform keep beside the system's heaps: the seam that
// makes the n-th allocation fail, and the counts of live blocks that tests read
// (seams::FailNthAllocation, seams::Live*).
#pragma once

#include <atomic>

namespace tv::heapseam {

extern std::atomic<long> liveLocal;
extern std::atomic<long> liveGlobal;
extern std::atomic<long long> liveGlobalBytes;

// True when the seam says this allocation must fail.
bool AllocationFails();

}  // namespace tv::heapseam
