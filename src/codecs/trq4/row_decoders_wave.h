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

template <std::uint32_t B, std::uint32_t Shift, bool Wide>
inline std::uint32_t CodeOf(const WaveLine& l, std::uint32_t x) {
    const std::uint64_t w = LoadGroup<B, Wide>(GroupAddress<B, Shift>(l, x / 8));
    return std::uint32_t(w >> ((x % 8) * B)) & ((1u << B) - 1);
}

// Samples [from, to) of one line by the general rule.
template <std::uint32_t B, std::uint32_t Shift, bool Wide>
void Span(const WaveLine& l, std::uint32_t from, std::uint32_t to, std::uint32_t L,
          const std::uint8_t* T) {
    std::uint8_t* line = l.row;
    const std::uint8_t* above = line - L;
    for (std::uint32_t x = from; x < to; ++x) {
        int P;
        if (x == 0) {
            P = above[0];
        } else if (x == L - 1) {
            P = (above[L - 1] + line[L - 2]) >> 1;
        } else {
            P = (above[x] + 2 * line[x - 1] + above[x + 1]) >> 2;
        }
        line[x] = T[CodeOf<B, Shift, Wide>(l, x) * 256 + std::uint32_t(P)];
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
