// SPDX-License-Identifier: MIT
// Internal to the interleaved line decoders: code access and the general rule for the
// ends of the lines, shared by the portable and the SSE2 forms.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/trq4/row_decoders.h"

namespace tv::wave {

// What a wave decodes, by name: codes of codeBits bits, and `planes` independent waves
// (luma: one plane; chroma: Cb and Cr) of linesPerPlane lines each. Every plane the
// frame decoder hands over keeps its codes in blocks of four groups that may be read four
// bytes at a time.
struct WaveShape {
    std::uint32_t codeBits;
    int planes;
    int linesPerPlane;
};
constexpr WaveShape LumaWave(std::uint32_t codeBits, int lines) {
    return WaveShape{.codeBits = codeBits, .planes = 1, .linesPerPlane = lines};
}
constexpr WaveShape ChromaWave(int rowsPerPlane) {
    return WaveShape{.codeBits = 3, .planes = 2, .linesPerPlane = rowsPerPlane};
}
constexpr std::uint32_t kBlockShift = 2;  // groups per block: 1 << kBlockShift
constexpr bool kWideLoads = true;

// The helpers have internal linkage: the files that include this are compiled for
// different instruction sets, and one file's copy must never stand in for another's.
namespace {

template <std::uint32_t B, std::uint32_t Shift>
inline const std::uint8_t* GroupAddress(const WaveLine& l, std::uint32_t g) {
    return l.codes + (g >> Shift) * l.blockStride + (g & ((1u << Shift) - 1)) * B;
}

template <std::uint32_t B, bool Wide>
inline std::uint64_t LoadGroup(const std::uint8_t* p) {
    if constexpr (Wide) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        if constexpr (B == 3) w &= 0xFFFFFFu;
        return w;
    } else {
        return std::uint64_t(p[0]) | (std::uint64_t(p[1]) << 8) | (std::uint64_t(p[2]) << 16);
    }
}

// Samples [from, to) of one line by the general rule, the left sample kept in a
// register.
template <std::uint32_t B, std::uint32_t Shift, bool Wide>
void Span(const WaveLine& l, std::uint32_t from, std::uint32_t to, std::uint32_t L,
          const std::uint8_t* T) {
    if (from >= to) return;
    constexpr std::uint32_t mask = (1u << B) - 1;
    std::uint8_t* line = l.row;
    const std::uint8_t* above = line - L;
    std::uint64_t w = LoadGroup<B, Wide>(GroupAddress<B, Shift>(l, from / 8)) >> ((from % 8) * B);
    std::uint32_t x = from;
    std::uint32_t left;
    if (x == 0) {
        left = T[std::uint32_t(w & mask) * 256 + above[0]];
        line[0] = std::uint8_t(left);
        w >>= B;
        ++x;
    } else {
        left = line[x - 1];
    }
    const std::uint32_t middleEnd = to < L - 1 ? to : L - 1;
    for (; x < middleEnd; ++x) {
        if (x % 8 == 0) w = LoadGroup<B, Wide>(GroupAddress<B, Shift>(l, x / 8));
        const std::uint32_t P = (above[x] + 2 * left + above[x + 1]) >> 2;
        left = T[std::uint32_t(w & mask) * 256 + P];
        line[x] = std::uint8_t(left);
        w >>= B;
    }
    if (x < to) {  // the last sample of the line, L > 1
        if (x % 8 == 0) w = LoadGroup<B, Wide>(GroupAddress<B, Shift>(l, x / 8));
        line[x] = T[std::uint32_t(w & mask) * 256 + ((above[x] + left) >> 1)];
    }
}

}  // namespace
}  // namespace tv::wave

namespace tv {
#if defined(TAVRIN_X86)
// The decode tables widened to the unshifted prediction sum: entry [code << 10 | sum] is
// entry [code][sum >> 2] of the plane's table. Built on first use.
struct WideDecodeTables {
    std::uint8_t luma4[16 * 1024];
    std::uint8_t luma3[8 * 1024];
    std::uint8_t chroma[8 * 1024];
};
const WideDecodeTables& WideTables();

// The SSE2 forms (row_decoders_wave_sse2.cpp), for processors with SSE2; they use the
// plane's own decode table.
void DecodeLumaWaveSse2(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b);
void DecodeChromaWaveSse2(const WaveLine* lines, int K, std::uint32_t L);
// The SSSE3 forms (row_decoders_wave_ssse3.cpp), for processors with SSSE3.
void DecodeLumaWaveSsse3(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b);
void DecodeChromaWaveSsse3(const WaveLine* lines, int K, std::uint32_t L);
#endif
}  // namespace tv
