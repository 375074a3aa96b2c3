// AVX2 row kernels of the TRQ4 encoder: the RGB to YCbCr conversion of 16 pixels at a
// time, with exactly the integer results of RgbToYCbCr.
#include <immintrin.h>

#include <cstring>
#include <type_traits>

#include "codecs/trq4/encoder.h"
#include "codecs/trq4/packers.h"

namespace tv {
namespace {

// Each pixel's bytes become two pairs of 16-bit lanes, (B, G) and (G, R); one pmaddwd of
// each with a pair of coefficients gives two partial sums per pixel in the pixel's own
// 32-bit lane, and their sum is the full product. The luma coefficient of green
// (33030) does not fit 16 bits and is split over the two pairs as 16515 + 16515.
inline __m256i Pair(short a, short b) {
    return _mm256_set1_epi32(int((std::uint32_t(std::uint16_t(b)) << 16) | std::uint16_t(a)));
}

// Signed division by 65536 truncating toward zero: the magnitude shifted, the sign put
// back (a zero sum stays zero).
inline __m256i DivTrunc16(__m256i s) {
    return _mm256_sign_epi32(_mm256_srli_epi32(_mm256_abs_epi32(s), 16), s);
}

struct Planes8 {
    __m256i y, cb, cr;  // 32-bit lanes, pixels 0..3 | 4..7, less 16 (luma) and 128 (chroma)
};

// bg: (B, G) words of pixels 0..3 | 4..7; gr: (G, R). The chroma coefficients of each
// row add up to zero, so both chroma sums are products of the differences
// d = (B - G, G - R) alone:
//   28770 B - 19071 G - 9699 R = 28770 (B - G) + 9699 (G - R),
//   28770 R - 24117 G - 4653 B = -4653 (B - G) - 28770 (G - R),
// one pmaddwd each, with exactly the sums of the three-term forms. For components
// 0..255 the results lie in 16..235 (luma) and 17..239 (chroma), so the limits of the
// scalar form never act and are left out here; the offsets 16 and 128 are added by the
// caller after packing.
inline Planes8 Convert8(__m256i bg, __m256i gr) {
    Planes8 p;
    const __m256i y = _mm256_add_epi32(_mm256_madd_epi16(bg, Pair(6423, 16515)),
                                       _mm256_madd_epi16(gr, Pair(16515, 16843)));
    p.y = _mm256_srai_epi32(y, 16);
    const __m256i d = _mm256_sub_epi16(bg, gr);
    p.cb = DivTrunc16(_mm256_madd_epi16(d, Pair(28770, 9699)));
    p.cr = DivTrunc16(_mm256_madd_epi16(d, Pair(-4653, -28770)));
    return p;
}

// Stores 16 luma samples and 4 chroma sums per plane from two groups of 8 pixels. The
// choice of accumulating is a template argument, so that the row loops carry no branch.
template <bool Accumulate>
inline void Store16(const Planes8& p, const Planes8& q, std::uint16_t* luma, std::uint16_t* crSum,
                    std::uint16_t* cbSum) {
    // Luma: words [0-3, 8-11 | 4-7, 12-15], put in order.
    const __m256i words = _mm256_add_epi16(_mm256_packs_epi32(p.y, q.y), _mm256_set1_epi16(16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma), _mm256_permute4x64_epi64(words, 0xD8));

    // Chroma: sums of 4 adjacent lanes, each then raised by 4 x 128. Words [cb 0-3, cr 0-3 |
    // cb 4-7, cr 4-7], pairs summed by pmaddwd, then the pairs of pairs by phaddd.
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i h1 = _mm256_madd_epi16(_mm256_packs_epi32(p.cb, p.cr), ones);
    const __m256i h2 = _mm256_madd_epi16(_mm256_packs_epi32(q.cb, q.cr), ones);
    // [cb b0, cr b0, cb b2, cr b2 | cb b1, cr b1, cb b3, cr b3] for blocks b0..b3.
    const __m256i h = _mm256_hadd_epi32(h1, h2);
    const __m256i sums =
        _mm256_add_epi32(_mm256_permutevar8x32_epi32(h, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7)),
                         _mm256_set1_epi32(4 * 128));
    const __m256i packed = _mm256_packus_epi32(sums, sums);  // [cb x4, cb x4 | cr x4, cr x4]
    __m128i cb = _mm256_castsi256_si128(packed);
    __m128i cr = _mm256_extracti128_si256(packed, 1);
    if constexpr (Accumulate) {
        cb = _mm_srli_epi16(
            _mm_add_epi16(cb, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbSum))), 3);
        cr = _mm_srli_epi16(
            _mm_add_epi16(cr, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crSum))), 3);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cbSum), cb);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(crSum), cr);
}

