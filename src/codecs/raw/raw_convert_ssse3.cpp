// SPDX-License-Identifier: MIT
// The raw codecs' row kernels for SSSE3: 16 pixels per step.
#include <tmmintrin.h>

#include <cstring>

#include "codecs/raw/raw_simd_impl.h"

namespace tv {
namespace {

using rawsimd::kBgrMasks;

struct Sse {
    using V = __m128i;
    static constexpr int kPixels = 16;

    static V Zero() { return _mm_setzero_si128(); }
    static V Set16(int x) { return _mm_set1_epi16(short(x)); }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V Srli16(V a, int k) { return _mm_srli_epi16(a, k); }
    static V Srai16(V a, int k) { return _mm_srai_epi16(a, k); }
    static V Slli16(V a, int k) { return _mm_slli_epi16(a, k); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V Madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    static V Maddubs(V pixels, V coefs) { return _mm_maddubs_epi16(pixels, coefs); }
    static V Abs16(V a) { return _mm_abs_epi16(a); }
    static V Sign16(V a, V b) { return _mm_sign_epi16(a, b); }
    static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
    static V Set32(int x) { return _mm_set1_epi32(x); }
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V Packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V PackUs16(V a, V b) { return _mm_packus_epi16(a, b); }
    static V Hadd32(V a, V b) { return _mm_hadd_epi32(a, b); }
    static V Unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V Unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V Unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V Unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    // 8 chroma bytes as 16-bit values.
    static V Chroma16Half(const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(p)), _mm_setzero_si128());
    }
    // 4 chroma bytes as 16-bit values (in the low half).
    static V Chroma16Quarter(const std::uint8_t* p) {
        int word;
        std::memcpy(&word, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
    }
    static V Lo8(V a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
    static V Hi8(V a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
    static V Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void Store(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V Mask(const std::int8_t* m) { return _mm_load_si128(reinterpret_cast<const V*>(m)); }

    static void LoadBgr(const std::uint8_t* p, V* b, V* g, V* r) {
        const V v[3] = {Load(p), Load(p + 16), Load(p + 32)};
        V* out[3] = {b, g, r};
        for (int c = 0; c < 3; ++c) {
            *out[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], Mask(kBgrMasks.split[c][0])),
                                                _mm_shuffle_epi8(v[1], Mask(kBgrMasks.split[c][1]))),
                                   _mm_shuffle_epi8(v[2], Mask(kBgrMasks.split[c][2])));
        }
    }
    // (B, G) and (R, G) byte pairs of pixels 0..7 (lo) and 8..15 (hi).
    static void LoadPairs(const std::uint8_t* p, V* bgLo, V* bgHi, V* rgLo, V* rgHi) {
        const V v[3] = {Load(p), Load(p + 16), Load(p + 32)};
        V* out[2][2] = {{bgLo, bgHi}, {rgLo, rgHi}};
        for (int kind = 0; kind < 2; ++kind) {
            for (int h = 0; h < 2; ++h) {
                *out[kind][h] =
                    _mm_or_si128(_mm_shuffle_epi8(v[h], Mask(kBgrMasks.pairs[kind][h][0])),
                                 _mm_shuffle_epi8(v[h + 1], Mask(kBgrMasks.pairs[kind][h][1])));
            }
        }
    }
    // The same pairs from 16 32-bit pixels.
    static void LoadPairs32(const std::uint8_t* p, V* bgLo, V* bgHi, V* rgLo, V* rgHi) {
        const V m = Mask(kBgrMasks.pairs32);
        const V s0 = _mm_shuffle_epi8(Load(p), m), s1 = _mm_shuffle_epi8(Load(p + 16), m);
        const V s2 = _mm_shuffle_epi8(Load(p + 32), m), s3 = _mm_shuffle_epi8(Load(p + 48), m);
        *bgLo = _mm_unpacklo_epi64(s0, s1);
        *rgLo = _mm_unpackhi_epi64(s0, s1);
        *bgHi = _mm_unpacklo_epi64(s2, s3);
        *rgHi = _mm_unpackhi_epi64(s2, s3);
    }
    // 16 16-bit pixels: 0..7 (lo) and 8..15 (hi).
    static void LoadWords(const std::uint8_t* p, V* lo, V* hi) {
        *lo = Load(p);
        *hi = Load(p + 16);
    }
    static void StoreBgr(std::uint8_t* p, V b, V g, V r) {
        for (int s = 0; s < 3; ++s) {
            Store(p + 16 * s,
                  _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, Mask(kBgrMasks.merge[s][0])),
                                            _mm_shuffle_epi8(g, Mask(kBgrMasks.merge[s][1]))),
                               _mm_shuffle_epi8(r, Mask(kBgrMasks.merge[s][2]))));
        }
    }
    // 8 16-bit values (0..255) as 8 bytes.
    static void StoreHalf(std::uint8_t* p, V v16) {
        _mm_storel_epi64(reinterpret_cast<V*>(p), _mm_packus_epi16(v16, v16));
    }
    // 4 32-bit values (0..255) as 4 bytes.
    static void StoreQuarter(std::uint8_t* p, V v32) {
        const V b = _mm_packus_epi16(_mm_packs_epi32(v32, v32), v32);
        const int word = _mm_cvtsi128_si32(b);
        std::memcpy(p, &word, 4);
    }
    static void StoreHalves(std::uint8_t* p, V lo, V hi) {
        Store(p, lo);
        Store(p + 16, hi);
    }
};

using K = rawsimd::Kernels<Sse>;

// YUY2 unpacking, 16 pixels (four groups) of a row pair per step.
void Yuy2Unpack(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i lowWords = _mm_set1_epi32(0xFFFF);
    int g = 0;
    for (; g + 4 <= groups; g += 4) {
        const __m128i a0 = Sse::Load(a + 8 * g), a1 = Sse::Load(a + 8 * g + 16);
        const __m128i b0 = Sse::Load(b + 8 * g), b1 = Sse::Load(b + 8 * g + 16);
        Sse::Store(ya + 4 * g,
                   _mm_packus_epi16(_mm_and_si128(a0, lowBytes), _mm_and_si128(a1, lowBytes)));
        Sse::Store(yb + 4 * g,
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
