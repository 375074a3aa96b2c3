// SPDX-License-Identifier: MIT
// The fuzz input layout shared by the TRQ4 decompression fuzz target and its seed
// maker: 8 bytes that choose the headers and the message sequence, then the frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::fuzz {

constexpr std::size_t kControlBytes = 8;

enum ControlFlags : std::uint8_t {
    kTopDown = 1 << 2,         // destination of negative height
    kWeave = 1 << 3,           // destination of twice the height through ICM_DECOMPRESSEX
    kNoMmx = 1 << 4,           // portable variants
    kStop = 1 << 5,            // the status callback asks to stop
    kSequence = 1 << 6,        // explicit begin, two frames, end
    kOddDestination = 1 << 7,  // destination size taken from byte 5
};

struct Control {
    std::int32_t width;   // -> source biWidth
    std::int32_t height;  // -> source biHeight
    int bitCount;
    std::uint8_t flags;
    std::uint8_t size;  // destination size modifier
    std::int8_t xDst, yDst;
};

inline Control ReadControl(const std::uint8_t* p) {
    static constexpr int kBits[4] = {8, 16, 24, 32};
    Control c;
    c.width = std::int32_t((p[0] | (p[1] << 8)) % 1024);
    c.height = std::int32_t((p[2] | (p[3] << 8)) % 1200) - 600;
    c.bitCount = kBits[p[4] & 3];
    c.flags = p[4];
    c.size = p[5];
    c.xDst = std::int8_t(p[6] % 8 == 0 ? p[6] / 64 : 0);
    c.yDst = std::int8_t(p[7] % 8 == 0 ? p[7] / 64 : 0);
    return c;
}

// Control bytes that ReadControl turns back into width w, height h (h > -600), depth
// index d (0..3) and flags.
inline void WriteControl(std::uint8_t* p, int w, int h, int d, std::uint8_t flags) {
    const int hh = h + 600;
    p[0] = std::uint8_t(w);
    p[1] = std::uint8_t(w >> 8);
    p[2] = std::uint8_t(hh);
    p[3] = std::uint8_t(hh >> 8);
    p[4] = std::uint8_t((flags & ~3u) | unsigned(d));
    p[5] = 0;
    p[6] = 1;
    p[7] = 1;
}

}  // namespace tv::fuzz
