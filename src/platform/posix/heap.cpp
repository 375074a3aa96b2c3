// SPDX-License-Identifier: MIT
// Local and global heaps on POSIX. A global block carries a small header in front of
// the caller's bytes, so that GlobalHandle can find the handle from the address.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/heap_seam.h"
#include "platform/services.h"

namespace tv {
namespace {

using namespace heapseam;


// Serves local blocks straight from the C heap and global blocks behind a header, keeping the live
// counts current. A global handle is the header's address and the caller's bytes follow it:
// GlobalLock goes from one to the other, GlobalHandle goes back. Both allocators ask the failure
// seam first.
constexpr std::uint32_t kGlobalMagic = 0x47424c4bu;  // "KLBG"
struct alignas(16) GlobalBlock {
    std::uint32_t magic;
    std::uint32_t locks;
    SIZE_T bytes;
};

GlobalBlock* BlockOf(HGLOBAL handle) {
    auto* block = static_cast<GlobalBlock*>(handle);
    return (block != nullptr && block->magic == kGlobalMagic) ? block : nullptr;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (AllocationFails()) return nullptr;
    // A request for 0 bytes becomes 1, since malloc(0) may return null, which would look like a
    // failure.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                      : std::malloc(bytes ? bytes : 1);
    if (p != nullptr) ++liveLocal;
    return p;
}

HLOCAL LocalFree(HLOCAL mem) {
    if (mem != nullptr) {
        --liveLocal;
        std::free(mem);
    }
    return nullptr;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (AllocationFails()) return nullptr;
    // Keeps the size sum below from wrapping round to a small block.
    if (bytes > SIZE_T(-1) / 2) return nullptr;
    // aligned_alloc wants a multiple of the alignment: 20 bytes give 16 + 20 + 15 = 51, cut to 48.
    void* raw =
        std::aligned_alloc(alignof(GlobalBlock), (sizeof(GlobalBlock) + bytes + 15) & ~SIZE_T(15));
    if (raw == nullptr) return nullptr;
    auto* block = new (raw) GlobalBlock{kGlobalMagic, 0, bytes};
    if (flags & GMEM_ZEROINIT) std::memset(block + 1, 0, bytes);
    ++liveGlobal;
    liveGlobalBytes += (long long)bytes;
    return block;
}

void* GlobalLock(HGLOBAL mem) {
    GlobalBlock* block = BlockOf(mem);
    if (block == nullptr) return nullptr;
    ++block->locks;
    return block + 1;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    GlobalBlock* block = BlockOf(mem);
    if (block == nullptr || block->locks == 0) return 0;
    // Nonzero while locks remain: after two locks the first unlock returns 1, the second 0.
    return --block->locks != 0;
}

HGLOBAL GlobalHandle(const void* mem) {
    if (mem == nullptr) return nullptr;
    // Steps back over one header, so mem must be the exact address GlobalLock gave.
    auto* block = const_cast<GlobalBlock*>(static_cast<const GlobalBlock*>(mem) - 1);
    return BlockOf(block);
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    GlobalBlock* block = BlockOf(mem);
    if (block == nullptr) return mem;
    block->magic = 0;
    --liveGlobal;
    liveGlobalBytes -= (long long)block->bytes;
    std::free(block);
    return nullptr;
}

}  // namespace tv
