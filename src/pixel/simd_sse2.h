// SPDX-License-Identifier: MIT
// Building blocks of the SSE2-level kernels (included by the files compiled for SSE2 or
// a later instruction set). Everything here has internal linkage, so that each file
// keeps the instructions of its own level.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "pixel/row_walker.h"
#include "pixel/tables.h"

namespace tv::pixel::sse2 {
namespace {

inline __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void Store16(void* p, __m128i x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }

// 4 x LumaQuarter of 16 luma samples (LumaQuarterFormula with its low bits cleared).
// Luma above 235 already gives the top entry, so clamping y - 16 to 219 replaces the
// clamp to 63; the high-half product is then below 256.
inline __m128i Luma4(__m128i y) {
    const __m128i yp =
        _mm_min_epu8(_mm_subs_epu8(y, _mm_set1_epi8(16)), _mm_set1_epi8(std::int8_t(219)));
    const __m128i c = _mm_set1_epi8(107);
    const __m128i a = _mm_set1_epi16(298);
    const __m128i m = _mm_packus_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(c, yp), a),
                                       _mm_mulhi_epu16(_mm_unpackhi_epi8(c, yp), a));
    return _mm_and_si128(m, _mm_set1_epi8(std::int8_t(0xFC)));
}

// One quarter table by its formula on 8 words d x 256 + f.c (d = clamped chroma - 128).
inline __m128i Term(__m128i w, ChromaFormula f) {
    __m128i t = _mm_mulhi_epi16(w, _mm_set1_epi16(std::int16_t(f.a)));
    if (f.k != 0) t = _mm_add_epi16(t, _mm_set1_epi16(std::int16_t(f.k)));
    return _mm_srai_epi16(t, f.s);
}

// A channel term t (words, 16 samples in two halves) as bytes 4 max(t, 0) and 4 max(-t, 0),
// each duplicated for the two pixels of its chroma sample.
struct SplitTerm {
    __m128i posLo, posHi, negLo, negHi;
};
inline SplitTerm Split(__m128i tLo, __m128i tHi) {
    const __m128i zero = _mm_setzero_si128();
    tLo = _mm_slli_epi16(tLo, 2);
    tHi = _mm_slli_epi16(tHi, 2);
    const __m128i pos = _mm_packus_epi16(tLo, tHi);
    const __m128i neg = _mm_packus_epi16(_mm_sub_epi16(zero, tLo), _mm_sub_epi16(zero, tHi));
    return SplitTerm{_mm_unpacklo_epi8(pos, pos), _mm_unpackhi_epi8(pos, pos),
                     _mm_unpacklo_epi8(neg, neg), _mm_unpackhi_epi8(neg, neg)};
}

struct QuarterTerms {
    __m128i bposLo, bposHi, bnegLo, bnegHi;
    __m128i gposLo, gposHi, gnegLo, gnegHi;
    __m128i rposLo, rposHi, rnegLo, rnegHi;
};

// The blue, green and red terms of 16 chroma samples as words (samples 0-7 in Lo, 8-15
// in Hi), before they are split into bytes.
struct TermWords {
    __m128i bLo, bHi, gLo, gHi, rLo, rHi;
};
inline TermWords ChromaTermWords(__m128i u, __m128i v) {
    const __m128i flip = _mm_set1_epi8(-128);
    const __m128i lo = _mm_set1_epi8(16), hi = _mm_set1_epi8(std::int8_t(240));
    const __m128i cu = _mm_xor_si128(_mm_min_epu8(_mm_max_epu8(u, lo), hi), flip);
    const __m128i cv = _mm_xor_si128(_mm_min_epu8(_mm_max_epu8(v, lo), hi), flip);
    const __m128i uc = _mm_set1_epi8(std::int8_t(kBlueCbFormula.c));
    const __m128i vc = _mm_set1_epi8(std::int8_t(kRedCrFormula.c));
    const __m128i uLo = _mm_unpacklo_epi8(uc, cu), uHi = _mm_unpackhi_epi8(uc, cu);
    const __m128i vLo = _mm_unpacklo_epi8(vc, cv), vHi = _mm_unpackhi_epi8(vc, cv);
    return TermWords{Term(uLo, kBlueCbFormula),
                     Term(uHi, kBlueCbFormula),
                     _mm_add_epi16(Term(uLo, kGreenCbFormula), Term(vLo, kGreenCrFormula)),
                     _mm_add_epi16(Term(uHi, kGreenCbFormula), Term(vHi, kGreenCrFormula)),
                     Term(vLo, kRedCrFormula),
                     Term(vHi, kRedCrFormula)};
}

