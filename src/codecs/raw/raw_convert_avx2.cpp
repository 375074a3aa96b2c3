// SPDX-License-Identifier: MIT
// The raw codecs' row kernels for AVX2: 32 pixels per step, the two 128-bit lanes
// holding pixels 0..15 and 16..31.
#include <immintrin.h>

#include <cstring>

#include "codecs/raw/raw_simd_impl.h"

namespace tv {
namespace {

using S = vec::Vec256;
using V = S::V;
using K = rawsimd::Kernels<S>;

// YUY2 unpacking, 32 pixels (eight groups) of a row pair per step; the rest through
// the 16-pixel kernel.
void Yuy2Unpack(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx) {
    const V lowBytes = _mm256_set1_epi16(0x00FF);
    const V lowWords = _mm256_set1_epi32(0xFFFF);
    const V groupOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const V planeOrder = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
    int g = 0;
    for (; g + 8 <= groups; g += 8) {
        const V a0 = S::Load(a + 8 * g), a1 = S::Load(a + 8 * g + 32);
        const V b0 = S::Load(b + 8 * g), b1 = S::Load(b + 8 * g + 32);
        // Luma bytes; the pack interleaves the lanes, the permute restores pixel order.
        S::Store(ya + 4 * g,
                 _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(a0, lowBytes),
                                                              _mm256_and_si256(a1, lowBytes)),
                                          0xD8));
        S::Store(yb + 4 * g,
                 _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(b0, lowBytes),
                                                              _mm256_and_si256(b1, lowBytes)),
                                          0xD8));
        // Chroma bytes as words: U V U V per group of four pixels; portable: each value
        // quartered before the sum (the two shifts in one).
        const int shift = mmx ? 8 : 10;
        const V ca0 = _mm256_srli_epi16(a0, shift), ca1 = _mm256_srli_epi16(a1, shift);
        const V cb0 = _mm256_srli_epi16(b0, shift), cb1 = _mm256_srli_epi16(b1, shift);
        V s0 = _mm256_add_epi16(ca0, cb0), s1 = _mm256_add_epi16(ca1, cb1);
        // The two pairs of a group: words 0, 1 of each 64 bits get its U and V sums.
        s0 = _mm256_add_epi16(s0, _mm256_srli_epi64(s0, 32));
        s1 = _mm256_add_epi16(s1, _mm256_srli_epi64(s1, 32));
        if (mmx) {
            s0 = _mm256_srli_epi16(s0, 2);
            s1 = _mm256_srli_epi16(s1, 2);
        }
        const V uv = _mm256_permutevar8x32_epi32(
            _mm256_unpacklo_epi64(_mm256_shuffle_epi32(s0, 0x08), _mm256_shuffle_epi32(s1, 0x08)),
            groupOrder);
        const V packed = _mm256_packus_epi16(
            _mm256_packs_epi32(_mm256_and_si256(uv, lowWords), _mm256_srli_epi32(uv, 16)),
            _mm256_setzero_si256());
        const __m128i planes =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, planeOrder));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + g), planes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + g), _mm_srli_si128(planes, 8));
    }
    if (g < groups)
        RawYuy2UnpackSsse3(a + 8 * g, b + 8 * g, groups - g, ya + 4 * g, yb + 4 * g, cb + g, cr + g,
                           mmx);
}

}  // namespace

constinit const RawKernels kRawAvx2 = K::Table(Yuy2Unpack);

}  // namespace tv
