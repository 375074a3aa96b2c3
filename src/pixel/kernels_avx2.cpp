// SPDX-License-Identifier: MIT
// AVX2 kernels of the pixel pipeline: 32 pixels of two rows per step. The arithmetic is
// that of the SSE2 kernels on 256-bit registers (in-lane unpacks, then lane permutes to
// restore pixel order); a row's remainder goes through the scalar model.
#include <immintrin.h>

#include "pixel/kernels.h"
#include "pixel/kernels_simd_impl.h"
#include "pixel/simd_sse2.h"
#include "pixel/tables.h"
#include "platform/simd_vec.h"

namespace tv::pixel {
namespace {

inline __m256i Load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store32(void* p, __m256i x) { _mm256_storeu_si256(static_cast<__m256i*>(p), x); }

// 4 x LumaQuarter of 32 luma samples (as sse2::Luma4).
inline __m256i Luma4(__m256i y) {
    const __m256i yp = _mm256_min_epu8(_mm256_subs_epu8(y, _mm256_set1_epi8(16)),
                                       _mm256_set1_epi8(std::int8_t(219)));
    const __m256i c = _mm256_set1_epi8(107);
    const __m256i a = _mm256_set1_epi16(298);
    const __m256i m = _mm256_packus_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(c, yp), a),
                                          _mm256_mulhi_epu16(_mm256_unpackhi_epi8(c, yp), a));
    return _mm256_and_si256(m, _mm256_set1_epi8(std::int8_t(0xFC)));
}

inline __m256i Term(__m256i w, ChromaFormula f) {
    __m256i t = _mm256_mulhi_epi16(w, _mm256_set1_epi16(std::int16_t(f.a)));
    if (f.k != 0) t = _mm256_add_epi16(t, _mm256_set1_epi16(std::int16_t(f.k)));
    return _mm256_srai_epi16(t, f.s);
}

// The chroma terms of a run of chroma samples, one byte per sample in sample order:
// 4 max(t, 0) and 4 max(-t, 0) of the blue, green and red terms.
struct ChromaBytes {
    __m256i bpos, bneg, gpos, gneg, rpos, rneg;
};

inline void Split(__m256i tLo, __m256i tHi, __m256i& pos, __m256i& neg) {
    const __m256i zero = _mm256_setzero_si256();
    tLo = _mm256_slli_epi16(tLo, 2);
    tHi = _mm256_slli_epi16(tHi, 2);
    pos = _mm256_packus_epi16(tLo, tHi);
    neg = _mm256_packus_epi16(_mm256_sub_epi16(zero, tLo), _mm256_sub_epi16(zero, tHi));
}

// 32 chroma samples. The in-lane unpacks and packs keep the samples where they are.
inline ChromaBytes ChromaTerms(__m256i u, __m256i v) {
    const __m256i flip = _mm256_set1_epi8(-128);
    const __m256i lo = _mm256_set1_epi8(16), hi = _mm256_set1_epi8(std::int8_t(240));
    const __m256i cu = _mm256_xor_si256(_mm256_min_epu8(_mm256_max_epu8(u, lo), hi), flip);
    const __m256i cv = _mm256_xor_si256(_mm256_min_epu8(_mm256_max_epu8(v, lo), hi), flip);
    const __m256i uc = _mm256_set1_epi8(std::int8_t(kBlueCbFormula.c));
    const __m256i vc = _mm256_set1_epi8(std::int8_t(kRedCrFormula.c));
    const __m256i uLo = _mm256_unpacklo_epi8(uc, cu), uHi = _mm256_unpackhi_epi8(uc, cu);
    const __m256i vLo = _mm256_unpacklo_epi8(vc, cv), vHi = _mm256_unpackhi_epi8(vc, cv);
    ChromaBytes t;
    Split(Term(uLo, kBlueCbFormula), Term(uHi, kBlueCbFormula), t.bpos, t.bneg);
    Split(_mm256_add_epi16(Term(uLo, kGreenCbFormula), Term(vLo, kGreenCrFormula)),
          _mm256_add_epi16(Term(uHi, kGreenCbFormula), Term(vHi, kGreenCrFormula)), t.gpos, t.gneg);
    Split(Term(vLo, kRedCrFormula), Term(vHi, kRedCrFormula), t.rpos, t.rneg);
    return t;
}

inline __m256i Channel(__m256i luma4, __m256i pos, __m256i neg) {
    return _mm256_subs_epu8(_mm256_adds_epu8(luma4, pos), neg);
}

