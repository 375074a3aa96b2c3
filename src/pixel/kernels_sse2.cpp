// SSE2 kernels of the pixel pipeline. Each reproduces its scalar model exactly: the
// 24/32-bit converters compute the quarter tables by their formulas (tables.h) and clamp
// with saturating byte arithmetic; the remainder of a row that does not fill a vector
// goes through the scalar model, so nothing is read or written past a row.
#include <emmintrin.h>

#include <cstring>

#include "pixel/kernels.h"
#include "pixel/simd_sse2.h"
#include "pixel/tables.h"

namespace tv::pixel {
namespace {

using namespace sse2;

// ---- 24 and 32 bits --------------------------------------------------------------

// Chunks of 32 pixels of two rows; Store writes one row's 32 pixels from B, G, R planes.
template <void (*Store)(std::uint8_t* d, __m128i b0, __m128i g0, __m128i r0, __m128i b1,
                        __m128i g1, __m128i r1),
          RowPairFn Tail, int Bpp>
void QuarterConvert(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                    int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                    std::intptr_t dstStride) {
    const int chunks = w / 32;
    for (int r = 0; r < h / 2; ++r) {
        const std::uint8_t* y0 = y + 2 * r * yStride;
        const std::uint8_t* y1 = y0 + yStride;
        const std::uint8_t* ur = u + r * cStride;
        const std::uint8_t* vr = v + r * cStride;
        std::uint8_t* d0 = dst + 2 * r * dstStride;
        std::uint8_t* d1 = d0 + dstStride;
        for (int c = 0; c < chunks; ++c) {
            const QuarterTerms t = QuarterChromaTerms(Load16(ur + 16 * c), Load16(vr + 16 * c));
            for (int row = 0; row < 2; ++row) {
                const std::uint8_t* yr = (row == 0 ? y0 : y1) + 32 * c;
                const __m128i la = Luma4(Load16(yr));
                const __m128i lb = Luma4(Load16(yr + 16));
                Store((row == 0 ? d0 : d1) + 32 * c * Bpp, Channel(la, t.bposLo, t.bnegLo),
                      Channel(la, t.gposLo, t.gnegLo), Channel(la, t.rposLo, t.rnegLo),
                      Channel(lb, t.bposHi, t.bnegHi), Channel(lb, t.gposHi, t.gnegHi),
                      Channel(lb, t.rposHi, t.rnegHi));
            }
        }
        if (32 * chunks < w) Tail(y0, y1, ur, vr, d0, d1, 32 * chunks, w);
    }
}

void Store32(std::uint8_t* d, __m128i b0, __m128i g0, __m128i r0, __m128i b1, __m128i g1,
             __m128i r1) {
    StoreBgr0(d, b0, g0, r0);
    StoreBgr0(d + 64, b1, g1, r1);
}

// Four pixels B G R 0 per 32-bit lane packed to 12 bytes at the bottom of the register.
inline __m128i Compact12(__m128i px) {
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    const __m128i t = _mm_or_si128(_mm_and_si128(px, low32),
                                   _mm_srli_epi64(_mm_andnot_si128(low32, px), 8));
    const __m128i low6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    return _mm_or_si128(_mm_and_si128(t, low6), _mm_andnot_si128(low6, _mm_srli_si128(t, 2)));
}

inline void StoreBgr(std::uint8_t* d, __m128i b, __m128i g, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i rzLo = _mm_unpacklo_epi8(r, zero), rzHi = _mm_unpackhi_epi8(r, zero);
    const __m128i c0 = Compact12(_mm_unpacklo_epi16(bgLo, rzLo));
    const __m128i c1 = Compact12(_mm_unpackhi_epi16(bgLo, rzLo));
    const __m128i c2 = Compact12(_mm_unpacklo_epi16(bgHi, rzHi));
    const __m128i c3 = Compact12(_mm_unpackhi_epi16(bgHi, rzHi));
    Store16(d, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    Store16(d + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    Store16(d + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
}

void Store24(std::uint8_t* d, __m128i b0, __m128i g0, __m128i r0, __m128i b1, __m128i g1,
             __m128i r1) {
    StoreBgr(d, b0, g0, r0);
    StoreBgr(d + 48, b1, g1, r1);
}

// ---- 16 bits ---------------------------------------------------------------------

// 8 pixels of one row from their luma words (74 Y') and the duplicated chroma terms.
inline __m128i Pack555(__m128i l, __m128i red, __m128i green, __m128i blue) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(31);
    const __m128i r = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(_mm_add_epi16(l, red), 9), zero), top);
    const __m128i g = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(_mm_sub_epi16(l, green), 9), zero), top);
    const __m128i b = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(_mm_add_epi16(l, blue), 9), zero), top);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 10), _mm_slli_epi16(g, 5)), b);
}

