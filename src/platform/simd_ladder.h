// SPDX-License-Identifier: MIT
// The ladder that fills a module's kernel tables: one table per instruction-set level,
// built once, which starts from the scalar table and lets each level up to its own
// replace the entries it has. A kernel table is a record of function pointers only; an
// instruction-set file's table holds null where its level has no kernel of its own.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/cpu.h"

namespace tv {

template <typename Table>
class SimdLadder {
public:
    // own(level): the table the build has for exactly that level, or null.
    SimdLadder(const Table& scalar, const Table* (*own)(SimdLevel level)) {
        Slot filled[kSlots];
        std::memcpy(filled, &scalar, sizeof filled);
        for (int level = 0; level < kSimdLevelCount; ++level) {
            if (const Table* t = own(SimdLevel(level))) {
                Slot mine[kSlots];
                std::memcpy(mine, t, sizeof mine);
                for (std::size_t i = 0; i < kSlots; ++i) {
                    if (mine[i] != nullptr) filled[i] = mine[i];
                }
            }
            std::memcpy(&upTo_[level], filled, sizeof filled);
        }
    }

    // The table of a level: every entry set.
    const Table& operator[](SimdLevel level) const { return upTo_[int(level)]; }

private:
    using Slot = void (*)();
    static constexpr std::size_t kSlots = sizeof(Table) / sizeof(Slot);
    static_assert(sizeof(Table) == kSlots * sizeof(Slot),
                  "a kernel table holds function pointers only");

    Table upTo_[kSimdLevelCount];
};

}  // namespace tv
