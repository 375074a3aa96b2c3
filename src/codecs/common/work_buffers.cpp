// SPDX-License-Identifier: MIT
#include "codecs/common/work_buffers.h"

#include <cstring>

#include "codecs/common/protocol.h"

namespace tv {

// Totals, allocates and frees a group of buffers described by one table, with the total checked
// before the first allocation.
std::uint64_t WorkTable::Bytes() const {
    std::uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t bytes = block[i].bytes;
        // Compares with the room left, because the sum itself could wrap to a small value and pass
        // Fits().
        if (bytes > ~std::uint64_t(0) - total) return ~std::uint64_t(0);
        total += bytes;
    }
    return total;
}

bool AllocWorkTable(const WorkTable& table) {
    // Clearing the slots first lets ReleaseWorkTable run after a failure halfway, when later slots
    // still hold nothing to free.
    for (int i = 0; i < table.count; ++i) {
        if (table.block[i].slot != nullptr) *table.block[i].slot = nullptr;
    }
    if (!table.Fits()) return false;
    for (int i = 0; i < table.count; ++i) {
        const WorkBlock& b = table.block[i];
        if (b.slot == nullptr || b.bytes == 0) continue;
        *b.slot = static_cast<std::uint8_t*>(AllocWorkBuffer(SIZE_T(b.bytes)));
        if (*b.slot == nullptr) {
            ReleaseWorkTable(table);
            return false;
        }
        if (b.zeroed) std::memset(*b.slot, 0, std::size_t(b.bytes));
    }
    return true;
}

void ReleaseWorkTable(const WorkTable& table) {
    for (int i = 0; i < table.count; ++i) {
        std::uint8_t** slot = table.block[i].slot;
        if (slot == nullptr) continue;
        ReleaseWorkBuffer(*slot);
        *slot = nullptr;
    }
}

}  // namespace tv