// ---- 24 and 32 bits --------------------------------------------------------------
//
// A pixel chunk of 32 takes half of the 32 chroma samples of a 64-pixel run, each
// duplicated for its two pixels by an in-lane unpack of the term bytes with themselves:
// the samples are placed in their registers, before their terms are computed, so that
// those unpacks give the chunk's pixels in the order its stores take. The 24-bit path
// keeps pixel order (lane 0 pixels 0-15, lane 1 16-31) and puts its lanes in order at the
// store. The 32-bit path takes the luma in the order of 4-pixel groups 0 2 4 6 | 1 3 5 7,
// in which two levels of in-lane unpacks give B G R 0 pixels already in memory order.

struct Shuffles {
    __m256i bg[3];   // 24 bits: output register from the B G pairs of its window
    __m256i red[3];  // 24 bits: output register from the R plane
    __m256i pairs;   // 32 bits: the sample pairs of each lane, even pairs first
    __m256i groups;  // 32 bits: dword order of the luma
};

Shuffles MakeShuffles() {
    Shuffles s;
    std::int8_t bg[32], red[32];
    // Output register reg of a lane holds bytes 16 reg .. 16 reg + 15 of its 16 pixels;
    // its B G pairs come from a window of pairs starting at pixel 0, 5 or 8.
    const int windowStart[3] = {0, 5, 8};
    for (int reg = 0; reg < 3; ++reg) {
        for (int i = 0; i < 32; ++i) {
            const int k = 16 * reg + (i & 15);
            const int p = k / 3, ch = k % 3;
            bg[i] = std::int8_t(ch < 2 ? 2 * (p - windowStart[reg]) + ch : -128);
            red[i] = std::int8_t(ch == 2 ? p : -128);
        }
        s.bg[reg] = Load32(bg);
        s.red[reg] = Load32(red);
    }
    for (int i = 0; i < 32; ++i) {
        // Byte j of a lane: pair j / 2 of 0 2 4 6 1 3 5 7, sample j mod 2 of the pair.
        const int j = i % 16, pair = j < 8 ? j / 2 * 2 : (j - 8) / 2 * 2 + 1;
        bg[i] = std::int8_t(2 * pair + j % 2);
    }
    s.pairs = Load32(bg);
    s.groups = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    return s;
}

// 32 chroma samples (16 in the low lane, the high lane zero) placed for the chunks of
// Bpp bytes a pixel: 24 bits samples 0-7 16-23 | 8-15 24-31 (the duplicates of lane L's
// first or last 8 are pixels 16 L .. 16 L + 15 of the first or second chunk); 32 bits
// the pairs 0 2 4 6 8 10 12 14 | 1 3 5 7 9 11 13 15 (lane L's first or last 8 are the
// samples of the 4-pixel groups L, L + 2, L + 4 and L + 6 of a chunk).
template <int Bpp>
inline __m256i PlaceChroma(__m256i c, const Shuffles& s) {
    if constexpr (Bpp == 4) c = _mm256_shuffle_epi8(c, s.pairs);
    return _mm256_permute4x64_epi64(c, 0xD8);
}

template <int Half>
inline __m256i DupInLane(__m256i x) {
    return Half == 0 ? _mm256_unpacklo_epi8(x, x) : _mm256_unpackhi_epi8(x, x);
}

inline void StoreBgr0(std::uint8_t* d, __m256i b, __m256i g, __m256i r) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    const __m256i rzLo = _mm256_unpacklo_epi8(r, zero), rzHi = _mm256_unpackhi_epi8(r, zero);
    Store32(d, _mm256_unpacklo_epi16(bgLo, rzLo));
    Store32(d + 32, _mm256_unpackhi_epi16(bgLo, rzLo));
    Store32(d + 64, _mm256_unpacklo_epi16(bgHi, rzHi));
    Store32(d + 96, _mm256_unpackhi_epi16(bgHi, rzHi));
}

