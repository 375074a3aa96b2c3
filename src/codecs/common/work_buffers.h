// SPDX-License-Identifier: MIT
// The working memory of a sequence as one table: each block's slot (the pointer field
// of the codec's record that receives it), its size and whether it starts zeroed. The
// same table answers the query (does it fit?), makes the blocks at the begin (all or
// nothing) and releases them at the end, so the limit on a sequence's memory is checked
// in one place and no codec keeps its own list of blocks to free.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv {

// A sequence's working memory, all blocks together, must fit in 31 bits: then every
// size and offset in it fits a 32-bit SIZE_T and a signed 32-bit count.
constexpr std::uint64_t kMaxWorkBytes = 0x7FFFFFFF;

struct WorkBlock {
    std::uint8_t** slot;  // null: the block is only counted (a query's table, or the
                          // record that holds the slots, allocated by its codec)
    std::uint64_t bytes;  // 0: no block, the slot stays null
    bool zeroed;
};

struct WorkTable {
    static constexpr int kMaxBlocks = 24;
    WorkBlock block[kMaxBlocks];
    int count = 0;

    void Add(std::uint8_t** slot, std::uint64_t bytes, bool zeroed = false) {
        if (count < kMaxBlocks) block[count++] = WorkBlock{slot, bytes, zeroed};
    }
    // Sum of the blocks' sizes, saturating at UINT64_MAX.
    std::uint64_t Bytes() const;
    bool Fits() const { return Bytes() <= kMaxWorkBytes; }
};

// The slot of a record's field, or null (only counted) when there is no record yet.
template <typename Record>
std::uint8_t** SlotOf(Record* record, std::uint8_t* Record::*field) {
    return record != nullptr ? &(record->*field) : nullptr;
}

// Allocates every block of the table from the global heap (AllocWorkBuffer) into its
// slot and zeroes those marked. All or nothing: when the table does not fit or any
// allocation fails, every block obtained is released, every slot is null and the
// answer is false.
bool AllocWorkTable(const WorkTable& table);
// Releases the block in every slot of the table (null slots are skipped) and clears it.
void ReleaseWorkTable(const WorkTable& table);

}  // namespace tv
