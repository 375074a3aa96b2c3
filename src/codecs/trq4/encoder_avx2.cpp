// SPDX-License-Identifier: MIT
// AVX2 pair kernels of the TRQ4 encoder: the RGB to YCbCr conversion of the two lines of
// a pair, 32 columns at a time, with exactly the integer results of RgbToYCbCr, into the
// complemented bytes the lane coder codes.
#include <immintrin.h>

#include <cstddef>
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
// back (a zero sum stays zero). The cheaper floor(s / 65536) + (s < 0) is not the same:
// some pixels give a chroma sum that is a negative multiple of 65536 (B - G = -71,
// G - R = -134 for Cb).
inline __m256i DivTrunc16(__m256i s) {
    return _mm256_sign_epi32(_mm256_srli_epi32(_mm256_abs_epi32(s), 16), s);
}

// 8 pixels, 0..3 in the low half of each register and 4..7 in the high half.
struct Group {
    __m256i y;  // 32-bit lanes: 65536 (Y - 16) plus a fraction below 65536
    __m256i c;  // words: Cb of pixels 0-3, Cr of 0-3 | Cb 4-7, Cr 4-7, less 128
};

// bg: (B, G) words of the 8 pixels; gr: (G, R). The chroma coefficients of each row add
// up to zero, so both chroma sums are products of the differences d = (B - G, G - R)
// alone:
//   28770 B - 19071 G - 9699 R = 28770 (B - G) + 9699 (G - R),
//   28770 R - 24117 G - 4653 B = -4653 (B - G) - 28770 (G - R),
// one pmaddwd each, with exactly the sums of the three-term forms. For components
// 0..255 the results lie in 16..235 (luma) and 17..239 (chroma), so the limits of the
// scalar form never act and are left out here; the offsets are added at the end.
inline Group Convert8(__m256i bg, __m256i gr) {
    Group g;
    g.y = _mm256_add_epi32(_mm256_madd_epi16(bg, Pair(6423, 16515)),
                           _mm256_madd_epi16(gr, Pair(16515, 16843)));
    const __m256i d = _mm256_sub_epi16(bg, gr);
    g.c = _mm256_packs_epi32(DivTrunc16(_mm256_madd_epi16(d, Pair(28770, 9699))),
                             DivTrunc16(_mm256_madd_epi16(d, Pair(-4653, -28770))));
    return g;
}

inline __m256i Load2x16(const std::uint8_t* lo, const std::uint8_t* hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// The 8 pixels at p, of 3 or 4 bytes. A 24-bit group is read as two 16-byte pieces, the
// second from the group's fifth pixel, so 4 bytes past the group are read; the last
// group of a row (Last) reads its second piece 4 bytes earlier, ending with the group,
// and picks its bytes 4 further on.
template <int Bpp, bool Last>
inline Group Load8(const std::uint8_t* p) {
    if constexpr (Bpp == 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i bg = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1,
                                            13, -1, 0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12,
                                            -1, 13, -1);
        const __m256i gr = _mm256_setr_epi8(1, -1, 2, -1, 5, -1, 6, -1, 9, -1, 10, -1, 13, -1,
                                            14, -1, 1, -1, 2, -1, 5, -1, 6, -1, 9, -1, 10, -1, 13,
                                            -1, 14, -1);
        return Convert8(_mm256_shuffle_epi8(v, bg), _mm256_shuffle_epi8(v, gr));
    } else {
        constexpr char s = Last ? 4 : 0;  // where the high half's pixels start
        const __m256i v = Load2x16(p, p + 12 - s);
        const __m256i bg =
            _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, s, -1,
                             1 + s, -1, 3 + s, -1, 4 + s, -1, 6 + s, -1, 7 + s, -1, 9 + s, -1,
                             10 + s, -1);
        const __m256i gr =
            _mm256_setr_epi8(1, -1, 2, -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 1 + s, -1,
                             2 + s, -1, 4 + s, -1, 5 + s, -1, 7 + s, -1, 8 + s, -1, 10 + s, -1,
                             11 + s, -1);
        return Convert8(_mm256_shuffle_epi8(v, bg), _mm256_shuffle_epi8(v, gr));
    }
}

