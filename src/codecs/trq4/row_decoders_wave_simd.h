// SPDX-License-Identifier: MIT
// Internal to the SIMD forms of the interleaved line decoders: the step loop, shared
// by the files of each instruction set, which supply the unpacking of each step's codes
// (Simd::Prepare: for every line, the 8 terms (code << 10) + (for a wave's first line)
// the sums of the two samples above). Lines' codes lie contiguous.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/row_decoders_wave.h"

namespace tv::wave {
namespace {

// 8 bytes as 16-bit values.
inline __m128i Load8(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

// The codes of the 8 samples line i of a wave decodes in step g (it runs lag samples
// behind the wave's first line), as one group in the low bits.
template <std::uint32_t B>
inline std::uint32_t StepCodes(const WaveLine& l, std::uint32_t g, std::uint32_t lag) {
    const std::uint8_t* at = l.codes + std::size_t(g) * B;
    std::uint32_t packed;
    if (lag == 0) {
        std::memcpy(&packed, at, 4);
    } else {
        std::uint64_t two;  // groups g-1 and g
        std::memcpy(&two, at - B, 8);
        packed = std::uint32_t(two >> (B * (8 - lag)));
    }
    if constexpr (B == 3) packed &= 0xFFFFFFu;
    return packed;
}

template <class Simd, std::uint32_t B, int NP, int KL>
void Wave(const WaveLine* lines, std::uint32_t L, const std::uint8_t* T, const std::uint8_t* TW) {
    constexpr std::uint32_t Shift = 2;
    constexpr bool WideLoad = true;
    constexpr int K = NP * KL;
    const std::uint32_t gStart = 1;
    // The last step may take the first line up to its last sample with the three-tap
    // prediction (reading the sample after the line above, which is this line's first);
    // that sample is then decoded again with the two-tap prediction below.
    const std::uint32_t gEnd = L >= 8 ? (L - 8) / 8 + 1 : 0;
    const bool inner = gEnd > gStart;
    const std::uint32_t head = inner ? 8 * gStart : L;
    const std::uint32_t tail = inner ? 8 * gEnd : L;

    for (int i = 0; i < K; ++i) {
        const std::uint32_t lag = 2 * std::uint32_t(i % KL);
        Span<B, Shift, WideLoad>(lines[i], 0, head > lag ? head - lag : 0, L, T);
    }
    if (inner) {
        std::size_t l1[K], l2[K];
        std::uint8_t* row[K];
#pragma GCC unroll 8
        for (int i = 0; i < K; ++i) {
            const std::uint32_t p = head - 2 * std::uint32_t(i % KL);
            row[i] = lines[i].row;
            l1[i] = row[i][p - 1];
            l2[i] = row[i][p - 2];
        }
        alignas(32) std::uint16_t terms[K][8];
        for (std::uint32_t g = gStart; g < gEnd; ++g) {
            Simd::template Prepare<B, NP, KL>(lines, row, g, L, terms);
            // Read the terms back from memory (a load each) rather than from the vector
            // registers (a slower extraction each).
            __asm__ volatile("" ::: "memory");
#pragma GCC unroll 8
            for (std::uint32_t k = 0; k < 8; ++k) {
                std::size_t next[K];
#pragma GCC unroll 8
                for (int i = 0; i < K; ++i) {
                    // Everything but this line's own left sample first, so that the
                    // chain from one sample to the next is one address computation and
                    // one load.
                    std::size_t partial = terms[i][k];
                    if (i % KL != 0) partial += l2[i - 1] + l1[i - 1];
                    next[i] = TW[partial + 2 * l1[i]];
                }
#pragma GCC unroll 8
                for (int i = 0; i < K; ++i) {
                    row[i][8 * g + k - 2 * std::uint32_t(i % KL)] = std::uint8_t(next[i]);
                    l2[i] = l1[i];
                    l1[i] = next[i];
                }
            }
        }
    }
    for (int i = 0; i < K; ++i) {
        const std::uint32_t lag = 2 * std::uint32_t(i % KL);
        const std::uint32_t from = head > lag ? head - lag : 0;
        std::uint32_t start = inner ? tail - lag : from;
        if (inner && start > L - 1) start = L - 1;
        Span<B, Shift, WideLoad>(lines[i], start, L, L, T);
    }
}

// The wave decoders of one instruction set, for every code size and number of line pairs
// (K lines of luma: 4, 2 or 1; chroma runs as pairs of rows).
template <class Simd, WaveShape S>
void WaveOf(const WaveLine* lines, std::uint32_t L, const std::uint8_t* T, const std::uint8_t* TW) {
    Wave<Simd, S.codeBits, S.planes, S.linesPerPlane>(lines, L, T, TW);
}

template <class Simd>
void DecodeLumaWaveWith(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b) {
    const WideDecodeTables& w = WideTables();
    if (b == 4) {
        if (K == 4) return WaveOf<Simd, LumaWave(4, 4)>(lines, L, LumaDecodeTable4, w.luma4);
        if (K == 2) return WaveOf<Simd, LumaWave(4, 2)>(lines, L, LumaDecodeTable4, w.luma4);
        return WaveOf<Simd, LumaWave(4, 1)>(lines, L, LumaDecodeTable4, w.luma4);
    }
    if (K == 4) return WaveOf<Simd, LumaWave(3, 4)>(lines, L, LumaDecodeTable3, w.luma3);
    if (K == 2) return WaveOf<Simd, LumaWave(3, 2)>(lines, L, LumaDecodeTable3, w.luma3);
    return WaveOf<Simd, LumaWave(3, 1)>(lines, L, LumaDecodeTable3, w.luma3);
}

template <class Simd>
void DecodeChromaWaveWith(const WaveLine* lines, int K, std::uint32_t L) {
    const WideDecodeTables& w = WideTables();
    if (K == 4) return WaveOf<Simd, ChromaWave(2)>(lines, L, ChromaDecodeTable, w.chroma);
    return WaveOf<Simd, ChromaWave(1)>(lines, L, ChromaDecodeTable, w.chroma);
}

}  // namespace
}  // namespace tv::wave
