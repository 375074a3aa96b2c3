// SPDX-License-Identifier: MIT
// Interleaved decoding of several lines of a plane: the same samples as the row
// decoders, with the lines' prediction chains overlapped.
//
// Line i of a wave runs two samples behind line i-1: when line i decodes sample x,
// line i-1 has just decoded x+2, so the two samples above (x and x+1) are the two
// line i-1 decoded before that one, still in registers. Only the first line of a wave
// reads its line above from memory, and that line was finished before the wave began;
// no chain waits for a sample to pass through memory. The ends of the lines (the first
// samples up to where every line is inside the line, and the last ones from where the
// first line reaches the end) go sample by sample through the general rule.
#include <cstring>

#include "codecs/trq4/decode_kernels.h"
#include "codecs/trq4/row_decoders.h"
#include "codecs/trq4/row_decoders_wave.h"
#include "platform/cpu.h"
#include "platform/simd_ladder.h"

namespace tv {
namespace {

using namespace wave;

// NP independent waves of KL lines each; lines[p * KL + i] is line i of wave p.
template <std::uint32_t B, std::uint32_t Shift, bool Wide, int NP, int KL>
void Wave(const WaveLine* lines, std::uint32_t L, const std::uint8_t* T) {
    constexpr int K = NP * KL;
    constexpr std::uint32_t mask = (1u << B) - 1;
    // Steps g cover samples 8g .. 8g+7 of a wave's first line; step g is wholly inside the
    // lines when 8g - behind >= 1 and 8g + 7 <= L - 2.
    const std::uint32_t gStart = 1;
    // The last step may take the first line up to its last sample with the three-tap
    // prediction (reading the sample after the line above, which is this line's first);
    // that sample is then decoded again with the two-tap prediction below.
    const std::uint32_t gEnd = L >= 8 ? (L - 8) / 8 + 1 : 0;
    const bool inner = gEnd > gStart;
    const std::uint32_t head = inner ? 8 * gStart : L;  // first-line samples before the steps
    const std::uint32_t tail = inner ? 8 * gEnd : L;    // first-line sample after the steps

    for (int i = 0; i < K; ++i) {
        const std::uint32_t lag = 2 * std::uint32_t(i % KL);
        Span<B, Shift, Wide>(lines[i], 0, head > lag ? head - lag : 0, L, T);
    }
    if (inner) {
        std::uint32_t l1[K], l2[K];
        std::uint8_t* row[K];
        const std::uint8_t* above[NP];
#pragma GCC unroll 8
        for (int i = 0; i < K; ++i) {
            const std::uint32_t p = head - 2 * std::uint32_t(i % KL);
            row[i] = lines[i].row;
            l1[i] = row[i][p - 1];
            l2[i] = row[i][p - 2];
        }
#pragma GCC unroll 2
        for (int p = 0; p < NP; ++p) above[p] = lines[p * KL].row - L;
        for (std::uint32_t g = gStart; g < gEnd; ++g) {
            std::uint64_t w[K];
#pragma GCC unroll 8
            for (int i = 0; i < K; ++i) {
                const std::uint32_t lag = 2 * std::uint32_t(i % KL);
                const std::uint64_t now = LoadGroup<B, Wide>(GroupAddress<B, Shift>(lines[i], g));
                if (lag == 0) {
                    w[i] = now;
                } else {
                    const std::uint64_t before =
                        LoadGroup<B, Wide>(GroupAddress<B, Shift>(lines[i], g - 1));
                    w[i] = (before >> (B * (8 - lag))) | (now << (B * lag));
                }
            }
#pragma GCC unroll 8
            for (std::uint32_t k = 0; k < 8; ++k) {
                std::uint32_t next[K];
#pragma GCC unroll 8
                for (int i = 0; i < K; ++i) {
                    const int p = i / KL;
                    const std::uint32_t x = 8 * g + k - 2 * std::uint32_t(i % KL);
                    std::uint32_t up, upRight;
                    if (i % KL == 0) {
                        up = above[p][x];
                        upRight = above[p][x + 1];
                    } else {
                        up = l2[i - 1];
                        upRight = l1[i - 1];
                    }
                    const std::uint32_t code = std::uint32_t(w[i] >> (B * k)) & mask;
                    next[i] = T[(code << 8) + ((up + upRight + 2 * l1[i]) >> 2)];
                    row[i][x] = std::uint8_t(next[i]);
                }
#pragma GCC unroll 8
                for (int i = 0; i < K; ++i) {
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
        Span<B, Shift, Wide>(lines[i], start, L, L, T);
    }
}

}  // namespace

namespace {
template <WaveShape S>
void WaveOf(const WaveLine* lines, std::uint32_t L, const std::uint8_t* table) {
    Wave<S.codeBits, kBlockShift, kWideLoads, S.planes, S.linesPerPlane>(lines, L, table);
}
}  // namespace

void DecodeLumaWave(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b,
                    const std::uint8_t* table) {
    if (b == 4) {
        if (K == 4) return WaveOf<LumaWave(4, 4)>(lines, L, table);
        if (K == 2) return WaveOf<LumaWave(4, 2)>(lines, L, table);
        return WaveOf<LumaWave(4, 1)>(lines, L, table);
    }
    if (K == 4) return WaveOf<LumaWave(3, 4)>(lines, L, table);
    if (K == 2) return WaveOf<LumaWave(3, 2)>(lines, L, table);
    return WaveOf<LumaWave(3, 1)>(lines, L, table);
}

void DecodeChromaWave(const WaveLine* lines, int K, std::uint32_t L, const std::uint8_t* table) {
    if (K == 4) return WaveOf<ChromaWave(2)>(lines, L, table);
    return WaveOf<ChromaWave(1)>(lines, L, table);
}

namespace {
#if defined(TAVRIN_X86)
// The SIMD forms read the fixed decode tables of their own; the table argument is the
// scalar form's.
void LumaWaveSse2(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b,
                  const std::uint8_t*) {
    DecodeLumaWaveSse2(lines, K, L, b);
}
void ChromaWaveSse2(const WaveLine* lines, int K, std::uint32_t L, const std::uint8_t*) {
    DecodeChromaWaveSse2(lines, K, L);
}
void LumaWaveSsse3(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b,
                   const std::uint8_t*) {
    DecodeLumaWaveSsse3(lines, K, L, b);
}
void ChromaWaveSsse3(const WaveLine* lines, int K, std::uint32_t L, const std::uint8_t*) {
    DecodeChromaWaveSsse3(lines, K, L);
}
#endif

constexpr Trq4DecodeKernels kTrq4DecodeScalar = {.lumaWave = DecodeLumaWave,
                                            .chromaWave = DecodeChromaWave};
#if defined(TAVRIN_X86)
constexpr Trq4DecodeKernels kTrq4DecodeSse2 = {.lumaWave = LumaWaveSse2, .chromaWave = ChromaWaveSse2};
constexpr Trq4DecodeKernels kTrq4DecodeSsse3 = {.lumaWave = LumaWaveSsse3, .chromaWave = ChromaWaveSsse3};
#endif

const Trq4DecodeKernels* OwnTable(SimdLevel level) {
#if defined(TAVRIN_X86)
    if (level == SimdLevel::kSse2) return &kTrq4DecodeSse2;
    if (level == SimdLevel::kSsse3) return &kTrq4DecodeSsse3;
#else
    (void)level;
#endif
    return nullptr;
}
}  // namespace

const Trq4DecodeKernels& Trq4DecodeTableOfLevel(SimdLevel level) {
    static const SimdLadder<Trq4DecodeKernels> ladder(kTrq4DecodeScalar, OwnTable);  // built once
    return ladder[level];
}

}  // namespace tv
