// SPDX-License-Identifier: MIT
#include "platform/heap_seam.h"

#include "platform/services.h"

namespace tv {
namespace heapseam {
namespace {
// Counts down to one forced allocation failure and holds the counters of live blocks.
std::atomic<int> failCountdown{0};
}  // namespace

std::atomic<long> liveLocal{0};
std::atomic<long> liveGlobal{0};
std::atomic<long long> liveGlobalBytes{0};

bool AllocationFails() {
    int n = failCountdown.load();
    while (n > 0) {
        // A failed exchange reloads n, so two threads cannot take the same count. Armed with 3,
        // two calls return false and the third returns true, leaving 0, the seam off.
        if (failCountdown.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}
}  // namespace heapseam

namespace seams {
void FailNthAllocation(int n) { heapseam::failCountdown.store(n > 0 ? n : 0); }
long LiveLocalBlocks() { return heapseam::liveLocal.load(); }
long LiveGlobalBlocks() { return heapseam::liveGlobal.load(); }
long long LiveGlobalBytes() { return heapseam::liveGlobalBytes.load(); }
}  // namespace seams

}  // namespace tv
