// SPDX-License-Identifier: MIT
#include "codecs/trq4/pair_coder.h"

#include <array>
#include <cstring>

#include "codecs/trq4/frame_format.h"

namespace tv {

namespace {

// The whole coding of one sample as one lookup: entry [P * 256 + s] is the entry of
// input s at prediction P: its code in bits 0-3 and its reconstruction v in bits 7-14
// (v << 7), for every P and s in 0..255.
//
// Keeping v << 7 makes the next table index cheap: with the neighbours' sum
// (above-right + above) << 6 at hand, (entry + that) & 0xFF00 is ((2v + above-right +
// above) >> 2) << 8, the middle prediction already in place, and the code bits fall
// away under the mask. The prediction chain is then one addition, one mask, one OR
// with the input sample and the lookup.
template <typename E, std::size_t N>
constexpr std::array<std::uint16_t, 65536> SampleTable(const std::array<E, N>& thresholds,
                                                       const std::array<E, N>& levels,
                                                       const std::array<std::uint8_t, 256>& bases,
                                                       int hi) {
    std::array<std::uint16_t, 65536> table{};
    for (int P = 0; P < 256; ++P) {
        for (int s = 0; s < 256; ++s) {
            const int r = s - P;
            std::size_t k = 0;
            while (r > thresholds[k]) ++k;
            const int code = int(k) - bases[std::size_t(P)];
            int v = P + levels[k];
            v = v < 16 ? 16 : (v > hi ? hi : v);
            table[std::size_t(P * 256 + s)] = std::uint16_t((v << 7) | (code < 0 ? 0 : code));
        }
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kNoBases{};

constexpr auto kSample30 = SampleTable(LumaThresholds30, LumaLevels30, LumaWindowBase30, 235);
constexpr auto kSample14 = SampleTable(LumaThresholds14, LumaLevels14, LumaWindowBase14, 235);
constexpr auto kChromaSample = SampleTable(ChromaThresholds8, ChromaLevels8, kNoBases, 240);

// The entries agree with the line coders' rules (constant 128 at prediction 128).
static_assert(kSample30[128 * 256 + 128] == ((124 << 7) | 7));
static_assert(kSample14[128 * 256 + 128] == ((121 << 7) | 3));
static_assert(kChromaSample[128 * 256 + 128] == ((125 << 7) | 3));

// Table indices for each predictor, from entries: e is the entry just coded (left),
// up and ar the entries above and above-right, s the input sample.
inline std::uint32_t AtLeft(std::uint32_t e, std::uint32_t s) { return ((e << 1) & 0xFF00) | s; }
inline std::uint32_t AtAbove(std::uint32_t up, std::uint32_t s) { return ((up << 1) & 0xFF00) | s; }
// ar and up are whole entries: their code bits (and the left entry's) add up to less
// than 64 below bit 6, so they never reach the mask and need no clearing first.
inline std::uint32_t AtMiddle(std::uint32_t e, std::uint32_t ar, std::uint32_t up, std::uint32_t s) {
    return ((e + ((ar + up) >> 1)) & 0xFF00) | s;
}
inline std::uint32_t AtEnd(std::uint32_t e, std::uint32_t up, std::uint32_t s) {
    return ((e + up) & 0xFF00) | s;
}

// Sample x of a line that predicts from a finished line up, by the general rule (the
// edges of a line); the line's own slots hold its input sample (for chroma, the mean
// of the block's 8 values) until it is replaced by the sample's entry.
inline void EdgeStep(const std::uint16_t* T, const std::uint16_t* up, std::uint16_t* line,
                     std::uint32_t x, std::uint32_t n) {
    const std::uint32_t s = line[x];
    std::uint32_t index;
    if (x == 0) {
        index = AtAbove(up[0], s);
    } else if (x + 1 == n) {
        index = AtEnd(line[x - 1], up[x], s);
    } else {
        index = AtMiddle(line[x - 1], up[x + 1], up[x], s);
    }
    line[x] = T[index];
}

// The same for a line that predicts from the line coded before the batch, which its
// slots may already have been given over to: its neighbour terms (sums) and its first
// and last entries were taken beforehand. first: line 0 of the frame, which predicts
// from the left only.
template <bool First>
inline void FirstLineStep(const std::uint16_t* T, const std::uint16_t* sums, std::uint32_t upFirst,
                          std::uint32_t upLast, std::uint16_t* line, std::uint32_t x,
                          std::uint32_t n) {
    const std::uint32_t s = line[x];
    std::uint32_t index;
    if (First) {
        index = x == 0 ? (0x8000u | s) : AtLeft(line[x - 1], s);
    } else if (x == 0) {
        index = AtAbove(upFirst, s);
    } else if (x + 1 == n) {
        index = AtEnd(line[x - 1], upLast, s);
    } else {
        index = ((line[x - 1] + sums[x]) & 0xFF00) | s;
    }
    line[x] = T[index];
}

// Luma lines 2k and 2k+1 with chroma row k of Cr and Cb, as four independent
// prediction chains that overlap in the processor. The even line's and the chroma
// rows' neighbour terms were summed beforehand; the odd line runs two samples behind
// the even one, which is all it needs of it (samples j and j+1), and takes them from
// registers. One Cr and one Cb sample go with every four luma columns.
template <bool First>
void CodePairAs(const std::uint16_t* T, const std::uint16_t* C, const PairRows& p,
                const PairAbove& above) {
    std::uint16_t* const E = p.evenEntries;
    std::uint16_t* const O = p.oddEntries;
    const std::uint32_t W = p.width;
    const std::uint32_t n = W / 4;
    std::uint16_t* const R = p.crEntries;
    std::uint16_t* const B = p.cbEntries;
    const std::uint16_t* const S = above.luma;
    const std::uint16_t* const SR = above.cr;
    const std::uint16_t* const SB = above.cb;

    for (std::uint32_t x = 0; x < 3; ++x) {
        FirstLineStep<First>(T, S, above.lumaFirst, above.lumaLast, E, x, W);
    }
    EdgeStep(T, E, O, 0, W);
    FirstLineStep<First>(C, SR, above.crFirst, above.crLast, R, 0, n);
    FirstLineStep<First>(C, SB, above.cbFirst, above.cbLast, B, 0, n);
    std::uint32_t e = E[2], eA = E[2], eB = E[1], o = O[0];
    std::uint32_t r = R[0], b = B[0];
    auto luma = [&](std::uint32_t x) {
        const std::uint32_t j = x - 2;
        o = T[((o + ((eA + eB) >> 1)) & 0xFF00) | O[j]];
        O[j] = std::uint16_t(o);
        const std::uint32_t s = E[x];
        e = T[First ? AtLeft(e, s) : (((e + S[x]) & 0xFF00) | s)];
        E[x] = std::uint16_t(e);
        eB = eA;
        eA = e;
    };
    std::uint32_t x = 3;
    for (std::uint32_t j = 1; j + 1 < n; ++j) {
        const std::uint32_t sr = R[j], sb = B[j];
        r = C[First ? AtLeft(r, sr) : (((r + SR[j]) & 0xFF00) | sr)];
        b = C[First ? AtLeft(b, sb) : (((b + SB[j]) & 0xFF00) | sb)];
        R[j] = std::uint16_t(r);
        B[j] = std::uint16_t(b);
        luma(x);
        luma(x + 1);
        luma(x + 2);
        luma(x + 3);
        x += 4;
    }
    for (; x + 1 < W; ++x) luma(x);
    FirstLineStep<First>(T, S, above.lumaFirst, above.lumaLast, E, W - 1, W);
    for (std::uint32_t j = W - 3; j < W; ++j) EdgeStep(T, E, O, j, W);
    if (n >= 2) {
        FirstLineStep<First>(C, SR, above.crFirst, above.crLast, R, n - 1, n);
        FirstLineStep<First>(C, SB, above.cbFirst, above.cbLast, B, n - 1, n);
    }
}

// The table offset by a line's input sample, as an address of its own: left to itself
// the compiler folds the offset back into the index, where it lengthens the chain of
// predictions by an operation.
inline const std::uint16_t* Row(const std::uint16_t* T, std::uint32_t s) {
    const std::uint16_t* p = T + s;
#if defined(__GNUC__)
    __asm__("" : "+r"(p));
#endif
    return p;
}

// Two line pairs at once: lines 2k .. 2k+3 as four luma chains, each line two samples
// behind the one it predicts from, and then rows k and k+1 of Cr and Cb as four chroma
// chains the same way. Each line reads its input from, and writes its entries to, one
// array, so the loops hold one address per line.
template <bool First>
void CodeTwoPairsAs(const std::uint16_t* T, const std::uint16_t* C, const PairRows& a,
                    const PairRows& b, const PairAbove& above) {
    const std::uint32_t W = a.width;
    const std::uint32_t n = W / 4;
    std::uint16_t *const E0 = a.evenEntries, *const O0 = a.oddEntries;
    std::uint16_t *const E1 = b.evenEntries, *const O1 = b.oddEntries;
    const std::uint16_t* const S = above.luma;

    // The edges: columns where some line is at its first or last sample.
    auto edges = [&](std::uint32_t t) {
        if (t < W) FirstLineStep<First>(T, S, above.lumaFirst, above.lumaLast, E0, t, W);
        if (t >= 2 && t - 2 < W) EdgeStep(T, E0, O0, t - 2, W);
        if (t >= 4 && t - 4 < W) EdgeStep(T, O0, E1, t - 4, W);
        if (t >= 6 && t - 6 < W) EdgeStep(T, E1, O1, t - 6, W);
    };
    std::uint32_t t = 0;
    for (; t < 7; ++t) edges(t);
    if (t + 1 < W) {
        std::uint32_t e0 = E0[t - 1], e1 = O0[t - 3], e2 = E1[t - 5], e3 = O1[t - 7];
        for (; t + 1 < W; ++t) {
            e0 = Row(T, E0[t])[First ? (e0 << 1) & 0xFF00 : (e0 + S[t]) & 0xFF00];
            E0[t] = std::uint16_t(e0);
            const std::uint32_t j = t - 2, k = t - 4, m = t - 6;
            e1 = Row(T, O0[j])[(e1 + ((E0[j + 1] + E0[j]) >> 1)) & 0xFF00];
            O0[j] = std::uint16_t(e1);
            e2 = Row(T, E1[k])[(e2 + ((O0[k + 1] + O0[k]) >> 1)) & 0xFF00];
            E1[k] = std::uint16_t(e2);
            e3 = Row(T, O1[m])[(e3 + ((E1[m + 1] + E1[m]) >> 1)) & 0xFF00];
            O1[m] = std::uint16_t(e3);
        }
    }
    for (; t < W + 6; ++t) edges(t);

    // Chroma rows k (in a) and k+1 (in b).
    std::uint16_t *const R0 = a.crEntries, *const B0 = a.cbEntries;
    std::uint16_t *const R1 = b.crEntries, *const B1 = b.cbEntries;
    const std::uint16_t* const SR = above.cr;
    const std::uint16_t* const SB = above.cb;
    auto chromaEdges = [&](std::uint32_t u) {
        if (u < n) {
            FirstLineStep<First>(C, SR, above.crFirst, above.crLast, R0, u, n);
            FirstLineStep<First>(C, SB, above.cbFirst, above.cbLast, B0, u, n);
        }
        if (u >= 2 && u - 2 < n) {
            EdgeStep(C, R0, R1, u - 2, n);
            EdgeStep(C, B0, B1, u - 2, n);
        }
    };
    std::uint32_t u = 0;
    for (; u < 3; ++u) chromaEdges(u);
    if (u + 1 < n) {
        std::uint32_t r0 = R0[u - 1], b0 = B0[u - 1], r1 = R1[u - 3], b1 = B1[u - 3];
        for (; u + 1 < n; ++u) {
            const std::uint32_t sr = R0[u], sb = B0[u];
            r0 = C[First ? AtLeft(r0, sr) : (((r0 + SR[u]) & 0xFF00) | sr)];
            b0 = C[First ? AtLeft(b0, sb) : (((b0 + SB[u]) & 0xFF00) | sb)];
            R0[u] = std::uint16_t(r0);
            B0[u] = std::uint16_t(b0);
            const std::uint32_t j = u - 2;
            r1 = C[AtMiddle(r1, R0[j + 1], R0[j], R1[j])];
            b1 = C[AtMiddle(b1, B0[j + 1], B0[j], B1[j])];
            R1[j] = std::uint16_t(r1);
            B1[j] = std::uint16_t(b1);
        }
    }
    for (; u < n + 2; ++u) chromaEdges(u);
}

}  // namespace

// The neighbour terms of the middle predictor from a finished line. Independent per
// sample: the SSE2 table does 8 at a time.
void NeighbourSumsScalar(const std::uint16_t* up, std::uint32_t n, std::uint16_t* sums) {
    for (std::uint32_t x = 0; x + 1 < n; ++x) sums[x] = std::uint16_t((up[x + 1] + up[x]) >> 1);
}

void PrepareAbove(const PairRows& previous, PairAbove& above, const Trq4EncodeKernels& k) {
    const std::uint32_t W = previous.width;
    const std::uint32_t n = W / 4;
    k.neighbourSums(previous.oddEntries, W, above.luma);
    k.neighbourSums(previous.crEntries, n, above.cr);
    k.neighbourSums(previous.cbEntries, n, above.cb);
    above.lumaFirst = previous.oddEntries[0];
    above.lumaLast = previous.oddEntries[W - 1];
    above.crFirst = previous.crEntries[0];
    above.crLast = previous.crEntries[n - 1];
    above.cbFirst = previous.cbEntries[0];
    above.cbLast = previous.cbEntries[n - 1];
}

void CodePair(const PairRows& p, const PairAbove& above, bool firstPair, bool highQuality) {
    const std::uint16_t* const T = highQuality ? kSample30.data() : kSample14.data();
    const std::uint16_t* const C = kChromaSample.data();
    if (firstPair) {
        CodePairAs<true>(T, C, p, above);
    } else {
        CodePairAs<false>(T, C, p, above);
    }
}

void CodeTwoPairs(const PairRows& a, const PairRows& b, const PairAbove& above, bool firstPair,
                  bool highQuality) {
    const std::uint16_t* const T = highQuality ? kSample30.data() : kSample14.data();
    const std::uint16_t* const C = kChromaSample.data();
    if (firstPair) {
        CodeTwoPairsAs<true>(T, C, a, b, above);
    } else {
        CodeTwoPairsAs<false>(T, C, a, b, above);
    }
}

}  // namespace tv