void Rgb16(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
           std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
           std::intptr_t dstStride) {
    const int chunks = w / 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i k16 = _mm_set1_epi8(16);
    for (int r = 0; r < h / 2; ++r) {
        const std::uint8_t* y0 = y + 2 * r * yStride;
        const std::uint8_t* y1 = y0 + yStride;
        const std::uint8_t* ur = u + r * cStride;
        const std::uint8_t* vr = v + r * cStride;
        std::uint8_t* d0 = dst + 2 * r * dstStride;
        std::uint8_t* d1 = d0 + dstStride;
        for (int c = 0; c < chunks; ++c) {
            const __m128i cu = _mm_sub_epi16(_mm_unpacklo_epi8(Load8(ur + 8 * c), zero), bias);
            const __m128i cv = _mm_sub_epi16(_mm_unpacklo_epi8(Load8(vr + 8 * c), zero), bias);
            const __m128i red = _mm_mullo_epi16(cv, _mm_set1_epi16(102));
            const __m128i green = _mm_add_epi16(_mm_mullo_epi16(cu, _mm_set1_epi16(25)),
                                                _mm_mullo_epi16(cv, _mm_set1_epi16(52)));
            const __m128i blue = _mm_mullo_epi16(cu, _mm_set1_epi16(129));
            const __m128i rLo = _mm_unpacklo_epi16(red, red), rHi = _mm_unpackhi_epi16(red, red);
            const __m128i gLo = _mm_unpacklo_epi16(green, green), gHi = _mm_unpackhi_epi16(green, green);
            const __m128i bLo = _mm_unpacklo_epi16(blue, blue), bHi = _mm_unpackhi_epi16(blue, blue);
            for (int row = 0; row < 2; ++row) {
                const __m128i yp = _mm_subs_epu8(Load16((row == 0 ? y0 : y1) + 16 * c), k16);
                const __m128i lLo = _mm_mullo_epi16(_mm_unpacklo_epi8(yp, zero), _mm_set1_epi16(74));
                const __m128i lHi = _mm_mullo_epi16(_mm_unpackhi_epi8(yp, zero), _mm_set1_epi16(74));
                std::uint8_t* d = (row == 0 ? d0 : d1) + 32 * c;
                Store16(d, Pack555(lLo, rLo, gLo, bLo));
                Store16(d + 16, Pack555(lHi, rHi, gHi, bHi));
            }
        }
        if (16 * chunks < w) Rgb16ModelRows(y0, y1, ur, vr, d0, d1, 16 * chunks, w);
    }
}

// ---- 8 bits ----------------------------------------------------------------------

// Thresholds and luma offsets of one matrix row, repeated over 16 columns.
struct DitherRow {
    __m128i cb1, cb2, cr1, cr2, luma;
};

DitherRow MakeDitherRow(int i) {
    alignas(16) std::int8_t cb1[16], cb2[16], cr1[16], cr2[16], luma[16];
    for (int j = 0; j < 16; ++j) {
        // U >= 100 + d  <=>  U - 128 > d - 29 (signed bytes); U >= 132 + d  <=>  U - 128 > d + 3.
        cb1[j] = std::int8_t(kDitherCb[i][j & 3] - 29);
        cb2[j] = std::int8_t(kDitherCb[i][j & 3] + 3);
        cr1[j] = std::int8_t(kDitherCr[i][j & 3] - 29);
        cr2[j] = std::int8_t(kDitherCr[i][j & 3] + 3);
        luma[j] = std::int8_t(27 - kDitherLuma[i][j & 3]);
    }
    return DitherRow{Load16(cb1), Load16(cb2), Load16(cr1), Load16(cr2), Load16(luma)};
}

inline __m128i Index16(__m128i y, __m128i us, __m128i vs, const DitherRow& m) {
    const __m128i k78 = _mm_set1_epi8(78), k26 = _mm_set1_epi8(26);
    const __m128i c = _mm_add_epi8(_mm_and_si128(_mm_cmpgt_epi8(us, m.cb1), k78),
                                   _mm_and_si128(_mm_cmpgt_epi8(us, m.cb2), k78));
    const __m128i r = _mm_add_epi8(_mm_and_si128(_mm_cmpgt_epi8(vs, m.cr1), k26),
                                   _mm_and_si128(_mm_cmpgt_epi8(vs, m.cr2), k26));
    __m128i k = _mm_and_si128(_mm_srli_epi16(_mm_subs_epu8(y, m.luma), 3), _mm_set1_epi8(0x1F));
    k = _mm_min_epu8(k, _mm_set1_epi8(25));
    return _mm_add_epi8(_mm_add_epi8(c, r), k);
}

