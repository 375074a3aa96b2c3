// SPDX-License-Identifier: MIT
// SSE2 row and pair kernels of the TRQ4 encoder for 32-bit pixels: the RGB to YCbCr
// conversion of 16 pixels at a time, with exactly the integer results of RgbToYCbCr.
#include <emmintrin.h>

#include <cstring>

#include "codecs/trq4/encoder.h"
#include "codecs/trq4/pair_coder.h"

namespace tv {
namespace {

inline __m128i Coefficients(short cb, short cg, short cr, short cg2) {
    return _mm_setr_epi16(cb, cg, cr, cg2, cb, cg, cr, cg2);
}

// [a0 + a1, a2 + a3, b0 + b1, b2 + b3]
inline __m128i HAdd(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Signed division by 65536 truncating toward zero.
inline __m128i DivTrunc16(__m128i s) {
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(s, 31), _mm_set1_epi32(0xFFFF));
    return _mm_srai_epi32(_mm_add_epi32(s, bias), 16);
}

// Pixels (B, G, R, x) bytes -> words (B, G, R, G) of two pixels.
inline __m128i Spread(__m128i words) {
    words = _mm_shufflelo_epi16(words, _MM_SHUFFLE(1, 2, 1, 0));
    return _mm_shufflehi_epi16(words, _MM_SHUFFLE(1, 2, 1, 0));
}

struct Planes4 {
    __m128i y, cb, cr;  // 32-bit lanes of 4 pixels, before the limits
};

inline Planes4 Convert4(__m128i px) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = Spread(_mm_unpacklo_epi8(px, zero));
    const __m128i b = Spread(_mm_unpackhi_epi8(px, zero));
    const __m128i cy = Coefficients(6423, 16515, 16843, 16515);
    const __m128i ccb = Coefficients(28770, -19071, -9699, 0);
    const __m128i ccr = Coefficients(-4653, -24117, 28770, 0);
    Planes4 p;
    p.y = _mm_srai_epi32(HAdd(_mm_madd_epi16(a, cy), _mm_madd_epi16(b, cy)), 16);
    p.cb = DivTrunc16(HAdd(_mm_madd_epi16(a, ccb), _mm_madd_epi16(b, ccb)));
    p.cr = DivTrunc16(HAdd(_mm_madd_epi16(a, ccr), _mm_madd_epi16(b, ccr)));
    return p;
}

// 8 chroma values as words, limited to 16..240, summed by blocks of 4: [s0, s1, ...].
inline __m128i ChromaWords(__m128i lo, __m128i hi) {
    __m128i w = _mm_add_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(128));
    w = _mm_min_epi16(_mm_max_epi16(w, _mm_set1_epi16(16)), _mm_set1_epi16(240));
    return _mm_madd_epi16(w, _mm_set1_epi16(1));  // [v0+v1, v2+v3, v4+v5, v6+v7]
}

}  // namespace

void ConvertPixels32Sse2(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                         std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate) {
    std::uint32_t x = 0;
    for (; x + 16 <= W; x += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(pixels + std::size_t(x) * 4);
        const Planes4 a = Convert4(_mm_loadu_si128(p));
        const Planes4 b = Convert4(_mm_loadu_si128(p + 1));
        const Planes4 c = Convert4(_mm_loadu_si128(p + 2));
        const Planes4 d = Convert4(_mm_loadu_si128(p + 3));

        const __m128i y16 = _mm_set1_epi16(16);
        __m128i yab = _mm_add_epi16(_mm_packs_epi32(a.y, b.y), y16);
        __m128i ycd = _mm_add_epi16(_mm_packs_epi32(c.y, d.y), y16);
        yab = _mm_min_epi16(_mm_max_epi16(yab, y16), _mm_set1_epi16(235));
        ycd = _mm_min_epi16(_mm_max_epi16(ycd, y16), _mm_set1_epi16(235));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), yab);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x + 8), ycd);

        // Block sums [j0, j1, j2, j3] of each plane.
        __m128i cb = HAdd(ChromaWords(a.cb, b.cb), ChromaWords(c.cb, d.cb));
        __m128i cr = HAdd(ChromaWords(a.cr, b.cr), ChromaWords(c.cr, d.cr));
        cb = _mm_packs_epi32(cb, cb);
        cr = _mm_packs_epi32(cr, cr);
        if (accumulate) {
            cb = _mm_add_epi16(cb, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbSum + x / 4)));
            cr = _mm_add_epi16(cr, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crSum + x / 4)));
            cb = _mm_srli_epi16(cb, 3);
            cr = _mm_srli_epi16(cr, 3);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cbSum + x / 4), cb);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(crSum + x / 4), cr);
    }
    if (x < W)
        ConvertPixels32(pixels + std::size_t(x) * 4, W - x, luma + x, crSum + x / 4, cbSum + x / 4,
                        accumulate);
}

