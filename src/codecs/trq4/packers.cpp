// SPDX-License-Identifier: MIT
#include "codecs/trq4/packers.h"

#include <cstring>

#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/lane_packing.h"
#include "platform/cpu.h"

namespace tv {

namespace {

// Four entries as one 64-bit value, entry i in bits 16i .. 16i+15 (the targets are
// little-endian).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
inline std::uint64_t Load64(const std::uint16_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The codes (bits 0-3) of four entries packed at b bits each.
inline std::uint32_t Pack4(std::uint64_t entries, int b) {
    const std::uint64_t c = entries & 0x000F000F000F000Full;
    if (b == 4) {
        const std::uint64_t t = (c | (c >> 12)) & 0x000000FF000000FFull;
        return std::uint32_t((t | (t >> 24)) & 0xFFFF);
    }
    const std::uint64_t t = (c | (c >> 13)) & 0x0000003F0000003Full;
    return std::uint32_t((t | (t >> 26)) & 0xFFF);
}

// One code group of 8 entries (have of them real, the rest standing as code 0).
inline std::uint8_t* PutGroup(std::uint8_t* out, const std::uint16_t* entries, std::uint32_t have,
                              int b) {
    std::uint64_t lo, hi;
    if (have >= 8) {
        lo = Load64(entries);
        hi = Load64(entries + 4);
    } else {
        std::uint16_t tmp[8] = {};
        for (std::uint32_t i = 0; i < have; ++i) tmp[i] = entries[i];
        lo = Load64(tmp);
        hi = Load64(tmp + 4);
    }
    return lanes::PutGroupBits(out, Pack4(lo, b) | (Pack4(hi, b) << (4 * b)), b);
}

using lanes::PadTo;

}  // namespace

namespace {

// The luma codes of pixels x .. x+31 of a line of W, as four code groups: whole ones
// through the table's kernel.
inline std::uint8_t* PutLuma32(std::uint8_t* out, const std::uint16_t* entries, std::uint32_t x,
                               std::uint32_t W, int b, const Trq4EncodeKernels& k) {
    if (x + 32 <= W) {
        k.packLuma32(entries + x, b, out);
        return out + 4 * b;
    }
    for (std::uint32_t g = x; g < x + 32; g += 8) {
        out = PutGroup(out, entries + (g < W ? g : 0), g < W ? W - g : 0, b);
    }
    return out;
}

}  // namespace

void PackLuma32Scalar(const std::uint16_t* entries, int b, std::uint8_t* out) {
    for (int g = 0; g < 32; g += 8) out = PutGroup(out, entries + g, 8, b);
}

std::uint8_t* PackEvenSegment(const std::uint16_t* entries, std::uint32_t W, int b,
                              std::uint8_t* out, const Trq4EncodeKernels& k) {
    std::uint8_t* const start = out;
    std::uint32_t x = 0;
    for (; x + 32 <= W; x += 32) out = PutLuma32(out, entries, x, W, b, k);
    for (; x < W; x += 8) out = PutGroup(out, entries + x, W - x, b);
    return PadTo(out, start, EvenSegmentBytes(W, b));
}

std::uint8_t* PackOddSegment(const std::uint16_t* luma, const std::uint16_t* cb,
                             const std::uint16_t* cr, std::uint32_t W, int b, std::uint8_t* out,
                             const Trq4EncodeKernels& k) {
    std::uint8_t* const start = out;
    const std::uint32_t n = W / 4;
    for (std::uint32_t x = 0; x < W; x += 32) {
        out = PutLuma32(out, luma, x, W, b, k);
        const std::uint32_t j = x / 4;
        out = PutGroup(out, cb + j, n - j, 3);
        out = PutGroup(out, cr + j, n - j, 3);
    }
    return PadTo(out, start, OddSegmentBytes(W, b));
}

}  // namespace tv
