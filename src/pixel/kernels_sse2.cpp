// SPDX-License-Identifier: MIT
// SSE2 kernels of the pixel pipeline. Each reproduces its scalar model exactly: the
// 24/32-bit converters compute the quarter tables by their formulas (tables.h) and clamp
// with saturating byte arithmetic; the remainder of a row that does not fill a vector
// goes through the scalar model, so nothing is read or written past a row.
#include <emmintrin.h>

#include <cstring>

#include "pixel/kernels.h"
#include "pixel/kernels_simd_impl.h"
#include "pixel/simd_sse2.h"
#include "pixel/tables.h"
#include "platform/simd_vec.h"

namespace tv::pixel {
namespace {

using namespace sse2;

// ---- 24 and 32 bits --------------------------------------------------------------

void Store32(std::uint8_t* d, __m128i b0, __m128i g0, __m128i r0, __m128i b1, __m128i g1, __m128i r1) {
    // Sixteen pixels of 4 bytes fill 64 bytes, so the second half of the row's 32 pixels starts at
    // d + 64.
    StoreBgr0(d, b0, g0, r0);
    StoreBgr0(d + 64, b1, g1, r1);
}

// Four pixels B G R 0 per 32-bit lane packed to 12 bytes at the bottom of the register.
inline __m128i Compact12(__m128i px) {
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    // Within each 64-bit half the second pixel moves down one byte, onto the first pixel's zero
    // fourth byte: B G R 0 B G R 0 becomes B G R B G R 0 0. The OR is only right while that fourth
    // byte is zero.
    const __m128i t =
        _mm_or_si128(_mm_and_si128(px, low32), _mm_srli_epi64(_mm_andnot_si128(low32, px), 8));
    const __m128i low6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    // Bytes 8..13 slide down to 6..11, next to the first six. The top four bytes end up zero,
    // which StoreBgr needs when it ORs neighbouring groups together.
    return _mm_or_si128(_mm_and_si128(t, low6), _mm_andnot_si128(low6, _mm_srli_si128(t, 2)));
}

// Interleaves 16 pixels into exactly 48 bytes: four groups of 12 bytes, joined across three
// 16-byte stores.
inline void StoreBgr(std::uint8_t* d, __m128i b, __m128i g, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i rzLo = _mm_unpacklo_epi8(r, zero), rzHi = _mm_unpackhi_epi8(r, zero);
    const __m128i c0 = Compact12(_mm_unpacklo_epi16(bgLo, rzLo));
    const __m128i c1 = Compact12(_mm_unpackhi_epi16(bgLo, rzLo));
    const __m128i c2 = Compact12(_mm_unpacklo_epi16(bgHi, rzHi));
    const __m128i c3 = Compact12(_mm_unpackhi_epi16(bgHi, rzHi));
    Store16(d, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    // The first store took 4 bytes of c1, so its other 8 go here with the first 8 of c2; the last
    // store takes c2's remaining 4 and all 12 of c3.
    Store16(d + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    Store16(d + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
}

void Store24(std::uint8_t* d, __m128i b0, __m128i g0, __m128i r0, __m128i b1, __m128i g1, __m128i r1) {
    StoreBgr(d, b0, g0, r0);
    StoreBgr(d + 48, b1, g1, r1);
}

// ---- dither before 16-bit conversion ---------------------------------------------

void DitherPlane(std::uint8_t* plane, int stride, int rows, int cols,
                 const std::int8_t (*offsets)[4], int hi) {
    const int chunks = cols / 16;
    const __m128i top = _mm_set1_epi8(std::int8_t(hi)), bottom = _mm_set1_epi8(16);
    for (int i = 0; i < rows; ++i) {
        // Signed offsets are split into an amount to add and an amount to subtract, because the
        // pixel arithmetic is unsigned. The pattern repeats every 4 columns, so one 16-byte pair
        // serves every chunk of the row.
        alignas(16) std::uint8_t pos[16], neg[16];
        for (int j = 0; j < 16; ++j) {
            const int d = offsets[i & 3][j & 3];
            pos[j] = std::uint8_t(d > 0 ? d : 0);
            neg[j] = std::uint8_t(d < 0 ? -d : 0);
        }
        const __m128i p = Load16(pos), n = Load16(neg);
        std::uint8_t* row = plane + std::intptr_t(i) * stride;
        for (int c = 0; c < chunks; ++c) {
            // In each column p or n is zero, so saturation at 0 or 255 cannot alter the result
            // after the clamp to 16..hi. For example, 17 with offset -3 gives 14 and is stored as
            // 16.
            const __m128i x = _mm_subs_epu8(_mm_adds_epu8(Load16(row + 16 * c), p), n);
            Store16(row + 16 * c, _mm_max_epu8(_mm_min_epu8(x, top), bottom));
        }
        // Columns past the last full chunk go through the scalar code for this row alone; with
        // cols = 20 those are columns 16..19.
        if (16 * chunks < cols)
            PreDitherRows(plane, stride, i, i + 1, 16 * chunks, cols, offsets, hi);
    }
}

// Works in place on tightly packed planes, with strides w and w / 2. Only whole 4x4 blocks are
// touched: for h = 20, all 20 luma rows but 8 chroma rows change, and later chroma rows keep their
// values.
void PreDither(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int h, int w) {
    if (h <= 0 || w <= 0) return;
    DitherPlane(y, w, 4 * (h / 4), 4 * (w / 4), kPreDitherY, 235);
    const int cw = w / 2;
    DitherPlane(u, cw, 4 * (h / 8), 4 * (cw / 4), kPreDitherU, 240);
    DitherPlane(v, cw, 4 * (h / 8), 4 * (cw / 4), kPreDitherV, 240);
}

// ---- widen --------------------------------------------------------------------

void Widen(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n, std::uint32_t rows) {
    // Source row k lands in output row rows - 1 - k, which turns the plane bottom-up while
    // widening it. Sample 0 is read unconditionally, so n must be at least 1; WidenChroma comes
    // here only with n of 8 or more.
    for (std::uint32_t k = 0; k < rows; ++k) {
        const std::uint8_t* s = src + std::size_t(k) * n;
        std::uint8_t* d = dst + std::size_t(rows - 1 - k) * 2 * n;
        d[0] = s[0];  // the first sample's left neighbour is itself
        d[1] = std::uint8_t((3 * s[0] + s[n > 1 ? 1 : 0]) >> 2);
        // The vector part runs first, as an argument, and its result is the sample at which
        // WidenRow takes over. It starts at 1 because sample 0 is already written. By the same
        // formulas, samples 10, 20 widen to 10, 12, 17, 20.
        WidenRow(s, d, n, WidenTail16(s, d, n, 1));
    }
}

// A store of one row's 32 pixels as the functor QuarterConvert takes.
template <void (*Store)(std::uint8_t*, __m128i, __m128i, __m128i, __m128i, __m128i, __m128i)>
struct StoreRows {
    // The store is a template argument, not a stored pointer, so the object has no state and the
    // call target is fixed at compile time.
    void operator()(std::uint8_t* d, __m128i b0, __m128i g0, __m128i r0, __m128i b1, __m128i g1,
                    __m128i r1) const {
        Store(d, b0, g0, r0, b1, g1, r1);
    }
};

void Rgb24(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
           std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst, std::intptr_t dstStride) {
    QuarterConvert(y, u, v, w, h, yStride, cStride, dst, dstStride, 3, StoreRows<Store24>{},
                   ModelTail<Rgb24ModelRows>{});
}

void Rgb32(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
           std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst, std::intptr_t dstStride) {
    QuarterConvert(y, u, v, w, h, yStride, cStride, dst, dstStride, 4, StoreRows<Store32>{},
                   ModelTail<Rgb32ModelRows>{});
}

// ---- YUY2 rows ------------------------------------------------------------------

void PackYuy2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
              std::uint8_t* out, int pairs) {
    int c = 0;
    // A pair is two luma samples sharing one U and one V, so 16 pairs read 32 luma bytes and write
    // 64 bytes.
    for (; c + 16 <= pairs; c += 16) {
        const __m128i y0 = Load16(y + 2 * c), y1 = Load16(y + 2 * c + 16);
        const __m128i cu = Load16(u + c), cv = Load16(v + c);
        // Chroma is interleaved first as U0 V0 U1 V1; interleaving luma with that gives the order
        // Y0 U0 Y1 V0.
        const __m128i lo = _mm_unpacklo_epi8(cu, cv), hi = _mm_unpackhi_epi8(cu, cv);
        std::uint8_t* d = out + 4 * c;
        Store16(d, _mm_unpacklo_epi8(y0, lo));
        Store16(d + 16, _mm_unpackhi_epi8(y0, lo));
        Store16(d + 32, _mm_unpacklo_epi8(y1, hi));
        Store16(d + 48, _mm_unpackhi_epi8(y1, hi));
    }
    // Takes the pairs left over, possibly none: for 40 pairs the loop stops at c = 32 and 8
    // remain.
    PackYuy2Scalar(y + 2 * c, u + c, v + c, out + 4 * c, pairs - c);
}

// Splits two packed rows into their own luma rows and one chroma row shared by both, the average
// of the two.
void SplitYuy2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya, std::uint8_t* yb,
               std::uint8_t* u, std::uint8_t* v, int pairs) {
    const __m128i low = _mm_set1_epi16(0xFF);
    // Bytes 0, 2, 4, ... and 1, 3, 5, ... of 32 bytes, each as 16 bytes.
    auto even = [&](__m128i p, __m128i q) {
        // The pack saturates signed words to 0..255, so the high bytes must be masked off first or
        // the luma would be clamped instead of copied.
        return _mm_packus_epi16(_mm_and_si128(p, low), _mm_and_si128(q, low));
    };
    auto odd = [](__m128i p, __m128i q) {
        // The logical shift leaves 0..255 in each word, so this pack cannot clamp either.
        return _mm_packus_epi16(_mm_srli_epi16(p, 8), _mm_srli_epi16(q, 8));
    };
    int c = 0;
    for (; c + 16 <= pairs; c += 16) {
        const std::uint8_t* pa = a + 4 * c;
        const std::uint8_t* pb = b + 4 * c;
        const __m128i a0 = Load16(pa), a1 = Load16(pa + 16), a2 = Load16(pa + 32),
                      a3 = Load16(pa + 48);
        const __m128i b0 = Load16(pb), b1 = Load16(pb + 16), b2 = Load16(pb + 32),
                      b3 = Load16(pb + 48);
        Store16(ya + 2 * c, even(a0, a1));
        Store16(ya + 2 * c + 16, even(a2, a3));
        Store16(yb + 2 * c, even(b0, b1));
        Store16(yb + 2 * c + 16, even(b2, b3));
        // The average rounds up: 100 and 103 give 102.
        const __m128i m0 = _mm_avg_epu8(odd(a0, a1), odd(b0, b1));  // U V of pairs 0..7
        const __m128i m1 = _mm_avg_epu8(odd(a2, a3), odd(b2, b3));  // of pairs 8..15
        // The averaged bytes still alternate U V, so the same even and odd split separates the two
        // planes.
        Store16(u + c, even(m0, m1));
        Store16(v + c, odd(m0, m1));
    }
    SplitYuy2Scalar(a + 4 * c, b + 4 * c, ya + 2 * c, yb + 2 * c, u + c, v + c, pairs - c);
}

}  // namespace

// FlipPlane and WidenChroma call flip and widen without a null test, so a table handed to them
// needs both entries. The two null entries have no function here and must not be called through
// this table.
const PixelKernels kPixelSse2 = {
    .rgb8 = simd::Rgb8<vec::Vec128>,
    .rgb16 = simd::Rgb16<vec::Vec128>,
    .rgb24 = Rgb24,
    .rgb32 = Rgb32,
    .preDither16 = PreDither,
    .flip = simd::Flip<vec::Vec128>,
    .widen = Widen,
    .blendRows = nullptr,
    .interpolateRow = nullptr,
    .packYuy2 = PackYuy2,
    .splitYuy2 = SplitYuy2,
};

}  // namespace tv::pixel
