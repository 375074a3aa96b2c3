// The raw codecs' YCbCr resampling kernels for SSE2: 16 pixels a step, the rest by the
// scalar model.
#include <emmintrin.h>

#include "codecs/raw/raw_ycbcr_source.h"

namespace tv {
namespace {

// Repacks pixel rows between planar and YUY2 form with SSE2: one kernel weaves luma and chroma
// together, the other splits two YUY2 rows into their luma and one shared row of averaged chroma.
// Both are reached through the table at the end, take whole steps of 16 pixels and hand the rest
// to the scalar functions. Loads and stores are unaligned, so rows may start at any address.
inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void Yuy2FromPlanarSse2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int W,
                        std::uint8_t* out) {
    int x = 0;
    for (; x + 16 <= W; x += 16) {
        const __m128i luma = Load(y + x);
        const __m128i uv = _mm_unpacklo_epi8(Load8(cb + x / 2), Load8(cr + x / 2));  // U0 V0 U1 V1 ...
        Store(out + 2 * x, _mm_unpacklo_epi8(luma, uv));
        Store(out + 2 * x + 16, _mm_unpackhi_epi8(luma, uv));
    }
    // x stops at a multiple of 16, so the rest starts on a whole pixel pair: at W = 38 the last 6
    // pixels begin at x = 32, with chroma sample 16 and output byte 64.
    Yuy2FromPlanarScalar(y + x, cb + x / 2, cr + x / 2, W - x, out + 2 * x);
}

void I420FromYuy2Sse2(const std::uint8_t* a, const std::uint8_t* b, int W, std::uint8_t* y0,
                      std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr) {
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    int x = 0;
    for (; x + 16 <= W; x += 16) {
        const __m128i a0 = Load(a + 2 * x), a1 = Load(a + 2 * x + 16);
        const __m128i b0 = Load(b + 2 * x), b1 = Load(b + 2 * x + 16);
        Store(y0 + x, _mm_packus_epi16(_mm_and_si128(a0, low), _mm_and_si128(a1, low)));
        Store(y1 + x, _mm_packus_epi16(_mm_and_si128(b0, low), _mm_and_si128(b1, low)));
        // Words U0 V0 U1 V1 ..., the two rows' rounded means.
        const __m128i m0 = _mm_avg_epu16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(b0, 8));
        const __m128i m1 = _mm_avg_epu16(_mm_srli_epi16(a1, 8), _mm_srli_epi16(b1, 8));
        // The mask keeps the U words and the shift below the V words; the means never exceed 255,
        // so neither the signed pack to words nor the unsigned pack to bytes saturates.
        const __m128i u = _mm_packs_epi32(_mm_and_si128(m0, lowWord), _mm_and_si128(m1, lowWord));
        const __m128i v = _mm_packs_epi32(_mm_srli_epi32(m0, 16), _mm_srli_epi32(m1, 16));
        const __m128i uv = _mm_packus_epi16(u, v);
        // The low eight bytes of uv are U and the high eight V, one sample of each per pixel pair.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_srli_si128(uv, 8));
    }
    I420FromYuy2Scalar(a + 2 * x, b + 2 * x, W - x, y0 + x, y1 + x, cb + x / 2, cr + x / 2);
}

}  // namespace

const RawYcbcrKernels kRawYcbcrKernelsSse2 = {
    .yuy2FromPlanar = Yuy2FromPlanarSse2,
    .i420FromYuy2 = I420FromYuy2Sse2,
};

}  // namespace tv
