// SPDX-License-Identifier: MIT
// The AVX2 packer of the TRQ4 encoder: the codes of 32 entries packed at b bits each in
// one pass, as PackLuma32Scalar packs them group by group.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codecs/trq4/packers.h"

namespace tv {

void PackLuma32Avx2(const std::uint16_t* entries, int b, std::uint8_t* out) {
    const __m256i mask = _mm256_set1_epi16(0x000F);
    const __m256i v0 =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries)), mask);
    const __m256i v1 =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + 16)), mask);
    // The 32 codes as bytes, in order.
    const __m256i codes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
    if (b == 4) {
        // c0 + 16 c1 per 16-bit lane, then to bytes.
        const __m256i pairs = _mm256_maddubs_epi16(codes, _mm256_set1_epi16(0x1001));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        return;
    }
    // c0 + 8 c1 per 16-bit lane, then 12 bits per 32-bit lane, then 24 bits per 64-bit
    // lane: 3 bytes for each group of 8 codes.
    const __m256i pairs = _mm256_maddubs_epi16(codes, _mm256_set1_epi16(0x0801));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00400001));
    const __m256i groups = _mm256_and_si256(_mm256_or_si256(quads, _mm256_srli_epi64(quads, 20)),
                                            _mm256_set1_epi64x(0xFFFFFF));
    const __m256i gathered = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(0, 1, 2, 8, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2,
                                 8, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    // The low 8 bytes of each 128-bit lane (stored, not extracted: 32-bit x86 has no
    // 64-bit extract).
    std::uint64_t lanes[2];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&lanes[0]), _mm256_castsi256_si128(gathered));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&lanes[1]), _mm256_extracti128_si256(gathered, 1));
    std::memcpy(out, &lanes[0], 6);
    std::memcpy(out + 6, &lanes[1], 6);
}

}  // namespace tv