// Each lane turns its 16 pixels into 48 bytes: B G pairs (pixels 0-7 and 8-15, and the
// window of pixels 5-12 between them) and R shuffled into place; the lanes are then put
// in memory order.
inline void StoreBgr(std::uint8_t* d, __m256i b, __m256i g, __m256i r, const Shuffles& k) {
    const __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    const __m256i window = _mm256_alignr_epi8(bgHi, bgLo, 10);
    const __m256i o0 =
        _mm256_or_si256(_mm256_shuffle_epi8(bgLo, k.bg[0]), _mm256_shuffle_epi8(r, k.red[0]));
    const __m256i o1 =
        _mm256_or_si256(_mm256_shuffle_epi8(window, k.bg[1]), _mm256_shuffle_epi8(r, k.red[1]));
    const __m256i o2 =
        _mm256_or_si256(_mm256_shuffle_epi8(bgHi, k.bg[2]), _mm256_shuffle_epi8(r, k.red[2]));
    Store32(d, _mm256_permute2x128_si256(o0, o1, 0x20));
    Store32(d + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
    Store32(d + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
}

// 32 pixels of two rows from the chroma bytes of the chunk Half of a placed run.
template <int Bpp, int Half>
inline void Pixels32(const ChromaBytes& t, const std::uint8_t* y0, const std::uint8_t* y1,
                     std::uint8_t* d0, std::uint8_t* d1, const Shuffles& s) {
    const __m256i bp = DupInLane<Half>(t.bpos), bn = DupInLane<Half>(t.bneg);
    const __m256i gp = DupInLane<Half>(t.gpos), gn = DupInLane<Half>(t.gneg);
    const __m256i rp = DupInLane<Half>(t.rpos), rn = DupInLane<Half>(t.rneg);
    for (int row = 0; row < 2; ++row) {
        __m256i y = Load32(row == 0 ? y0 : y1);
        if constexpr (Bpp == 4) y = _mm256_permutevar8x32_epi32(y, s.groups);
        const __m256i l = Luma4(y);
        const __m256i b = Channel(l, bp, bn), g = Channel(l, gp, gn), r = Channel(l, rp, rn);
        if constexpr (Bpp == 4) {
            StoreBgr0(row == 0 ? d0 : d1, b, g, r);
        } else {
            StoreBgr(row == 0 ? d0 : d1, b, g, r, s);
        }
    }
}

template <int Bpp>
void QuarterConvert(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                    int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                    std::intptr_t dstStride) {
    static const Shuffles shuffles = MakeShuffles();  // built once: frames come in bands
    // Chunks of 32 pixels, taken two at a time (64 pixels, 32 chroma samples), then at
    // most one alone.
    auto rows = [](const RowPair& p, int chunks) {
        // A local copy, which the stores through the row pointers cannot alias.
        const Shuffles s = shuffles;
        const int wide = chunks / 2;
        for (int c = 0; c < wide; ++c) {
            const ChromaBytes t = ChromaTerms(PlaceChroma<Bpp>(Load32(p.u + 32 * c), s),
                                              PlaceChroma<Bpp>(Load32(p.v + 32 * c), s));
            const int x = 64 * c;
            Pixels32<Bpp, 0>(t, p.y0 + x, p.y1 + x, p.d0 + x * Bpp, p.d1 + x * Bpp, s);
            Pixels32<Bpp, 1>(t, p.y0 + x + 32, p.y1 + x + 32, p.d0 + (x + 32) * Bpp,
                             p.d1 + (x + 32) * Bpp, s);
        }
        if (chunks % 2 != 0) {
            const int x = 64 * wide;
            const ChromaBytes t =
                ChromaTerms(PlaceChroma<Bpp>(_mm256_zextsi128_si256(sse2::Load16(p.u + x / 2)), s),
                            PlaceChroma<Bpp>(_mm256_zextsi128_si256(sse2::Load16(p.v + x / 2)), s));
            Pixels32<Bpp, 0>(t, p.y0 + x, p.y1 + x, p.d0 + x * Bpp, p.d1 + x * Bpp, s);
        }
    };
    if constexpr (Bpp == 4) {
        WalkRowPairs<32>(y, u, v, w, h, yStride, cStride, dst, dstStride, rows,
                         ModelTail<Rgb32ModelRows>{});
    } else {
        WalkRowPairs<32>(y, u, v, w, h, yStride, cStride, dst, dstStride, rows,
                         ModelTail<Rgb24ModelRows>{});
    }
}

// ---- widen --------------------------------------------------------------------

// Samples i .. i + 31 of a row (reading i - 1 .. i + 32) to destination bytes 2i .. 2i + 63.
inline void WidenStep32(const std::uint8_t* s, std::uint8_t* d) {
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i p = _mm256_xor_si256(Load32(s - 1), ones);
    const __m256i c = _mm256_xor_si256(Load32(s), ones);
    const __m256i nx = _mm256_xor_si256(Load32(s + 1), ones);
    const __m256i even = _mm256_avg_epu8(_mm256_avg_epu8(p, c), c);
    const __m256i odd = _mm256_avg_epu8(_mm256_avg_epu8(nx, c), c);
    const __m256i lo = _mm256_xor_si256(_mm256_unpacklo_epi8(even, odd), ones);
    const __m256i hi = _mm256_xor_si256(_mm256_unpackhi_epi8(even, odd), ones);
    Store32(d, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store32(d + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

void Widen(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n, std::uint32_t rows) {
    for (std::uint32_t k = 0; k < rows; ++k) {
        const std::uint8_t* s = src + std::size_t(k) * n;
        std::uint8_t* d = dst + std::size_t(rows - 1 - k) * 2 * n;
        d[0] = s[0];
        d[1] = std::uint8_t((3 * s[0] + s[n > 1 ? 1 : 0]) >> 2);
        std::uint32_t i = 1;
        for (; i + 33 <= n; i += 32) WidenStep32(s + i, d + 2 * i);
        // The rest but the last sample in one step that overlaps the one before (it
        // writes the same bytes again): only the last sample takes the edge rule.
        if (i + 1 < n && n >= 34) {
            WidenStep32(s + n - 33, d + 2 * (n - 33));
            i = n - 1;
        }
        i = sse2::WidenTail16(s, d, n, i);
        WidenRow(s, d, n, i);
    }
}

// ---- the scaler's vertical step ---------------------------------------------------

inline __m256i Blend8(const std::int16_t* va, const std::int32_t* ha, const std::int32_t* hb,
                      __m256i fy) {
    const __m256i m = _mm256_mullo_epi32(fy, _mm256_sub_epi32(Load32(hb), Load32(ha)));
    // Division by 2^20 truncating toward zero: bias negative products by 2^20 - 1.
    const __m256i t = _mm256_srai_epi32(
        _mm256_add_epi32(m, _mm256_and_si256(_mm256_srai_epi32(m, 31), _mm256_set1_epi32(0xFFFFF))),
        20);
    return _mm256_add_epi32(_mm256_cvtepi16_epi32(sse2::Load16(va)), t);
}

void BlendRows(const std::int16_t* va, const std::int32_t* ha, const std::int32_t* hb,
               std::int32_t fy, std::uint8_t* out, std::int32_t n) {
    const __m256i f = _mm256_set1_epi32(fy);
    std::int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i r0 = Blend8(va + k, ha + k, hb + k, f);
        const __m256i r1 = Blend8(va + k + 8, ha + k + 8, hb + k + 8, f);
        const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(r0, r1), 0xD8);
        sse2::Store16(out + k,
                      _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
    }
    BlendRowsScalar(va + k, ha + k, hb + k, fy, out + k, n - k);
}

// 8 taps at a time: one gather of 4 bytes at each tap gives s0 and s1 = its next sample.
void InterpolateRow(const std::uint8_t* row, const std::int32_t* p, const std::int32_t* fx,
                    std::int32_t* h, std::int16_t* v, std::int32_t n) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    std::int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i g = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), Load32(p + k), 1);
        const __m256i s0 = _mm256_and_si256(g, byte);
        const __m256i s1 = _mm256_and_si256(_mm256_srli_epi32(g, 8), byte);
        const __m256i d = _mm256_mullo_epi32(Load32(fx + k), _mm256_sub_epi32(s1, s0));
        Store32(h + k, _mm256_add_epi32(_mm256_slli_epi32(s0, 10), d));
        const __m256i t = _mm256_srai_epi32(
            _mm256_add_epi32(d, _mm256_and_si256(_mm256_srai_epi32(d, 31), _mm256_set1_epi32(1023))),
            10);
        const __m256i vv = _mm256_add_epi32(s0, t);    // 0..255
        const __m256i w = _mm256_packs_epi32(vv, vv);  // words 0-3 | 4-7 in each lane's low half
        const __m128i lo = _mm256_castsi256_si128(w), hi = _mm256_extracti128_si256(w, 1);
        sse2::Store16(v + k, _mm_unpacklo_epi64(lo, hi));
    }
    InterpolateRowScalar(row, p + k, fx + k, h + k, v + k, n - k);
}

