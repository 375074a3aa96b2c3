// SPDX-License-Identifier: MIT
// The system's default driver procedure and the processor seam, on POSIX.
#include <atomic>

#include "platform/posix/observe.h"
#include "platform/services.h"

namespace tv {
namespace {
// Answers driver messages with fixed results while recording them, and holds the flag that makes
// HasMmx report no MMX. The last call and the count are per thread, so a test must read them on
// the thread that made the calls; the flag is shared by all threads.
std::atomic<bool> noMmx{false};
thread_local DefDriverProcCall lastCall{};
thread_local long defDriverProcCalls = 0;
}  // namespace

LRESULT TV_WINAPI DefDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2) {
    // Recorded ahead of the switch, so messages answered with 0 are seen too.
    lastCall = DefDriverProcCall{driverId, driver, message, lParam1, lParam2};
    ++defDriverProcCalls;
    switch (message) {
        case DRV_LOAD:
        case DRV_FREE:
        case DRV_ENABLE:
        case DRV_DISABLE:
        case DRV_INSTALL:
        case DRV_REMOVE:
            return 1;
        default:
            return 0;
    }
}

HINSTANCE OwnModule() { return nullptr; }

namespace seams {
void PretendNoMmx(bool on) { noMmx.store(on); }
bool NoMmxPretended() { return noMmx.load(); }
}  // namespace seams

namespace observe {
DefDriverProcCall LastDefDriverProcCall() { return lastCall; }
long DefDriverProcCalls() { return defDriverProcCalls; }
}  // namespace observe

}  // namespace tv