void Rgb8(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
          std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
          std::intptr_t dstStride) {
    const DitherRow rows[4] = {MakeDitherRow(0), MakeDitherRow(1), MakeDitherRow(2),
                               MakeDitherRow(3)};
    const int chunks = w / 16;
    const __m128i flip = _mm_set1_epi8(-128);
    for (int r = 0; r < h / 2; ++r) {
        const std::uint8_t* y0 = y + 2 * r * yStride;
        const std::uint8_t* y1 = y0 + yStride;
        const std::uint8_t* ur = u + r * cStride;
        const std::uint8_t* vr = v + r * cStride;
        std::uint8_t* d0 = dst + 2 * r * dstStride;
        std::uint8_t* d1 = d0 + dstStride;
        const DitherRow& m0 = rows[(r & 1) * 2];
        const DitherRow& m1 = rows[(r & 1) * 2 + 1];
        for (int c = 0; c < chunks; ++c) {
            const __m128i cu = Load8(ur + 8 * c), cv = Load8(vr + 8 * c);
            const __m128i us = _mm_xor_si128(_mm_unpacklo_epi8(cu, cu), flip);
            const __m128i vs = _mm_xor_si128(_mm_unpacklo_epi8(cv, cv), flip);
            Store16(d0 + 16 * c, Index16(Load16(y0 + 16 * c), us, vs, m0));
            Store16(d1 + 16 * c, Index16(Load16(y1 + 16 * c), us, vs, m1));
        }
        if (16 * chunks < w) Rgb8Rows(y0, y1, ur, vr, d0, d1, 16 * chunks, w, r & 1);
    }
}

// ---- dither before 16-bit conversion ---------------------------------------------

void DitherPlane(std::uint8_t* plane, int stride, int rows, int cols,
                 const std::int8_t (*offsets)[4], int hi) {
    const int chunks = cols / 16;
    const __m128i top = _mm_set1_epi8(std::int8_t(hi)), bottom = _mm_set1_epi8(16);
    for (int i = 0; i < rows; ++i) {
        alignas(16) std::uint8_t pos[16], neg[16];
        for (int j = 0; j < 16; ++j) {
            const int d = offsets[i & 3][j & 3];
            pos[j] = std::uint8_t(d > 0 ? d : 0);
            neg[j] = std::uint8_t(d < 0 ? -d : 0);
        }
        const __m128i p = Load16(pos), n = Load16(neg);
        std::uint8_t* row = plane + std::intptr_t(i) * stride;
        for (int c = 0; c < chunks; ++c) {
            const __m128i x = _mm_subs_epu8(_mm_adds_epu8(Load16(row + 16 * c), p), n);
            Store16(row + 16 * c, _mm_max_epu8(_mm_min_epu8(x, top), bottom));
        }
        if (16 * chunks < cols) PreDitherRows(plane, stride, i, i + 1, 16 * chunks, cols, offsets, hi);
    }
}

void PreDither(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int h, int w) {
    if (h <= 0 || w <= 0) return;
    DitherPlane(y, w, 4 * (h / 4), 4 * (w / 4), kPreDitherY, 235);
    const int cw = w / 2;
    DitherPlane(u, cw, 4 * (h / 8), 4 * (cw / 4), kPreDitherU, 240);
    DitherPlane(v, cw, 4 * (h / 8), 4 * (cw / 4), kPreDitherV, 240);
}

// ---- flip and widen --------------------------------------------------------------

void Flip(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t rows) {
    for (std::uint32_t r = 0; r < rows / 2; ++r) {
        std::uint8_t* a = plane + std::size_t(r) * rowBytes;
        std::uint8_t* b = plane + std::size_t(rows - 1 - r) * rowBytes;
        std::uint32_t i = 0;
        for (; i + 16 <= rowBytes; i += 16) {
            const __m128i ta = Load16(a + i), tb = Load16(b + i);
            Store16(a + i, tb);
            Store16(b + i, ta);
        }
        for (; i < rowBytes; ++i) {
            const std::uint8_t t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    }
}

void Widen(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n, std::uint32_t rows) {
    for (std::uint32_t k = 0; k < rows; ++k) {
        const std::uint8_t* s = src + std::size_t(k) * n;
        std::uint8_t* d = dst + std::size_t(rows - 1 - k) * 2 * n;
        d[0] = s[0];  // the first sample's left neighbour is itself
        d[1] = std::uint8_t((3 * s[0] + s[n > 1 ? 1 : 0]) >> 2);
        std::uint32_t i = 1;
        for (; i + 17 <= n; i += 16) WidenStep16(s + i, d + 2 * i);
        WidenRow(s, d, n, i);
    }
}

}  // namespace

const SimdKernels kSse2Kernels = {Rgb8, Rgb16,
                                  QuarterConvert<Store24, Rgb24ModelRows, 3>,
                                  QuarterConvert<Store32, Rgb32ModelRows, 4>,
                                  PreDither, Flip, Widen, nullptr, nullptr};

}  // namespace tv::pixel