// The chroma terms of 16 chroma samples (32 pixels).
inline QuarterTerms QuarterChromaTerms(__m128i u, __m128i v) {
    const TermWords t = ChromaTermWords(u, v);
    const SplitTerm b = Split(t.bLo, t.bHi);
    const SplitTerm g = Split(t.gLo, t.gHi);
    const SplitTerm r = Split(t.rLo, t.rHi);
    return QuarterTerms{b.posLo, b.posHi, b.negLo, b.negHi, g.posLo, g.posHi,
                        g.negLo, g.negHi, r.posLo, r.posHi, r.negLo, r.negHi};
}

// min(255, max(0, 4 yq + 4 t)) with one of pos, neg zero: the channel of QuarterChannel.
inline __m128i Channel(__m128i luma4, __m128i pos, __m128i neg) {
    return _mm_subs_epu8(_mm_adds_epu8(luma4, pos), neg);
}

// The 24- and 32-bit converters of the SSE2 and SSSE3 levels: chunks of 32 pixels of a
// row pair, whose 16 chroma samples give the terms of both rows; store(d, b0, g0, r0, b1,
// g1, r1) writes one row's 32 pixels from its B, G, R bytes (pixels 0-15, then 16-31).
template <class Store, class Tail>
void QuarterConvert(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                    int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                    std::intptr_t dstStride, int bpp, Store store, Tail tail) {
    auto rows = [bpp, &store](const RowPair& p, int chunks) {
        for (int c = 0; c < chunks; ++c) {
            const QuarterTerms t = QuarterChromaTerms(Load16(p.u + 16 * c), Load16(p.v + 16 * c));
            for (int row = 0; row < 2; ++row) {
                const std::uint8_t* yr = (row == 0 ? p.y0 : p.y1) + 32 * c;
                const __m128i la = Luma4(Load16(yr));
                const __m128i lb = Luma4(Load16(yr + 16));
                store((row == 0 ? p.d0 : p.d1) + 32 * c * bpp, Channel(la, t.bposLo, t.bnegLo),
                      Channel(la, t.gposLo, t.gnegLo), Channel(la, t.rposLo, t.rnegLo),
                      Channel(lb, t.bposHi, t.bnegHi), Channel(lb, t.gposHi, t.gnegHi),
                      Channel(lb, t.rposHi, t.rnegHi));
            }
        }
    };
    WalkRowPairs<32>(y, u, v, w, h, yStride, cStride, dst, dstStride, rows, tail);
}

// 16 pixels as B G R 0.
inline void StoreBgr0(std::uint8_t* d, __m128i b, __m128i g, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i rzLo = _mm_unpacklo_epi8(r, zero), rzHi = _mm_unpackhi_epi8(r, zero);
    Store16(d, _mm_unpacklo_epi16(bgLo, rzLo));
    Store16(d + 16, _mm_unpackhi_epi16(bgLo, rzLo));
    Store16(d + 32, _mm_unpacklo_epi16(bgHi, rzHi));
    Store16(d + 48, _mm_unpackhi_epi16(bgHi, rzHi));
}

// Widens source samples s[0..15] (reading s[-1] and s[16]) into d[0..31]. With the
// inputs complemented, floor((a + 3b) / 4) = ~avg(avg(~a, ~b), ~b), avg rounding up.
inline void WidenStep16(const std::uint8_t* s, std::uint8_t* d) {
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i p = _mm_xor_si128(Load16(s - 1), ones);
    const __m128i c = _mm_xor_si128(Load16(s), ones);
    const __m128i n = _mm_xor_si128(Load16(s + 1), ones);
    const __m128i even = _mm_avg_epu8(_mm_avg_epu8(p, c), c);
    const __m128i odd = _mm_avg_epu8(_mm_avg_epu8(n, c), c);
    Store16(d, _mm_xor_si128(_mm_unpacklo_epi8(even, odd), ones));
    Store16(d + 16, _mm_xor_si128(_mm_unpackhi_epi8(even, odd), ones));
}

// Samples i .. n - 2 of a row of n in steps of 16, the last step overlapping the one
// before where the row is long enough (it writes the same bytes again); returns the first
// sample left for the scalar row, n - 1 at best.
inline std::uint32_t WidenTail16(const std::uint8_t* s, std::uint8_t* d, std::uint32_t n,
                                 std::uint32_t i) {
    for (; i + 17 <= n; i += 16) WidenStep16(s + i, d + 2 * i);
    if (i + 1 < n && n >= 18) {
        WidenStep16(s + n - 17, d + 2 * (n - 17));
        i = n - 1;
    }
    return i;
}

}  // namespace
}  // namespace tv::pixel::sse2
