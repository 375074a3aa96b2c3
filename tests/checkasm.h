// SPDX-License-Identifier: MIT
// A harness for the kernel tables in the manner of dav1d's checkasm: every entry of a
// table, at every instruction-set level this processor has, runs on the same input as
// the entry of the scalar table, into buffers with guard bytes on both sides; the
// outputs must be equal byte for byte and the guards untouched.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"

namespace tv::checkasm {

constexpr std::size_t kGuardBytes = 64;  // a multiple of every alignment the kernels use
constexpr std::uint8_t kGuardByte = 0xA5;

inline const char* LevelName(SimdLevel level) {
    switch (level) {
        case SimdLevel::kScalar:
            return "scalar";
        case SimdLevel::kSse2:
            return "sse2";
        case SimdLevel::kSsse3:
            return "ssse3";
        case SimdLevel::kSse41:
            return "sse4.1";
        case SimdLevel::kAvx2:
            return "avx2";
    }
    return "?";
}

// n elements of T between two guard zones. Copies keep the contents and the guards, so
// the scalar run and the level's run start from the same bytes.
template <typename T>
class Buffer {
public:
    explicit Buffer(std::size_t n = 0)
        : n_(n), bytes_(n * sizeof(T) + 2 * kGuardBytes, kGuardByte) {}

    T* data() { return reinterpret_cast<T*>(bytes_.data() + kGuardBytes); }
    const T* data() const { return reinterpret_cast<const T*>(bytes_.data() + kGuardBytes); }
    T& operator[](std::size_t i) { return data()[i]; }
    std::size_t size() const { return n_; }

    // Every element from rng, masked (values the kernel's input range allows).
    void Randomise(std::mt19937& rng, std::uint32_t mask = 0xFFFFFFFFu) {
        for (std::size_t i = 0; i < n_; ++i) data()[i] = T(rng() & mask);
    }
    void Set(T value) {
        for (std::size_t i = 0; i < n_; ++i) data()[i] = value;
    }

    bool GuardsIntact() const {
        for (std::size_t i = 0; i < kGuardBytes; ++i) {
            if (bytes_[i] != kGuardByte || bytes_[bytes_.size() - 1 - i] != kGuardByte)
                return false;
        }
        return true;
    }
    bool SameAs(const Buffer& other) const { return bytes_ == other.bytes_; }

private:
    std::size_t n_;
    std::vector<std::uint8_t> bytes_;
};

// The level's output against the scalar one: guards kept on both, contents equal.
template <typename T>
::testing::AssertionResult Same(const Buffer<T>& scalar, const Buffer<T>& level) {
    if (!scalar.GuardsIntact())
        return ::testing::AssertionFailure() << "scalar entry wrote outside";
    if (!level.GuardsIntact()) return ::testing::AssertionFailure() << "kernel wrote outside";
    if (!scalar.SameAs(level)) return ::testing::AssertionFailure() << "output differs";
    return ::testing::AssertionSuccess();
}

// Calls check(scalarTable, levelTable) for every level above scalar that this processor
// has, with the level's name in the failure messages.
template <typename Table, typename Check>
void ForEachLevel(const Table& (*tableFor)(SimdLevel), Check check) {
    const Table& scalar = tableFor(SimdLevel::kScalar);
    for (int l = int(SimdLevel::kScalar) + 1; l < kSimdLevelCount; ++l) {
        const SimdLevel level = SimdLevel(l);
        if (!HasSimdLevel(level)) break;
        SCOPED_TRACE(std::string("level ") + LevelName(level));
        check(scalar, tableFor(level));
    }
}

// A table is a record of function pointers only; a test states how many entries it checks
// so that an entry added to the table cannot go unchecked.
template <typename Table>
constexpr bool Covers(std::size_t entriesChecked) {
    return sizeof(Table) == entriesChecked * sizeof(void (*)());
}

}  // namespace tv::checkasm
