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

// A wave's steps: step g covers samples 8g .. 8g+7 of the wave's first line and is wholly
// inside the lines when 8g - behind >= 1 and 8g + 7 <= L - 2. The last step may take the
// first line up to its last sample with the three-tap prediction (reading the sample
// after the line above, which is this line's first); that sample is then decoded again
// with the two-tap prediction by the tails.
struct WaveSteps {
    std::uint32_t gStart, gEnd;
    bool inner;          // any steps at all
    std::uint32_t head;  // first-line samples before the steps
    std::uint32_t tail;  // first-line sample after the steps
};

constexpr WaveSteps StepsOf(std::uint32_t L) {
    const std::uint32_t gStart = 1, gEnd = L >= 8 ? (L - 8) / 8 + 1 : 0;
    const bool inner = gEnd > gStart;
    return WaveSteps{gStart, gEnd, inner, inner ? 8 * gStart : L, inner ? 8 * gEnd : L};
}

// The samples of the K lines (KL to a plane, line i lagging 2 (i mod KL) behind the
// first) before the steps of a wave of lines of L samples, whose steps it returns; and
// (WaveTails) from the steps' end to the line's end.
template <std::uint32_t B, std::uint32_t Shift, bool Wide, int K, int KL>
WaveSteps WaveHeads(const WaveLine* lines, std::uint32_t L, const std::uint8_t* T) {
    const WaveSteps s = StepsOf(L);
    for (int i = 0; i < K; ++i) {
        const std::uint32_t lag = 2 * std::uint32_t(i % KL);
        Span<B, Shift, Wide>(lines[i], 0, s.head > lag ? s.head - lag : 0, L, T);
    }
    return s;
}

// Where each line's chain starts: its row, and its two samples before the steps (the
// wave's first line at head, line i lagging 2 (i mod KL) behind).
template <int K, int KL, typename Sample>
inline void ChainStarts(const WaveLine* lines, std::uint32_t head, std::uint8_t** row,
                        Sample* l1, Sample* l2) {
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) {
        const std::uint32_t p = head - 2 * std::uint32_t(i % KL);
        row[i] = lines[i].row;
        l1[i] = row[i][p - 1];
        l2[i] = row[i][p - 2];
    }
}

template <std::uint32_t B, std::uint32_t Shift, bool Wide, int K, int KL>
void WaveTails(const WaveLine* lines, const WaveSteps& s, std::uint32_t L, const std::uint8_t* T) {
    for (int i = 0; i < K; ++i) {
        const std::uint32_t lag = 2 * std::uint32_t(i % KL);
        const std::uint32_t from = s.head > lag ? s.head - lag : 0;
        std::uint32_t start = s.inner ? s.tail - lag : from;
        if (s.inner && start > L - 1) start = L - 1;
        Span<B, Shift, Wide>(lines[i], start, L, L, T);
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
