// SPDX-License-Identifier: MIT
// The segment writers of the lane coder, from rows of code pairs (pair m of a row holds
// the codes of columns 2m and 2m + 1, the second shifted by the code bits). A template
// over the packing of 32 codes, so that each SIMD level's file inlines its own packing
// (the plain form and the tests pass a function). The pair coder's packers share the
// byte writers.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/trq4/frame_format.h"

// Internal linkage: each including file is compiled for its own instruction set.
namespace tv::lanes {
namespace {

// Four pairs of 3-bit codes, pair k in bits 8k .. 8k + 5, as 24 bits: pair k to bits 6k.
inline std::uint32_t Squeeze3(std::uint32_t x) {
    return (x & 0x3F) | ((x >> 2) & 0xFC0) | ((x >> 4) & 0x3F000) | ((x >> 6) & 0xFC0000);
}

// The b bytes of a code group's bits (b = 3 or 4) at out; returns the end.
inline std::uint8_t* PutGroupBits(std::uint8_t* out, std::uint32_t bits, int b) {
    out[0] = std::uint8_t(bits);
    out[1] = std::uint8_t(bits >> 8);
    out[2] = std::uint8_t(bits >> 16);
    if (b == 4) out[3] = std::uint8_t(bits >> 24);
    return out + b;
}

// One code group of `have` codes (the rest of the 8 standing as code 0) from its 4 code
// pairs: b bytes.
inline std::uint8_t* PutPairs8(std::uint8_t* out, const std::uint8_t* pairs, std::uint32_t have,
                               int b) {
    std::uint32_t x = 0;  // little-endian: pair k in byte k
    if (have >= 8) {
        std::memcpy(&x, pairs, 4);
    } else {
        for (std::uint32_t k = 0; 2 * k < have; ++k) x |= std::uint32_t(pairs[k]) << (8 * k);
    }
    std::uint32_t bits = b == 3 ? Squeeze3(x) : x;
    if (have < 8) bits &= (1u << (std::uint32_t(b) * have)) - 1;
    return PutGroupBits(out, bits, b);
}

inline std::uint8_t* PadTo(std::uint8_t* out, std::uint8_t* start, std::uint32_t bytes) {
    std::uint8_t* const end = start + bytes;
    while (out < end) *out++ = 0;
    return end;
}

// The luma codes of columns x .. x+31 of a line of W.
template <typename Pack32>
inline std::uint8_t* PutLuma32(std::uint8_t* out, const std::uint8_t* pairs, std::uint32_t x,
                               std::uint32_t W, int b, Pack32 pack32) {
    if (x + 32 <= W) {
        if (b == 4) {
            std::memcpy(out, pairs + x / 2, 16);  // the pairs are the bytes
        } else {
            pack32(pairs + x / 2, b, out);
        }
        return out + 4 * b;
    }
    for (std::uint32_t g = x; g < x + 32; g += 8)
        out = PutPairs8(out, pairs + g / 2, g < W ? W - g : 0, b);
    return out;
}

// An EvenLineSegment; returns its end.
template <typename Pack32>
inline std::uint8_t* PackEven(const std::uint8_t* pairs, std::uint32_t W, int b, std::uint8_t* out,
                              Pack32 pack32) {
    std::uint8_t* const start = out;
    std::uint32_t x = 0;
    if (b == 4) {
        // The pairs are the segment's bytes.
        std::memcpy(out, pairs, W / 2);
        out += W / 2;
        x = W;
    }
    for (; x + 32 <= W; x += 32) out = PutLuma32(out, pairs, x, W, b, pack32);
    for (; x < W; x += 8) out = PutPairs8(out, pairs + x / 2, W - x, b);
    return PadTo(out, start, EvenSegmentBytes(W, b));
}

// The 8 Cb and 8 Cr codes of a whole block, from their 4 + 4 code pairs, as 6 bytes.
inline void PutChroma6(const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out) {
    std::uint32_t pb, pr;
    std::memcpy(&pb, cb, 4);
    std::memcpy(&pr, cr, 4);
    const std::uint64_t six = Squeeze3(pb) | std::uint64_t(Squeeze3(pr)) << 24;
    std::memcpy(out, &six, 4);
    std::memcpy(out + 4, reinterpret_cast<const std::uint8_t*>(&six) + 4, 2);
}

// An OddLineSegment, the luma line's codes with the chroma row's; returns its end.
// chroma6 writes a whole block's chroma codes as PutChroma6 does.
template <typename Pack32, typename Chroma6>
inline std::uint8_t* PackOdd(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                             std::uint32_t W, int b, std::uint8_t* out, Pack32 pack32,
                             Chroma6 chroma6) {
    std::uint8_t* const start = out;
    const std::uint32_t n = W / 4;
    std::uint32_t x = 0;
    // Whole blocks: 32 luma codes, then the 8 Cb and 8 Cr codes as 6 bytes.
    for (; x + 32 <= W; x += 32) {
        out = PutLuma32(out, luma, x, W, b, pack32);
        chroma6(cb + x / 8, cr + x / 8, out);
        out += 6;
    }
    for (; x < W; x += 32) {
        out = PutLuma32(out, luma, x, W, b, pack32);
        const std::uint32_t j = x / 4;
        out = PutPairs8(out, cb + j / 2, n - j, 3);
        out = PutPairs8(out, cr + j / 2, n - j, 3);
    }
    return PadTo(out, start, OddSegmentBytes(W, b));
}
template <typename Pack32>
inline std::uint8_t* PackOdd(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                             std::uint32_t W, int b, std::uint8_t* out, Pack32 pack32) {
    return PackOdd(luma, cb, cr, W, b, out, pack32, PutChroma6);
}

}  // namespace
}  // namespace tv::lanes