inline __m256i Load2x16(const std::uint8_t* lo, const std::uint8_t* hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// The whole groups of 16 pixels of a 24-bit row; answers the pixels done.
template <bool Accumulate>
std::uint32_t Rows24(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                     std::uint16_t* crSum, std::uint16_t* cbSum) {
    const __m256i maskA = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,
                                           0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i maskB = _mm256_setr_epi8(1, -1, 2, -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1,
                                           1, -1, 2, -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1);
    std::uint32_t x = 0;
    // 16 pixels take 48 bytes; the last 16-byte load starts at byte 36, so 52 bytes must
    // remain in the row.
    for (; x + 18 <= W; x += 16) {
        const std::uint8_t* p = pixels + std::size_t(x) * 3;
        const __m256i v0 = Load2x16(p, p + 12);
        const __m256i v1 = Load2x16(p + 24, p + 36);
        const Planes8 a = Convert8(_mm256_shuffle_epi8(v0, maskA), _mm256_shuffle_epi8(v0, maskB));
        const Planes8 b = Convert8(_mm256_shuffle_epi8(v1, maskA), _mm256_shuffle_epi8(v1, maskB));
        Store16<Accumulate>(a, b, luma + x, crSum + x / 4, cbSum + x / 4);
    }
    if (x + 16 <= W) {
        // The last 16 pixels of the row (48 bytes): the fourth load starts 4 bytes earlier,
        // at byte 32, so that it ends with the row, and its masks pick 4 bytes further on.
        const __m256i four = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0,
                                              4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0);
        const std::uint8_t* p = pixels + std::size_t(x) * 3;
        const __m256i v0 = Load2x16(p, p + 12);
        const __m256i v1 = Load2x16(p + 24, p + 32);
        const __m256i lastA = _mm256_add_epi8(maskA, four);
        const __m256i lastB = _mm256_add_epi8(maskB, four);
        const Planes8 a = Convert8(_mm256_shuffle_epi8(v0, maskA), _mm256_shuffle_epi8(v0, maskB));
        const Planes8 b = Convert8(_mm256_shuffle_epi8(v1, lastA), _mm256_shuffle_epi8(v1, lastB));
        Store16<Accumulate>(a, b, luma + x, crSum + x / 4, cbSum + x / 4);
        x += 16;
    }
    return x;
}

// The whole groups of 16 pixels of a 32-bit row; answers the pixels done.
template <bool Accumulate>
std::uint32_t Rows32(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                     std::uint16_t* crSum, std::uint16_t* cbSum) {
    const __m256i maskA = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                                           0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const __m256i maskB =
        _mm256_setr_epi8(1, -1, 2, -1, 5, -1, 6, -1, 9, -1, 10, -1, 13, -1, 14, -1, 1, -1, 2, -1, 5,
                         -1, 6, -1, 9, -1, 10, -1, 13, -1, 14, -1);
    std::uint32_t x = 0;
    for (; x + 16 <= W; x += 16) {
        const std::uint8_t* p = pixels + std::size_t(x) * 4;
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const Planes8 a = Convert8(_mm256_shuffle_epi8(v0, maskA), _mm256_shuffle_epi8(v0, maskB));
        const Planes8 b = Convert8(_mm256_shuffle_epi8(v1, maskA), _mm256_shuffle_epi8(v1, maskB));
        Store16<Accumulate>(a, b, luma + x, crSum + x / 4, cbSum + x / 4);
    }
    return x;
}

// A row of 24-bit (Bpp 3) or 32-bit (Bpp 4) pixels: the groups of 16, then the rest by
// the scalar kernel.
template <int Bpp>
void ConvertRowAvx2(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                    std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate) {
    auto rows = [&](auto accumulating) {
        if constexpr (Bpp == 3)
            return Rows24<decltype(accumulating)::value>(pixels, W, luma, crSum, cbSum);
        else
            return Rows32<decltype(accumulating)::value>(pixels, W, luma, crSum, cbSum);
    };
    const std::uint32_t x = accumulate ? rows(std::true_type{}) : rows(std::false_type{});
    if (x < W)
        (Bpp == 3 ? ConvertPixels24 : ConvertPixels32)(
            pixels + std::size_t(x) * Bpp, W - x, luma + x, crSum + x / 4, cbSum + x / 4, accumulate);
}

}  // namespace

void ConvertPixels24Avx2(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                         std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate) {
    ConvertRowAvx2<3>(pixels, W, luma, crSum, cbSum, accumulate);
}

void ConvertPixels32Avx2(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                         std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate) {
    ConvertRowAvx2<4>(pixels, W, luma, crSum, cbSum, accumulate);
}

const Trq4EncodeKernels kTrq4EncodeKernelsAvx2 = {
    .convert24 = ConvertPixels24Avx2,
    .convert32 = ConvertPixels32Avx2,
    .neighbourSums = nullptr,
    .packLuma32 = PackLuma32Avx2,
};

}  // namespace tv
