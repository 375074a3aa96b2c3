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

// YUY2 unpacking, 32 pixels (eight groups) of a row pair per step, as the 16-pixel
// kernel does it (raw_convert_ssse3.cpp) on both lanes; the rest through that kernel.
void Yuy2Unpack(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx) {
    const V split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 3, 7, 9, 13, 11, 15,  //
                                     0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 3, 7, 9, 13, 11, 15);
    // Lane 0 holds the U V words of groups 0, 1, 4, 5 (as bytes after the pack), lane 1
    // those of groups 2, 3, 6, 7: each lane's U and V bytes to their places in the U
    // half and the V half, for the two lanes to be merged.
    const V planes = _mm256_setr_epi8(0, 2, -1, -1, 4, 6, -1, -1, 1, 3, -1, -1, 5, 7, -1, -1,  //
                                      -1, -1, 0, 2, -1, -1, 4, 6, -1, -1, 1, 3, -1, -1, 5, 7);
    const V keep = _mm256_set1_epi8(std::int8_t(mmx ? 0xFF : 0xFC));
    const V ones = _mm256_set1_epi8(1);
    int g = 0;
    for (; g + 8 <= groups; g += 8) {
        const V a0 = _mm256_shuffle_epi8(S::Load(a + 8 * g), split);
        const V a1 = _mm256_shuffle_epi8(S::Load(a + 8 * g + 32), split);
        const V b0 = _mm256_shuffle_epi8(S::Load(b + 8 * g), split);
        const V b1 = _mm256_shuffle_epi8(S::Load(b + 8 * g + 32), split);
        // Luma of pixels 0-7 16-23 | 8-15 24-31, put in order.
        S::Store(ya + 4 * g, _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a0, a1), 0xD8));
        S::Store(yb + 4 * g, _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(b0, b1), 0xD8));
        const V ca = _mm256_and_si256(_mm256_unpackhi_epi64(a0, a1), keep);
        const V cb2 = _mm256_and_si256(_mm256_unpackhi_epi64(b0, b1), keep);
        const V sums = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_maddubs_epi16(ca, ones), _mm256_maddubs_epi16(cb2, ones)), 2);
        const V placed = _mm256_shuffle_epi8(_mm256_packus_epi16(sums, sums), planes);
        const __m128i uv =
            _mm_or_si128(_mm256_castsi256_si128(placed), _mm256_extracti128_si256(placed, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + g), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + g), _mm_srli_si128(uv, 8));
    }
    if (g < groups)
        RawYuy2UnpackSsse3(a + 8 * g, b + 8 * g, groups - g, ya + 4 * g, yb + 4 * g, cb + g, cr + g,
                           mmx);
}

}  // namespace

constinit const RawKernels kRawAvx2 = K::Table(Yuy2Unpack);

}  // namespace tv
