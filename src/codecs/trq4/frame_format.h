// SPDX-License-Identifier: MIT
// The TRQ4 frame: its quantiser tables, code windows, decode tables and segment sizes.
//
// A frame is the 32-bit ModeWord followed, for each line pair, by an even-line segment
// (the luma codes of line 2k in groups of 8) and an odd-line segment (blocks of 32 luma
// codes of line 2k+1 with 8 Cb and 8 Cr codes of chroma row k), each padded to a
// multiple of 4 bytes. Luma codes are 4 bits (ModeWord low byte nonzero) or 3 bits;
// chroma codes are always 3 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace tv {

// Quantiser intervals: thresholds are inclusive upper bounds of the prediction error,
// levels the offsets added to the prediction; index order runs from the most negative
// interval to the most positive one.
inline constexpr std::array<std::int16_t, 30> LumaThresholds30 = {
    -247, -231, -212, -194, -176, -159, -140, -116, -97, -79, -61, -43, -25, -10, 0,
    9,    25,   44,   62,   80,   97,   116,  140,  159, 177, 195, 213, 231, 246, 255};
inline constexpr std::array<std::int16_t, 30> LumaLevels30 = {
    -253, -239, -218, -201, -184, -166, -148, -126, -105, -87, -69, -52, -33, -16, -4,
    3,    16,   33,   53,   70,   88,   106,  127,  149,  167, 185, 201, 219, 238, 253};
inline constexpr std::array<std::int16_t, 14> LumaThresholds14 = {
    -234, -197, -158, -98, -59, -23, 0, 22, 59, 98, 158, 197, 233, 255};
inline constexpr std::array<std::int16_t, 14> LumaLevels14 = {
    -253, -207, -170, -117, -74, -36, -7, 5, 36, 74, 117, 170, 207, 253};
inline constexpr std::array<std::int16_t, 8> ChromaThresholds8 = {-108, -24, -8,  0,
                                                                  7,    23,  108, 255};
inline constexpr std::array<std::int16_t, 8> ChromaLevels8 = {-182, -35, -14, -3, 1, 13, 34, 181};

// A window base table from the upper ends of its ranges of P: the first range has the
// highest base, each following range one less, the last range base 0.
template <std::size_t N>
constexpr std::array<std::uint8_t, 256> WindowBases(const std::array<int, N>& upperEnds) {
    std::array<std::uint8_t, 256> bases{};
    std::size_t range = 0;
    for (int p = 0; p < 256; ++p) {
        while (p > upperEnds[range]) ++range;
        bases[std::size_t(p)] = std::uint8_t(N - 1 - range);
    }
    return bases;
}

// First interval index of the code window a prediction P opens: index = code + base[P].
inline constexpr std::array<std::uint8_t, 256> LumaWindowBase30 = WindowBases(
    std::array<int, 15>{9, 24, 42, 60, 78, 96, 115, 139, 158, 175, 193, 211, 230, 246, 255});
inline constexpr std::array<std::uint8_t, 256> LumaWindowBase14 =
    WindowBases(std::array<int, 7>{22, 58, 97, 157, 196, 233, 255});

// Every window stays inside its table.
static_assert(LumaWindowBase30[0] + 15 == 29 && LumaWindowBase30[255] == 0);
static_assert(LumaWindowBase14[0] + 7 == 13 && LumaWindowBase14[255] == 0);

// Reconstructed sample for each (code, prediction), code-major: [code * 256 + P].
extern const std::uint8_t LumaDecodeTable4[16 * 256];
extern const std::uint8_t LumaDecodeTable3[8 * 256];
extern const std::uint8_t ChromaDecodeTable[8 * 256];

// Bits per luma code of a frame with this ModeWord: 4 when its low byte is nonzero.
constexpr int LumaCodeBits(DWORD modeWord) { return (modeWord & 0xFF) != 0 ? 4 : 3; }

constexpr std::uint32_t RoundUp4(std::uint32_t x) { return (x + 3) & ~3u; }

// Bytes of the even-line segment of a line of W samples with b-bit luma codes.
constexpr std::uint32_t EvenSegmentBytes(std::uint32_t W, int b) {
    return RoundUp4(std::uint32_t(b) * ((W + 7) / 8));
}

// Bytes of the odd-line segment (luma line and chroma row) of width W.
constexpr std::uint32_t OddSegmentBytes(std::uint32_t W, int b) {
    return RoundUp4(std::uint32_t(4 * b + 6) * ((W + 31) / 32));
}

// Bytes of a whole frame of W x H (H even) with b-bit luma codes.
constexpr std::uint64_t Trq4FrameSize(std::uint32_t W, std::uint32_t H, int b) {
    return 4 + std::uint64_t(H / 2) * (std::uint64_t(EvenSegmentBytes(W, b)) + OddSegmentBytes(W, b));
}

}  // namespace tv
