// SPDX-License-Identifier: MIT
// The vector traits that the SIMD kernels are written over: Vec128 (16 bytes, SSE2, and
// the SSSE3 operations in files compiled for SSSE3 or later) and, in files compiled for
// AVX2, Vec256 (32 bytes). A kernel written once as a template over the traits is
// instantiated with each by the file of its instruction set.
//
// Both have the same names with the same meaning, one name for each operation:
// - V, kBytes (bytes per vector);
// - Zero, Set8, Set16, Set32; Load, Store (unaligned);
// - Add8, Sub8, Add16, Sub16, Mul16 (low half), Add32; AddsU8, SubsU8 (unsigned
//   saturation); MinU8, MaxU8, AvgU8; Min16, Max16 (signed); Cmpeq8, Cmpgt8 (signed);
//   And, Or, Xor, Blend(mask, a, b) (a where mask is set, else b); Srli16, Srai16,
//   Slli16; Madd16; PackUs16, Packs32; UnpackLo8 .. UnpackHi64;
// - with SSSE3: Shuffle8(table, index), Maddubs16(unsigned bytes, signed bytes), Abs16,
//   Sign16, Hadd32.
// Vec256's unpacks, packs, byte shuffles and horizontal sums work within each 128-bit
// lane, as two Vec128 side by side. The loads and stores below state their layout in
// those lanes, so that a body written over the traits serves both widths:
// - Repeat16(p), Repeat16Aligned(p): the 16 bytes at p in every lane (a byte shuffle's
//   table), p 16-byte aligned for the second;
// - LoadLanes(p, stride), StoreLanes(p, stride, x): lane L at p + L stride;
// - LoadDup8(p): kBytes / 2 bytes, each twice, in order;
// - LoadU8To16(p): kBytes / 2 bytes as 16-bit words, in order (so that UnpackLo16 and
//   UnpackHi16 of the words with themselves line up with UnpackLo8 and UnpackHi8 of a
//   vector of bytes);
// - LoadQuarterU8To16(p): kBytes / 4 bytes as 16-bit words, bytes 4 L .. 4 L + 3 in the
//   low half of lane L (the high halves hold no meaning);
// - StoreUnpacked(p, lo, hi): the results of a pair of UnpackLo and UnpackHi, stored in
//   the order of their source (2 kBytes bytes);
// - StoreU16AsU8(p, x): x's words (each 0..255) as kBytes / 2 bytes in order;
//   StoreU32AsU8(p, x): x's 32-bit values (each 0..255) as kBytes / 4 bytes in order.
//
// Everything has internal linkage: the files that include this header are compiled for
// different instruction sets, and one file's copy must never stand in for another's.
#pragma once

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tv::vec {
namespace {

struct Vec128 {
    using V = __m128i;
    static constexpr int kBytes = 16;

    static V Zero() { return _mm_setzero_si128(); }
    static V Set8(int x) { return _mm_set1_epi8(std::int8_t(x)); }
    static V Set16(int x) { return _mm_set1_epi16(std::int16_t(x)); }
    static V Set32(int x) { return _mm_set1_epi32(x); }
    static V Load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
    static void Store(void* p, V x) { _mm_storeu_si128(static_cast<V*>(p), x); }

    static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
    static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V AddsU8(V a, V b) { return _mm_adds_epu8(a, b); }
    static V SubsU8(V a, V b) { return _mm_subs_epu8(a, b); }
    static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
    static V MaxU8(V a, V b) { return _mm_max_epu8(a, b); }
    static V AvgU8(V a, V b) { return _mm_avg_epu8(a, b); }
    static V Min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V Max16(V a, V b) { return _mm_max_epi16(a, b); }
    static V Cmpeq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V Cmpgt8(V a, V b) { return _mm_cmpgt_epi8(a, b); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    static V Blend(V mask, V a, V b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static V Srli16(V a, int k) { return _mm_srli_epi16(a, k); }
    static V Srai16(V a, int k) { return _mm_srai_epi16(a, k); }
    static V Slli16(V a, int k) { return _mm_slli_epi16(a, k); }
    static V Madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    static V PackUs16(V a, V b) { return _mm_packus_epi16(a, b); }
    static V Packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
#if defined(__SSSE3__)
    static V Shuffle8(V table, V index) { return _mm_shuffle_epi8(table, index); }
    static V Maddubs16(V a, V b) { return _mm_maddubs_epi16(a, b); }
    static V Abs16(V a) { return _mm_abs_epi16(a); }
    static V Sign16(V a, V b) { return _mm_sign_epi16(a, b); }
    static V Hadd32(V a, V b) { return _mm_hadd_epi32(a, b); }
#endif

    static V Repeat16(const void* p) { return Load(p); }
    static V Repeat16Aligned(const void* p) { return _mm_load_si128(static_cast<const V*>(p)); }
    static V LoadLanes(const void* p, std::ptrdiff_t) { return Load(p); }
    static void StoreLanes(void* p, std::ptrdiff_t, V x) { Store(p, x); }
    static V LoadDup8(const void* p) {
        const V c = _mm_loadl_epi64(static_cast<const V*>(p));
        return _mm_unpacklo_epi8(c, c);
    }
    static V LoadU8To16(const void* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(static_cast<const V*>(p)), _mm_setzero_si128());
    }
    static V LoadQuarterU8To16(const void* p) {
        int word;
        std::memcpy(&word, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
    }
    static void StoreUnpacked(void* p, V lo, V hi) {
        Store(p, lo);
        Store(static_cast<std::uint8_t*>(p) + 16, hi);
    }
    static void StoreU16AsU8(void* p, V x) {
        _mm_storel_epi64(static_cast<V*>(p), _mm_packus_epi16(x, x));
    }
    static void StoreU32AsU8(void* p, V x) {
        const V b = _mm_packus_epi16(_mm_packs_epi32(x, x), x);
        const int word = _mm_cvtsi128_si32(b);
        std::memcpy(p, &word, 4);
    }
};

#if defined(__AVX2__)
struct Vec256 {
    using V = __m256i;
    static constexpr int kBytes = 32;

    static V Zero() { return _mm256_setzero_si256(); }
    static V Set8(int x) { return _mm256_set1_epi8(std::int8_t(x)); }
    static V Set16(int x) { return _mm256_set1_epi16(std::int16_t(x)); }
    static V Set32(int x) { return _mm256_set1_epi32(x); }
    static V Load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
    static void Store(void* p, V x) { _mm256_storeu_si256(static_cast<V*>(p), x); }

    static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
    static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V AddsU8(V a, V b) { return _mm256_adds_epu8(a, b); }
    static V SubsU8(V a, V b) { return _mm256_subs_epu8(a, b); }
    static V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }
    static V MaxU8(V a, V b) { return _mm256_max_epu8(a, b); }
    static V AvgU8(V a, V b) { return _mm256_avg_epu8(a, b); }
    static V Min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static V Cmpeq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V Cmpgt8(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V Blend(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
    static V Srli16(V a, int k) { return _mm256_srli_epi16(a, k); }
    static V Srai16(V a, int k) { return _mm256_srai_epi16(a, k); }
    static V Slli16(V a, int k) { return _mm256_slli_epi16(a, k); }
    static V Madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V PackUs16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V Packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    static V Shuffle8(V table, V index) { return _mm256_shuffle_epi8(table, index); }
    static V Maddubs16(V a, V b) { return _mm256_maddubs_epi16(a, b); }
    static V Abs16(V a) { return _mm256_abs_epi16(a); }
    static V Sign16(V a, V b) { return _mm256_sign_epi16(a, b); }
    static V Hadd32(V a, V b) { return _mm256_hadd_epi32(a, b); }

    static V Repeat16(const void* p) { return _mm256_broadcastsi128_si256(Load16(p)); }
    static V Repeat16Aligned(const void* p) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i*>(p)));
    }
    // Two broadcasts and a blend, which keep the shuffle unit free for byte shuffles.
    static V LoadLanes(const void* p, std::ptrdiff_t stride) {
        return _mm256_blend_epi32(_mm256_broadcastsi128_si256(Load16(p)),
                                  _mm256_broadcastsi128_si256(Load16(At(p, stride))), 0xF0);
    }
    static void StoreLanes(void* p, std::ptrdiff_t stride, V x) {
        Store16(p, _mm256_castsi256_si128(x));
        Store16(static_cast<std::uint8_t*>(p) + stride, _mm256_extracti128_si256(x, 1));
    }
    static V LoadDup8(const void* p) {
        const V q = _mm256_permute4x64_epi64(_mm256_castsi128_si256(Load16(p)), 0x50);
        return _mm256_unpacklo_epi8(q, q);
    }
    static V LoadU8To16(const void* p) { return _mm256_cvtepu8_epi16(Load16(p)); }
    static V LoadQuarterU8To16(const void* p) {
        const V x = _mm256_cvtepu8_epi16(_mm_loadl_epi64(static_cast<const __m128i*>(p)));
        return _mm256_permute4x64_epi64(x, 0x10);
    }
    // lo holds elements 0-7 | 16-23 of the source, hi 8-15 | 24-31 (for bytes).
    static void StoreUnpacked(void* p, V lo, V hi) {
        Store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(static_cast<std::uint8_t*>(p) + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    static void StoreU16AsU8(void* p, V x) {
        const V b = _mm256_permute4x64_epi64(_mm256_packus_epi16(x, x), 0x08);
        Store16(p, _mm256_castsi256_si128(b));
    }
    static void StoreU32AsU8(void* p, V x) {
        const V b = _mm256_packus_epi16(_mm256_packs_epi32(x, x), x);
        const V both = _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
        _mm_storel_epi64(static_cast<__m128i*>(p), _mm256_castsi256_si128(both));
    }

private:
    static __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Store16(void* p, __m128i x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
    static const void* At(const void* p, std::ptrdiff_t k) {
        return static_cast<const std::uint8_t*>(p) + k;
    }
};
#endif

}  // namespace
}  // namespace tv::vec
