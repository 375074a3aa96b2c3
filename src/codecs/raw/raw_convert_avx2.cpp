// SPDX-License-Identifier: MIT
// The raw codecs' row kernels for AVX2: 32 pixels per step, the two 128-bit lanes
// holding pixels 0..15 and 16..31 (so that the in-lane byte shuffles of 24-bit pixels
// work as in the 16-pixel kernels).
#include <immintrin.h>

#include <cstring>

#include "codecs/raw/raw_simd_impl.h"

namespace tv {
namespace {

using rawsimd::kBgrMasks;
using V = __m256i;

struct Avx {
    using V = __m256i;
    static constexpr int kPixels = 32;

    static V Zero() { return _mm256_setzero_si256(); }
    static V Set16(int x) { return _mm256_set1_epi16(short(x)); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V Srli16(V a, int k) { return _mm256_srli_epi16(a, k); }
    static V Srai16(V a, int k) { return _mm256_srai_epi16(a, k); }
    static V Slli16(V a, int k) { return _mm256_slli_epi16(a, k); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V Madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V Maddubs(V pixels, V coefs) { return _mm256_maddubs_epi16(pixels, coefs); }
    static V Abs16(V a) { return _mm256_abs_epi16(a); }
    static V Sign16(V a, V b) { return _mm256_sign_epi16(a, b); }
    static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
    static V Set32(int x) { return _mm256_set1_epi32(x); }
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V PackUs16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V Hadd32(V a, V b) { return _mm256_hadd_epi32(a, b); }
    static V Unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V Unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V Unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V Unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    // 16 chroma bytes as 16-bit values: samples 0..7 in lane 0, 8..15 in lane 1.
    static V Chroma16Half(const std::uint8_t* p) { return _mm256_cvtepu8_epi16(Load128(p)); }
    // 8 chroma bytes as 16-bit values: samples 0..3 low in lane 0, 4..7 low in lane 1.
    static V Chroma16Quarter(const std::uint8_t* p) {
        const V x = _mm256_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm256_permute4x64_epi64(x, 0x10);
    }
    static V Lo8(V a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
    static V Hi8(V a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
    static V Load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    }
    static void Store(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static __m128i Load128(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void Store128(std::uint8_t* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static V Mask(const std::int8_t* m) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
    }
    // Two 16-byte loads as the two lanes (broadcasts and a blend keep the shuffle unit
    // free for the byte shuffles).
    static V Lanes(const std::uint8_t* lo, const std::uint8_t* hi) {
        return _mm256_blend_epi32(_mm256_broadcastsi128_si256(Load128(lo)),
                                  _mm256_broadcastsi128_si256(Load128(hi)), 0xF0);
    }

    static void LoadBgr(const std::uint8_t* p, V* b, V* g, V* r) {
        const V v[3] = {Lanes(p, p + 48), Lanes(p + 16, p + 64), Lanes(p + 32, p + 80)};
        V* out[3] = {b, g, r};
        for (int c = 0; c < 3; ++c) {
            *out[c] = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(v[0], Mask(kBgrMasks.split[c][0])),
                                _mm256_shuffle_epi8(v[1], Mask(kBgrMasks.split[c][1]))),
                _mm256_shuffle_epi8(v[2], Mask(kBgrMasks.split[c][2])));
        }
    }
    // (B, G) and (R, G) byte pairs of pixels 0..7 and 16..23 (lo), 8..15 and 24..31 (hi).
    static void LoadPairs(const std::uint8_t* p, V* bgLo, V* bgHi, V* rgLo, V* rgHi) {
        const V v[3] = {Lanes(p, p + 48), Lanes(p + 16, p + 64), Lanes(p + 32, p + 80)};
        V* out[2][2] = {{bgLo, bgHi}, {rgLo, rgHi}};
        for (int kind = 0; kind < 2; ++kind) {
            for (int h = 0; h < 2; ++h) {
                *out[kind][h] = _mm256_or_si256(
                    _mm256_shuffle_epi8(v[h], Mask(kBgrMasks.pairs[kind][h][0])),
                    _mm256_shuffle_epi8(v[h + 1], Mask(kBgrMasks.pairs[kind][h][1])));
            }
        }
    }
    // The same pairs from 32 32-bit pixels, in the same lanes.
    static void LoadPairs32(const std::uint8_t* p, V* bgLo, V* bgHi, V* rgLo, V* rgHi) {
        const V m = Mask(kBgrMasks.pairs32);
        const V s0 = _mm256_shuffle_epi8(Lanes(p, p + 64), m);
        const V s1 = _mm256_shuffle_epi8(Lanes(p + 16, p + 80), m);
        const V s2 = _mm256_shuffle_epi8(Lanes(p + 32, p + 96), m);
        const V s3 = _mm256_shuffle_epi8(Lanes(p + 48, p + 112), m);
        *bgLo = _mm256_unpacklo_epi64(s0, s1);
        *rgLo = _mm256_unpackhi_epi64(s0, s1);
        *bgHi = _mm256_unpacklo_epi64(s2, s3);
        *rgHi = _mm256_unpackhi_epi64(s2, s3);
    }
    // 32 16-bit pixels: 0..7 and 16..23 (lo), 8..15 and 24..31 (hi).
    static void LoadWords(const std::uint8_t* p, V* lo, V* hi) {
        *lo = Lanes(p, p + 32);
        *hi = Lanes(p + 16, p + 48);
    }
    static void StoreBgr(std::uint8_t* p, V b, V g, V r) {
        for (int s = 0; s < 3; ++s) {
            const V o =
                _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, Mask(kBgrMasks.merge[s][0])),
                                                _mm256_shuffle_epi8(g, Mask(kBgrMasks.merge[s][1]))),
                                _mm256_shuffle_epi8(r, Mask(kBgrMasks.merge[s][2])));
            Store128(p + 16 * s, _mm256_castsi256_si128(o));
            Store128(p + 48 + 16 * s, _mm256_extracti128_si256(o, 1));
        }
    }
    // 16 16-bit values (0..255; 8 per lane) as 16 bytes.
    static void StoreHalf(std::uint8_t* p, V v16) {
        const V b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v16, v16), 0x08);
        Store128(p, _mm256_castsi256_si128(b));
    }
    // 8 32-bit values (0..255; 4 per lane) as 8 bytes.
    static void StoreQuarter(std::uint8_t* p, V v32) {
        const V b = _mm256_packus_epi16(_mm256_packs_epi32(v32, v32), v32);
        const V both = _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(both));
    }
    // lo holds pixels 0..7 and 16..23, hi 8..15 and 24..31.
    static void StoreHalves(std::uint8_t* p, V lo, V hi) {
        Store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(p + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
};

using K = rawsimd::Kernels<Avx>;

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
        const V a0 = Avx::Load(a + 8 * g), a1 = Avx::Load(a + 8 * g + 32);
        const V b0 = Avx::Load(b + 8 * g), b1 = Avx::Load(b + 8 * g + 32);
        // Luma bytes; the pack interleaves the lanes, the permute restores pixel order.
        Avx::Store(ya + 4 * g,
                   _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(a0, lowBytes),
                                                                _mm256_and_si256(a1, lowBytes)),
                                            0xD8));
        Avx::Store(yb + 4 * g,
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
