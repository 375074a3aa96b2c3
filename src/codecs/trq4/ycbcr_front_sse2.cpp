// SPDX-License-Identifier: MIT
// The YCbCr front end's row kernels for SSE2: 16 samples (32 pixels for YUY2) a step,
// the rest by the scalar model.
#include <emmintrin.h>

#include "codecs/trq4/ycbcr_front.h"

namespace tv {
namespace {

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 255 - min(max(v, lo), hi) on 16 bytes.
inline __m128i ComplementLimit(__m128i v, __m128i lo, __m128i hi) {
    return _mm_xor_si128(_mm_min_epu8(_mm_max_epu8(v, lo), hi), _mm_set1_epi8(-1));
}

void ComplementSse2(const std::uint8_t* src, std::uint32_t n, std::uint8_t lo, std::uint8_t hi,
                    std::uint8_t* out) {
    const __m128i vlo = _mm_set1_epi8(char(lo)), vhi = _mm_set1_epi8(char(hi));
    std::uint32_t i = 0;
    for (; i + 16 <= n; i += 16) Store(out + i, ComplementLimit(Load(src + i), vlo, vhi));
    ComplementScalar(src + i, n - i, lo, hi, out + i);
}

void ChromaPairsSse2(const std::uint8_t* c, std::uint32_t n, std::uint8_t* out) {
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i lo = _mm_set1_epi8(16), hi = _mm_set1_epi8(char(240));
    std::uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i a = Load(c + 2 * j), b = Load(c + 2 * j + 16);
        // (even + odd + 1) >> 1 of each pair, as 16-bit words.
        const __m128i ma = _mm_avg_epu16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8));
        const __m128i mb = _mm_avg_epu16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8));
        Store(out + j, ComplementLimit(_mm_packus_epi16(ma, mb), lo, hi));
    }
    ChromaPairsScalar(c + 2 * j, n - j, out + j);
}

// The (cb, cr) sums of the two blocks of 4 pixels in 16 bytes of each row, as 32-bit
// lanes 0 and 1: cb in the low word, cr in the high one.
inline __m128i BlockSums(__m128i a, __m128i b) {
    // Words U0 V0 U1 V1 ... of the two rows, summed.
    const __m128i s = _mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    // Words 0, 1 and 4, 5: the macropixel pairs of each block.
    const __m128i pairs = _mm_add_epi16(s, _mm_srli_si128(s, 4));
    return _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 3, 2, 0));
}

void Yuy2PairSse2(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t W,
                  std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr) {
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i ylo = _mm_set1_epi8(16), yhi = _mm_set1_epi8(char(235));
    const __m128i clo = _mm_set1_epi8(16), chi = _mm_set1_epi8(char(240));
    const __m128i two = _mm_set1_epi16(2);
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    std::uint32_t x = 0;
    for (; x + 32 <= W; x += 32) {
        const std::uint8_t* a = row0 + 2 * x;
        const std::uint8_t* b = row1 + 2 * x;
        __m128i ra[4], rb[4];
        for (int i = 0; i < 4; ++i) {
            ra[i] = Load(a + 16 * i);
            rb[i] = Load(b + 16 * i);
        }
        for (int h = 0; h < 2; ++h) {
            const __m128i ya = _mm_packus_epi16(_mm_and_si128(ra[2 * h], low), _mm_and_si128(ra[2 * h + 1], low));
            const __m128i yb = _mm_packus_epi16(_mm_and_si128(rb[2 * h], low), _mm_and_si128(rb[2 * h + 1], low));
            Store(luma0 + x + 16 * h, ComplementLimit(ya, ylo, yhi));
            Store(luma1 + x + 16 * h, ComplementLimit(yb, ylo, yhi));
        }
        // Blocks 0-1, 2-3, 4-5, 6-7 of the 32 pixels; each (cb, cr) pair then rounded.
        const __m128i s01 = _mm_unpacklo_epi64(BlockSums(ra[0], rb[0]), BlockSums(ra[1], rb[1]));
        const __m128i s23 = _mm_unpacklo_epi64(BlockSums(ra[2], rb[2]), BlockSums(ra[3], rb[3]));
        const __m128i m01 = _mm_srli_epi16(_mm_add_epi16(s01, two), 2);
        const __m128i m23 = _mm_srli_epi16(_mm_add_epi16(s23, two), 2);
        const __m128i cbw = _mm_packs_epi32(_mm_and_si128(m01, lowWord), _mm_and_si128(m23, lowWord));
        const __m128i crw = _mm_packs_epi32(_mm_srli_epi32(m01, 16), _mm_srli_epi32(m23, 16));
        const __m128i c = ComplementLimit(_mm_packus_epi16(cbw, crw), clo, chi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 4), c);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 4), _mm_srli_si128(c, 8));
    }
    Yuy2PairScalar(row0 + 2 * x, row1 + 2 * x, W - x, luma0 + x, luma1 + x, cb + x / 4, cr + x / 4);
}

}  // namespace

const Trq4YcbcrKernels kTrq4YcbcrSse2 = {
    .complement = ComplementSse2,
    .chromaPairs = ChromaPairsSse2,
    .yuy2Pair = Yuy2PairSse2,
};

}  // namespace tv