// 16 columns of both lines (two groups of each): the complemented luma stored, the sum
// of the two lines' chroma words of each group in c. The high words of the luma sums,
// [0, 8, 1, 9, 2, 10, 3, 11 | 4, 12, ...] in each line, are packed to bytes, put in
// order and taken from 239 (255 less the offset 16).
template <int Bpp, bool Last>
[[gnu::always_inline]] inline void Pair16(const std::uint8_t* p0, const std::uint8_t* p1, std::uint8_t* luma0,
                   std::uint8_t* luma1, __m256i c[2]) {
    const Group a0 = Load8<Bpp, false>(p0), a1 = Load8<Bpp, Last>(p0 + 8 * Bpp);
    const Group b0 = Load8<Bpp, false>(p1), b1 = Load8<Bpp, Last>(p1 + 8 * Bpp);
    const __m256i words0 = _mm256_blend_epi16(_mm256_srli_epi32(a0.y, 16), a1.y, 0xAA);
    const __m256i words1 = _mm256_blend_epi16(_mm256_srli_epi32(b0.y, 16), b1.y, 0xAA);
    // [line 0: 0-3, 8-11, line 1: 0-3, 8-11 | line 0: 4-7, 12-15, line 1: 4-7, 12-15].
    const __m256i bytes = _mm256_shuffle_epi8(
        _mm256_packus_epi16(words0, words1),
        _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15, 0, 2, 4, 6, 1, 3,
                         5, 7, 8, 10, 12, 14, 9, 11, 13, 15));
    const __m256i luma = _mm256_sub_epi8(
        _mm256_set1_epi8(char(239)),
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma0), _mm256_castsi256_si128(luma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma1), _mm256_extracti128_si256(luma, 1));
    c[0] = _mm256_add_epi16(a0.c, b0.c);
    c[1] = _mm256_add_epi16(a1.c, b1.c);
}

// 32 columns of both lines: 32 luma bytes of each, 8 chroma blocks of each plane, the
// chroma words summed by blocks of 4 in three horizontal adds.
template <int Bpp, bool Last>
inline void Pair32(const std::uint8_t* p0, const std::uint8_t* p1, std::uint8_t* luma0,
                   std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr) {
    __m256i c[4];
    Pair16<Bpp, false>(p0, p1, luma0, luma1, c);
    Pair16<Bpp, Last>(p0 + 16 * Bpp, p1 + 16 * Bpp, luma0 + 16, luma1 + 16, c + 2);

    // Block sums s (each of 8 values less 128): [cb b0, cr b0, cb b2, cr b2, cb b4, cr b4,
    // cb b6, cr b6 | the odd blocks]. 255 - (s + 8 * 128) / 8 = (1023 - s) / 8, rounded
    // down.
    const __m256i s = _mm256_hadd_epi16(_mm256_hadd_epi16(c[0], c[1]), _mm256_hadd_epi16(c[2], c[3]));
    const __m256i m = _mm256_srli_epi16(_mm256_sub_epi16(_mm256_set1_epi16(1023), s), 3);
    const __m256i bytes = _mm256_packus_epi16(m, m);
    // [cb0, cb1, cr0, cr1, cb2, cb3, ...], then the Cb bytes and the Cr bytes.
    const __m128i mixed =
        _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    const __m128i split = _mm_shuffle_epi8(
        mixed, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), split);
    _mm_storeh_pd(reinterpret_cast<double*>(cr), _mm_castsi128_pd(split));
}

// A pair of 24-bit (Bpp 3) or 32-bit (Bpp 4) lines: the groups of 32 columns, then the
// rest by the scalar kernel.
template <int Bpp>
void ConvertPairAvx2(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                     std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr) {
    std::uint32_t x = 0;
    auto step = [&](auto last) {
        const std::size_t at = std::size_t(x) * Bpp;
        Pair32<Bpp, decltype(last)::value>(line0 + at, line1 + at, luma0 + x, luma1 + x, cb + x / 4,
                                           cr + x / 4);
        x += 32;
    };
    // A 24-bit group reads 4 bytes past itself: at least 4 more pixels follow all but a
    // row's last 32 columns (W is a multiple of 4).
    for (; Bpp == 3 ? x + 32 < W : x + 32 <= W;) step(std::false_type{});
    if (Bpp == 3 && x + 32 == W) step(std::true_type{});
    if (x < W) {
        (Bpp == 3 ? ConvertPair24 : ConvertPair32)(line0 + std::size_t(x) * Bpp,
                                                   line1 + std::size_t(x) * Bpp, W - x, luma0 + x,
                                                   luma1 + x, cb + x / 4, cr + x / 4);
    }
}

}  // namespace

void ConvertPair24Avx2(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                       std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb,
                       std::uint8_t* cr) {
    ConvertPairAvx2<3>(line0, line1, W, luma0, luma1, cb, cr);
}

void ConvertPair32Avx2(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                       std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb,
                       std::uint8_t* cr) {
    ConvertPairAvx2<4>(line0, line1, W, luma0, luma1, cb, cr);
}

const Trq4EncodeKernels kTrq4EncodeAvx2 = {
    .convert24 = nullptr,
    .convert32 = nullptr,
    .convertPair24 = ConvertPair24Avx2,
    .convertPair32 = ConvertPair32Avx2,
    .neighbourSums = nullptr,
    .packLuma32 = PackLuma32Avx2,
};

}  // namespace tv
