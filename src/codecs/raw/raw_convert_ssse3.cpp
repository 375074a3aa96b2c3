// SPDX-License-Identifier: MIT
// The raw codecs' row kernels for SSSE3: 16 pixels per step.
#include <tmmintrin.h>

#include <cstring>

#include "codecs/raw/raw_simd_impl.h"

namespace tv {
namespace {

using S = vec::Vec128;
using K = rawsimd::Kernels<S>;

// YUY2 unpacking, 16 pixels (four groups) of a row pair per step. One byte shuffle puts
// each 8 pixels' luma first and each group's chroma after it as U U V V; one multiply-add
// of those bytes by ones sums each group's two U (and two V) values of a row, the rows'
// sums are added and quartered. The portable chroma quarters each value before the sum:
// c & ~3 is 4 (c >> 2), so the same sums of the values so masked, quartered, are the
// sums of the quarters (at most 4 x 252, no overflow).
void Yuy2Unpack(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx) {
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 3, 7, 9, 13, 11, 15);
    const __m128i planes = _mm_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15);
    const __m128i keep = _mm_set1_epi8(std::int8_t(mmx ? 0xFF : 0xFC));
    const __m128i ones = _mm_set1_epi8(1);
    int g = 0;
    for (; g + 4 <= groups; g += 4) {
        const __m128i a0 = _mm_shuffle_epi8(S::Load(a + 8 * g), split);
        const __m128i a1 = _mm_shuffle_epi8(S::Load(a + 8 * g + 16), split);
        const __m128i b0 = _mm_shuffle_epi8(S::Load(b + 8 * g), split);
        const __m128i b1 = _mm_shuffle_epi8(S::Load(b + 8 * g + 16), split);
        S::Store(ya + 4 * g, _mm_unpacklo_epi64(a0, a1));
        S::Store(yb + 4 * g, _mm_unpacklo_epi64(b0, b1));
        const __m128i ca = _mm_and_si128(_mm_unpackhi_epi64(a0, a1), keep);
        const __m128i cb2 = _mm_and_si128(_mm_unpackhi_epi64(b0, b1), keep);
        // Words U V of groups 0..3, then as bytes: U of the four groups, then V.
        const __m128i sums = _mm_srli_epi16(
            _mm_add_epi16(_mm_maddubs_epi16(ca, ones), _mm_maddubs_epi16(cb2, ones)), 2);
        const __m128i uv = _mm_shuffle_epi8(_mm_packus_epi16(sums, sums), planes);
        const int u4 = _mm_cvtsi128_si32(uv), v4 = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4));
        std::memcpy(cb + g, &u4, 4);
        std::memcpy(cr + g, &v4, 4);
    }
    if (g < groups)
        Yuy2UnpackRowsScalar(a + 8 * g, b + 8 * g, groups - g, ya + 4 * g, yb + 4 * g, cb + g,
                             cr + g, mmx);
}

}  // namespace

// Gives the file-local kernel external linkage, so the AVX2 unpacker can hand over its last one to
// seven groups.
void RawYuy2UnpackSsse3(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                        std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx) {
    Yuy2Unpack(a, b, groups, ya, yb, cb, cr, mmx);
}

constinit const RawKernels kRawSsse3 = K::Table(Yuy2Unpack);

}  // namespace tv
