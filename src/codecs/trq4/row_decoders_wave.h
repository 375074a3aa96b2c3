// Internal to the interleaved line decoders: code access and the general rule for the
// ends of the lines, shared by the portable and the SSE2 forms.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/trq4/row_decoders.h"

namespace tv::wave {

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

// The ends of a wave's lines by the general rule, the lines interleaved as in the
// steps (line r of a wave two samples behind line r-1). Head (tail false): line r
// decodes samples [0, edge - 2r); tail: samples [edge - 2r, L). edge is at most L.
template <std::uint32_t B, std::uint32_t Shift, bool Wide, int NP, int KL>
void Ends(const WaveLine* lines, std::uint32_t L, const std::uint8_t* T, std::uint32_t edge,
          bool tail) {
    constexpr int K = NP * KL;
    constexpr std::uint32_t mask = (1u << B) - 1;
    const std::uint32_t base = tail ? edge : 0;
    const std::uint32_t rounds = (tail ? L - edge : edge) + 2 * (KL - 1);
    for (std::uint32_t t = 0; t < rounds; ++t) {
        for (int i = 0; i < K; ++i) {
            const std::uint32_t lag = 2 * std::uint32_t(i % KL);
            if (base + t < lag) continue;
            const std::uint32_t x = base + t - lag;
            const std::uint32_t end = tail ? L : (edge > lag ? edge - lag : 0);
            if (x >= end) continue;
            std::uint8_t* line = lines[i].row;
            const std::uint8_t* above = line - L;
            std::uint32_t P;
            if (x == 0) {
                P = above[0];
            } else if (x == L - 1) {
                P = (above[L - 1] + line[L - 2]) >> 1;
            } else {
                P = (above[x] + 2 * line[x - 1] + above[x + 1]) >> 2;
            }
            const std::uint64_t w = LoadGroup<B, Wide>(GroupAddress<B, Shift>(lines[i], x / 8));
            line[x] = T[(std::uint32_t(w >> ((x % 8) * B)) & mask) * 256 + P];
        }
    }
}

}  // namespace tv::wave

namespace tv {
#if defined(TAVRIN_X86)
// The SSE2 forms (row_decoders_wave_sse2.cpp), for processors with SSE2; they use the
// plane's own decode table.
void DecodeLumaWaveSse2(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b);
void DecodeChromaWaveSse2(const WaveLine* lines, int K, std::uint32_t L);
#endif
}  // namespace tv