// ---- YUY2 rows ------------------------------------------------------------------

void PackYuy2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
              std::uint8_t* out, int pairs) {
    int c = 0;
    for (; c + 32 <= pairs; c += 32) {
        for (int half = 0; half < 2; ++half) {
            const int at = c + 16 * half;
            const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * at));
            const __m128i cu = sse2::Load16(u + at), cv = sse2::Load16(v + at);
            // Lane 0 the chroma of pairs 0..7, lane 1 of pairs 8..15, as the luma lanes.
            const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(cu, cv), _mm_unpacklo_epi8(cu, cv));
            const __m256i lo = _mm256_unpacklo_epi8(yy, uv), hi = _mm256_unpackhi_epi8(yy, uv);
            auto* d = reinterpret_cast<__m256i*>(out + 4 * at);
            _mm256_storeu_si256(d, _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(d + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    }
    PackYuy2Scalar(y + 2 * c, u + c, v + c, out + 4 * c, pairs - c);
}

}  // namespace

const PixelKernels kPixelAvx2 = {
    .rgb8 = simd::Rgb8<vec::Vec256>,
    .rgb16 = simd::Rgb16<vec::Vec256>,
    .rgb24 = QuarterConvert<3>,
    .rgb32 = QuarterConvert<4>,
    .preDither16 = nullptr,
    .flip = simd::Flip<vec::Vec256>,
    .widen = Widen,
    .blendRows = BlendRows,
    .interpolateRow = InterpolateRow,
    .packYuy2 = PackYuy2,
    .splitYuy2 = nullptr,
};

}  // namespace tv::pixel
