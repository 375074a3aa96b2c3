// SPDX-License-Identifier: MIT
// What the fuzz targets share: a reader that takes values from the fuzz input (zeros
// once it runs out), and buffers of exactly the size a header claims, so that the
// sanitizers catch any access past what the caller gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/services.h"
#include "platform/types.h"

namespace tv::fuzz {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

    template <typename T>
    T Take() {
        T v{};
        const std::size_t k = n_ < sizeof v ? n_ : sizeof v;
        if (k > 0) std::memcpy(&v, p_, k);
        p_ += k;
        n_ -= k;
        return v;
    }
    std::uint8_t Byte() { return Take<std::uint8_t>(); }
    bool Bit() { return (Byte() & 1) != 0; }
    // One of the values of a table, by the next byte.
    template <typename T, std::size_t N>
    T Pick(const T (&table)[N]) {
        return table[Byte() % N];
    }
    std::size_t left() const { return n_; }
    // The rest of the input, repeated (or zeros if there is none) to fill n bytes.
    std::vector<std::uint8_t> Fill(std::size_t n) {
        std::vector<std::uint8_t> out(n, 0);
        for (std::size_t i = 0; n_ > 0 && i < n; ++i) out[i] = p_[i % n_];
        return out;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// A width or height: mostly small (the frames are really converted), sometimes any
// 32-bit value (only the queries and the size checks see it).
inline LONG AnyDimension(Bytes& in, int small, bool allowNegative) {
    const std::uint8_t mode = in.Byte();
    if (mode < 200) {
        const LONG v = LONG(in.Take<std::uint16_t>() % unsigned(small));
        return allowNegative && (mode & 1) ? -v : v;
    }
    static const LONG kEdges[] = {
        0,          1,     2,     3,       4,         -1,        -2, 0x7FFFFFFF, -0x7FFFFFFF - 1,
        0x40000000, 46341, 65536, 0x10000, 501194142, 2147483646};
    if (mode < 230) return in.Pick(kEdges);
    return in.Take<LONG>();
}

// Buffer bytes a frame may have for it to be converted in a fuzz run (bigger ones go
// through the queries only, to keep runs fast).
constexpr std::uint64_t kMaxBufferBytes = std::uint64_t(1) << 21;

inline std::uint64_t RgbBitmapBytes(LONG w, LONG h, WORD bits) {
    if (w < 0) return ~std::uint64_t(0);
    const std::uint64_t stride = ((std::uint64_t(w) * bits + 31) / 32) * 4;
    const std::uint64_t rows = h < 0 ? std::uint64_t(-std::int64_t(h)) : std::uint64_t(h);
    return stride * rows;
}

// A status callback that stops a compression at its first progress call.
inline LONG TV_WINAPI StopAtFirstProgress(LPARAM, UINT message, LONG) {
    return message == ICSTATUS_STATUS;
}

// Puts the test seams back when a run ends, however it ends.
struct SeamsReset {
    SeamsReset() = default;
    SeamsReset(const SeamsReset&) = delete;
    SeamsReset& operator=(const SeamsReset&) = delete;
    ~SeamsReset() {
        seams::FailNthAllocation(0);
        seams::PretendNoMmx(false);
        seams::LimitCpuFeatures(4);
    }
};

}  // namespace tv::fuzz
