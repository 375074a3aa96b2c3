// SPDX-License-Identifier: MIT
// Constant lookup tables of the converters, built at compile time from their rules.
#pragma once

#include <array>
#include <cstdint>

namespace tv::pixel {

// The integer nearest to (milli / 1000) x d, halves upward: floor((milli x d + 500) / 1000).
constexpr int Nearest(int milli, int d) {
    const int n = milli * d + 500;
    return n >= 0 ? n / 1000 : -((-n + 999) / 1000);
}

constexpr int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Arithmetic shift right by 2 (toward minus infinity).
constexpr int Quarter(int v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); }

// Full-precision tables of the portable converters, indexed by the raw sample 0..255;
// the clamp of luma to 16..235 and of chroma to 16..240 is part of the table.
struct PortableTables {
    std::int16_t luma[256];       // LumaRamp
    std::int16_t crToRed[256];    // CrToRed
    std::int16_t crToGreen[256];  // CrToGreen
    std::int16_t cbToGreen[256];  // CbToGreen
    std::int16_t cbToBlue[256];   // CbToBlue
};

constexpr PortableTables MakePortableTables() {
    PortableTables t{};
    for (int i = 0; i < 256; ++i) {
        const int y = Clamp(i, 16, 235);
        const int c = Clamp(i, 16, 240) - 128;
        t.luma[i] = std::int16_t(Nearest(1164, y - 16));
        t.crToRed[i] = std::int16_t(Nearest(1596, c));
        t.crToGreen[i] = std::int16_t(Nearest(-813, c));
        t.cbToGreen[i] = std::int16_t(Nearest(-392, c));
        t.cbToBlue[i] = std::int16_t(Nearest(2017, c));
    }
    return t;
}

inline constexpr PortableTables kPortable = MakePortableTables();

// Quarter-unit tables of the reduced-precision ("MMX") 24/32-bit converters.
struct QuarterTables {
    std::int8_t luma[256];     // LumaQuarter, 0..63
    std::int8_t blueCb[256];   // blue from Cb, -57..56
    std::int8_t greenCb[256];  // green from Cb, 11..-11
    std::int8_t greenCr[256];  // green from Cr, 22..-23
    std::int8_t redCr[256];    // red from Cr, -45..44
};

constexpr QuarterTables MakeQuarterTables() {
    QuarterTables t{};
    for (int i = 0; i < 256; ++i) {
        const int c = Clamp(i, 16, 240) - 128;
        t.luma[i] = std::int8_t(Clamp(Nearest(1164, i - 16), 0, 255) >> 2);
        t.blueCb[i] = std::int8_t(Quarter(Nearest(2018, c)));
        t.greenCb[i] = std::int8_t(Quarter(Nearest(-391, c)));
        t.greenCr[i] = std::int8_t(Quarter(Nearest(-813, c)));
        t.redCr[i] = std::int8_t(Quarter(Nearest(1596, c)));
    }
    return t;
}

inline constexpr QuarterTables kQuarter = MakeQuarterTables();

// The same tables as exact formulas on 16-bit lanes, which is how the SIMD kernels
// compute them. They equal the tables for every input 0..255.
//
// Luma: the high half of (256 y' + 107) x 298 (y' = y - 16 clamped to 0..219) is 4 yq
// plus 0..3, so the kernels take 4 yq as that product with its two low bits cleared.
constexpr int LumaQuarterFormula(int y) {
    const int yp = y > 16 ? (y < 235 ? y - 16 : 219) : 0;
    return (((256 * yp + 107) * 298) >> 16) >> 2;
}
// Chroma: a high-half multiply of the words d x 256 + c, d the clamped chroma sample -
// 128 in the high byte and a constant c in the low byte (which the unpack that widens
// the samples to words places for nothing), an addition and an arithmetic shift:
// ((((d x 256 + c) x a) >> 16) + k) >> s. The offsets let the blue and red terms go
// without the addition (k = 0); the green terms take the offset of the blue or red term
// of their plane.
struct ChromaFormula {
    int c, a, k, s;
};
inline constexpr ChromaFormula kBlueCbFormula = {60, 4133, 0, 5};
inline constexpr ChromaFormula kGreenCbFormula = {60, -3203, 19, 7};
inline constexpr ChromaFormula kGreenCrFormula = {76, -1665, 6, 5};
inline constexpr ChromaFormula kRedCrFormula = {76, 3268, 0, 5};
static_assert(kGreenCbFormula.c == kBlueCbFormula.c && kGreenCrFormula.c == kRedCrFormula.c);
constexpr int ChromaQuarterFormula(ChromaFormula f, int c) {
    const int d = Clamp(c, 16, 240) - 128;
    return ((((d * 256 + f.c) * f.a) >> 16) + f.k) >> f.s;
}

// One channel of the reduced-precision converter: min(255, 4 x max(0, yq + term)).
constexpr std::uint8_t QuarterChannel(int yq, int term) {
    const int v = yq + term;
    return v <= 0 ? 0 : (v >= 64 ? 255 : std::uint8_t(v * 4));
}

// 4 x 4 ordered dither offsets of the 8-bit converter, [row mod 4][column mod 4].
inline constexpr std::uint8_t kDitherLuma[4][4] = {
    {0, 6, 2, 4}, {2, 4, 0, 6}, {6, 0, 4, 2}, {4, 2, 6, 0}};
inline constexpr std::uint8_t kDitherCb[4][4] = {
    {24, 0, 16, 8}, {16, 8, 24, 0}, {0, 24, 8, 16}, {8, 16, 0, 24}};
inline constexpr std::uint8_t kDitherCr[4][4] = {
    {0, 24, 8, 16}, {8, 16, 0, 24}, {24, 0, 16, 8}, {16, 8, 24, 0}};

// Offsets of the dither applied before 16-bit conversion, [row mod 4][column mod 4].
inline constexpr std::int8_t kPreDitherY[4][4] = {
    {1, -1, 3, -3}, {3, -3, 1, -1}, {-1, 1, -3, 3}, {-3, 3, -1, 1}};
inline constexpr std::int8_t kPreDitherU[4][4] = {
    {1, -1, 2, -2}, {2, -2, 1, -1}, {-1, 1, -2, 2}, {-2, 2, -1, 1}};
inline constexpr std::int8_t kPreDitherV[4][4] = {
    {-1, 1, -2, 2}, {-2, 2, -1, 1}, {1, -1, 2, -2}, {2, -2, 1, -1}};

}  // namespace tv::pixel