// For components 0..255 the results lie in 16..235 (luma) and 17..239 (chroma), so the
// pair kernel leaves the limits out.
void ConvertPair32Sse2(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                       std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb,
                       std::uint8_t* cr) {
    const __m128i y239 = _mm_set1_epi16(239), ones = _mm_set1_epi16(1);
    std::uint32_t x = 0;
    for (; x + 16 <= W; x += 16) {
        // The chroma words of both lines: [block 0 x4, block 1 x4] and blocks 2 and 3.
        __m128i cb01 = _mm_setzero_si128(), cb23 = cb01, cr01 = cb01, cr23 = cb01;
        for (int line = 0; line < 2; ++line) {
            const std::uint8_t* pixels = (line == 0 ? line0 : line1) + std::size_t(x) * 4;
            // Two lines are read side by side, which the processor's own prefetching
            // follows less well than one: each line's data is asked for 8 steps ahead.
            _mm_prefetch(reinterpret_cast<const char*>(pixels + 512), _MM_HINT_T0);
            const auto* p = reinterpret_cast<const __m128i*>(pixels);
            const Planes4 a = Convert4(_mm_loadu_si128(p));
            const Planes4 b = Convert4(_mm_loadu_si128(p + 1));
            const Planes4 c = Convert4(_mm_loadu_si128(p + 2));
            const Planes4 d = Convert4(_mm_loadu_si128(p + 3));
            // 255 - (y + 16), as bytes.
            _mm_storeu_si128(reinterpret_cast<__m128i*>((line == 0 ? luma0 : luma1) + x),
                             _mm_packus_epi16(_mm_sub_epi16(y239, _mm_packs_epi32(a.y, b.y)),
                                              _mm_sub_epi16(y239, _mm_packs_epi32(c.y, d.y))));
            cb01 = _mm_add_epi16(cb01, _mm_packs_epi32(a.cb, b.cb));
            cb23 = _mm_add_epi16(cb23, _mm_packs_epi32(c.cb, d.cb));
            cr01 = _mm_add_epi16(cr01, _mm_packs_epi32(a.cr, b.cr));
            cr23 = _mm_add_epi16(cr23, _mm_packs_epi32(c.cr, d.cr));
        }
        // Block sums s of the 8 values less 128, [cb j0..j3, cr j0..j3]; 255 - (s + 8 *
        // 128) / 8 = (1023 - s) / 8, rounded down.
        const __m128i s = _mm_packs_epi32(
            HAdd(_mm_madd_epi16(cb01, ones), _mm_madd_epi16(cb23, ones)),
            HAdd(_mm_madd_epi16(cr01, ones), _mm_madd_epi16(cr23, ones)));
        const __m128i m = _mm_srli_epi16(_mm_sub_epi16(_mm_set1_epi16(1023), s), 3);
        const __m128i bytes = _mm_packus_epi16(m, m);
        const int cbBytes = _mm_cvtsi128_si32(bytes);
        const int crBytes = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
        std::memcpy(cb + x / 4, &cbBytes, 4);
        std::memcpy(cr + x / 4, &crBytes, 4);
    }
    if (x < W)
        ConvertPair32(line0 + std::size_t(x) * 4, line1 + std::size_t(x) * 4, W - x, luma0 + x,
                      luma1 + x, cb + x / 4, cr + x / 4);
}

}  // namespace tv

namespace tv {

void NeighbourSumsSse2(const std::uint16_t* up, std::uint32_t n, std::uint16_t* sums) {
    std::uint32_t x = 0;
    for (; x + 9 <= n; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x),
                         _mm_srli_epi16(_mm_add_epi16(a, b), 1));
    }
    for (; x + 1 < n; ++x) sums[x] = std::uint16_t((up[x + 1] + up[x]) >> 1);
}

}  // namespace tv

namespace tv {

const Trq4EncodeKernels kTrq4EncodeSse2 = {
    .convert24 = nullptr,
    .convert32 = ConvertPixels32Sse2,
    .convertPair24 = nullptr,
    .convertPair32 = ConvertPair32Sse2,
    .neighbourSums = NeighbourSumsSse2,
    .packLuma32 = nullptr,
};

}  // namespace tv
