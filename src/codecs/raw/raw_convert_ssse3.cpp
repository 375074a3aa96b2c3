// SPDX-License-Identifier: MIT
// The raw codecs' row kernels for SSSE3: 16 pixels per step.
#include <tmmintrin.h>

#include <cstring>

#include "codecs/raw/raw_simd_impl.h"

namespace tv {
namespace {

using S = vec::Vec128;
using K = rawsimd::Kernels<S>;

// YUY2 unpacking, 16 pixels (four groups) of a row pair per step.
void Yuy2Unpack(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i lowWords = _mm_set1_epi32(0xFFFF);
    int g = 0;
    for (; g + 4 <= groups; g += 4) {
        const __m128i a0 = S::Load(a + 8 * g), a1 = S::Load(a + 8 * g + 16);
        const __m128i b0 = S::Load(b + 8 * g), b1 = S::Load(b + 8 * g + 16);
        S::Store(ya + 4 * g,
                 _mm_packus_epi16(_mm_and_si128(a0, lowBytes), _mm_and_si128(a1, lowBytes)));
        S::Store(yb + 4 * g,
                 _mm_packus_epi16(_mm_and_si128(b0, lowBytes), _mm_and_si128(b1, lowBytes)));
        // Chroma bytes as words: U V U V per group of four pixels; portable: each value
        // quartered before the sum (the two shifts in one).
        const int shift = mmx ? 8 : 10;
        const __m128i ca0 = _mm_srli_epi16(a0, shift), ca1 = _mm_srli_epi16(a1, shift);
        const __m128i cb0 = _mm_srli_epi16(b0, shift), cb1 = _mm_srli_epi16(b1, shift);
        __m128i s0 = _mm_add_epi16(ca0, cb0), s1 = _mm_add_epi16(ca1, cb1);
        // The two pairs of a group: words 0, 1 of each 64 bits get U and V sums.
        s0 = _mm_add_epi16(s0, _mm_srli_epi64(s0, 32));
        s1 = _mm_add_epi16(s1, _mm_srli_epi64(s1, 32));
        if (mmx) {
            s0 = _mm_srli_epi16(s0, 2);
            s1 = _mm_srli_epi16(s1, 2);
        }
        const __m128i uv =
            _mm_unpacklo_epi64(_mm_shuffle_epi32(s0, 0x08), _mm_shuffle_epi32(s1, 0x08));
        const __m128i packed =
            _mm_packus_epi16(_mm_packs_epi32(_mm_and_si128(uv, lowWords), _mm_srli_epi32(uv, 16)),
                             _mm_setzero_si128());
        const int u4 = _mm_cvtsi128_si32(packed), v4 = _mm_cvtsi128_si32(_mm_srli_si128(packed, 4));
        std::memcpy(cb + g, &u4, 4);
        std::memcpy(cr + g, &v4, 4);
    }
    if (g < groups)
        Yuy2UnpackRowsScalar(a + 8 * g, b + 8 * g, groups - g, ya + 4 * g, yb + 4 * g, cb + g,
                             cr + g, mmx);
}

}  // namespace

void RawYuy2UnpackSsse3(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                        std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx) {
    Yuy2Unpack(a, b, groups, ya, yb, cb, cr, mmx);
}

constinit const RawKernels kRawSsse3 = K::Table(Yuy2Unpack);

}  // namespace tv
