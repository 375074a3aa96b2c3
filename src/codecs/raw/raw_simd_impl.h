// SPDX-License-Identifier: MIT
// The raw codecs' SIMD row kernels, written once over the vector traits of
// platform/simd_vec.h and instantiated by raw_convert_ssse3.cpp (vec::Vec128, 16 pixels
// per step) and raw_convert_avx2.cpp (vec::Vec256, 32 pixels per step: the two 128-bit
// lanes hold pixels 0..15 and 16..31, so that the in-lane byte shuffles of 24-bit pixels
// work as in the 16-pixel kernels; 32-bit pixels are taken in the grouped order of
// Kernels::kGrouped), each compiled for its instruction set. Included by those two files
// only.
//
// The arithmetic is the scalar models' (raw_convert.cpp), rearranged so that every
// intermediate fits a 16-bit lane and every result is bit-identical:
// - RGB pixels (24-bit, 32-bit or 5-5-5, each read as it is stored) are taken as byte
//   pairs (B, G) and (R, G), multiplied by signed byte coefficients and summed pairwise
//   (pmaddubsw); no pair sum saturates:
//   Y: (25 B + 73 G) + (66 R + 56 G), below 65536 read unsigned, then >> 8 and + 16;
//   Cb: (112 B - 74 G) + (-38 R), Cr: (-18 B - 94 G) + (112 R), both in -28560..28560.
// - A division of a contribution by 2^k truncating toward zero is its magnitude
//   shifted right with its sign put back; the biases are added once per chroma sample
//   (4 x 32, 2 x 64, 16 x 8) instead of once per contribution.
// - I420 (and YUY2 from 32-bit pixels on AVX2) sum the truncated contributions as
//   signed bytes (at most 27 and 55 in magnitude, 108 and 110 for a sample's sum): the
//   two rows' bytes added, then each pair of pixels by one multiply-add of unsigned ones
//   by the signed bytes.
// - The decoding equations (298 Y + 516 U - 70816) / 256 etc. are split into a whole
//   part and a remainder below 65536, e.g. B = Y + 2U - 277 + ((42 Y + 4 U + 96) >> 8);
//   the chroma parts are formed once per chroma sample. Results are clamped to 0..255
//   by the saturating pack; below zero truncation and flooring clamp alike.
// Chroma sums never exceed 255 (236 for I420, 238 for YUY2, 224 for YVU9), so the
// 8-bit additions of the models never wrap and 16-bit sums are exact.
#pragma once

#include <cstdint>

#include "codecs/raw/raw_convert.h"
#include "platform/simd_vec.h"

namespace tv::rawsimd {
namespace {

// Operations the vector traits do not name, for both widths (internal linkage: each
// including file is compiled for its own instruction set).
inline __m128i Packs16(__m128i a, __m128i b) { return _mm_packs_epi16(a, b); }
// The low 8 bytes of each 128-bit lane to p, in lane order, and the high 8 to q.
inline void StoreHalves(std::uint8_t* p, std::uint8_t* q, __m128i x) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_unpackhi_epi64(x, x));
}
// One lane has no grouped order (see Kernels::kGrouped).
inline __m128i Ungroup32(__m128i x) { return x; }
#if defined(__AVX2__)
inline __m256i Packs16(__m256i a, __m256i b) { return _mm256_packs_epi16(a, b); }
inline void StoreHalves(std::uint8_t* p, std::uint8_t* q, __m256i x) {
    const __m256i halves = _mm256_permute4x64_epi64(x, 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(halves));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_extracti128_si256(halves, 1));
}
// Groups of four 32-bit values (or of four pixels' bytes) in grouped order, lane 0
// holding groups 0, 2, 4, 6 and lane 1 groups 1, 3, 5, 7, put in order.
inline __m256i Ungroup32(__m256i x) {
    return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}
// StoreHalves of chroma samples in grouped order: lane 0 holds the U samples of pixel
// groups 0, 2, 4, 6 (two each), then their V samples, lane 1 those of groups 1, 3, 5, 7.
inline void StoreHalvesGrouped(std::uint8_t* p, std::uint8_t* q, __m256i x, __m256i order) {
    const __m256i halves = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(x, 0xD8), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(halves));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_extracti128_si256(halves, 1));
}
// The words of a pair of lo and hi vectors in grouped order (lo: groups 0, 2 | 1, 3;
// hi: groups 4, 6 | 5, 7), stored in pixel order (64 bytes).
inline void StoreGroupedWords(std::uint8_t* p, __m256i lo, __m256i hi) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute4x64_epi64(lo, 0xD8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_permute4x64_epi64(hi, 0xD8));
}
#endif

}  // namespace

// Byte masks for the three-way (de)interleaving of B, G, R bytes inside one 16-byte
// lane: pixel k's channel c is byte 3k + c of the 48 bytes of 16 pixels.
struct BgrMasks {
    alignas(16) std::int8_t split[3][3][16];  // [channel][source vector][output byte]
    alignas(16) std::int8_t merge[3][3][16];  // [output vector][channel][output byte]
    // Byte pairs (B, G) and (R, G) of pixels 8h .. 8h + 7, from source vectors h and
    // h + 1: [pair kind][h][which of the two vectors][output byte].
    alignas(16) std::int8_t pairs[2][2][2][16];
    // Four 32-bit pixels (B, G, R, X) to their (B, G) pairs in the low 8 bytes and their
    // (R, G) pairs in the high 8 bytes.
    alignas(16) std::int8_t pairs32[16];
    // Two halves of 8 bytes (or of four 16-bit units) interleaved by pairs: bytes
    // 0, 1, 8, 9, 2, 3, 10, 11, ...
    alignas(16) std::int8_t pairOrder[16];
};

constexpr BgrMasks MakeBgrMasks() {
    BgrMasks m{};
    for (int c = 0; c < 3; ++c) {
        for (int s = 0; s < 3; ++s) {
            for (int k = 0; k < 16; ++k) {
                const int src = 3 * k + c;
                m.split[c][s][k] = std::int8_t(src / 16 == s ? src % 16 : 0x80);
            }
        }
    }
    for (int s = 0; s < 3; ++s) {
        for (int c = 0; c < 3; ++c) {
            for (int p = 0; p < 16; ++p) {
                const int o = 16 * s + p;
                m.merge[s][c][p] = std::int8_t(o % 3 == c ? o / 3 : 0x80);
            }
        }
    }
    for (int kind = 0; kind < 2; ++kind) {
        for (int h = 0; h < 2; ++h) {
            for (int t = 0; t < 2; ++t) {
                for (int p = 0; p < 16; ++p) {
                    const int k = 8 * h + p / 2;
                    const int c = p % 2 == 1 ? 1 : (kind == 0 ? 0 : 2);
                    const int src = 3 * k + c;
                    m.pairs[kind][h][t][p] = std::int8_t(src / 16 == h + t ? src % 16 : 0x80);
                }
            }
        }
    }
    for (int p = 0; p < 16; ++p) {
        const int k = (p % 8) / 2;
        const int c = p % 2 == 1 ? 1 : (p < 8 ? 0 : 2);
        m.pairs32[p] = std::int8_t(4 * k + c);
        m.pairOrder[p] = std::int8_t((p / 4) * 2 + (p % 4 >= 2 ? 8 : 0) + p % 2);
    }
    return m;
}

inline constexpr BgrMasks kBgrMasks = MakeBgrMasks();

template <class S>
struct Kernels {
    using V = typename S::V;
    static constexpr int N = S::kBytes;  // pixels per step: a byte of luma each

    static V Mask(const std::int8_t* m) { return S::Repeat16Aligned(m); }

    // 32-bit pixels on 32-byte vectors are loaded whole, eight a vector, rather than 16
    // bytes a lane (two broadcasts and a blend per vector cost more than the rest of
    // the loading): a step's groups of four pixels g = 0..7 then come in grouped order,
    // lo holding groups 0, 2 (lane 0) and 1, 3 (lane 1), hi groups 4, 6 and 5, 7.
    // Every result is put back in pixel order once, where it is stored. Other depths and
    // 16-byte vectors have the lane order: lo pixels 0..7 | 16..23, hi 8..15 | 24..31.
    template <int Bits>
    static constexpr bool kGrouped = Bits == 32 && N == 32;

    // Planes of B, G, R bytes (16 pixels a lane) as 24-bit pixels.
    static void StoreBgr(std::uint8_t* p, V b, V g, V r) {
        for (int s = 0; s < 3; ++s) {
            const V o = S::Or(S::Or(S::Shuffle8(b, Mask(kBgrMasks.merge[s][0])),
                                    S::Shuffle8(g, Mask(kBgrMasks.merge[s][1]))),
                              S::Shuffle8(r, Mask(kBgrMasks.merge[s][2])));
            S::StoreLanes(p + 16 * s, 48, o);
        }
    }
    // (B, G) and (R, G) byte pairs of the first 8 pixels of each lane (lo) and of the
    // last 8 (hi), from 24-bit pixels.
    static void LoadPairs24(const std::uint8_t* p, V* bgLo, V* bgHi, V* rgLo, V* rgHi) {
        const V v[3] = {S::LoadLanes(p, 48), S::LoadLanes(p + 16, 48), S::LoadLanes(p + 32, 48)};
        V* out[2][2] = {{bgLo, bgHi}, {rgLo, rgHi}};
        for (int kind = 0; kind < 2; ++kind) {
            for (int h = 0; h < 2; ++h) {
                *out[kind][h] = S::Or(S::Shuffle8(v[h], Mask(kBgrMasks.pairs[kind][h][0])),
                                      S::Shuffle8(v[h + 1], Mask(kBgrMasks.pairs[kind][h][1])));
            }
        }
    }
    // The same pairs from 32-bit pixels, in grouped order on 32-byte vectors.
    static void LoadPairs32(const std::uint8_t* p, V* bgLo, V* bgHi, V* rgLo, V* rgHi) {
        const V m = Mask(kBgrMasks.pairs32);
        const V s0 = S::Shuffle8(S::Load(p), m);
        const V s1 = S::Shuffle8(S::Load(p + N), m);
        const V s2 = S::Shuffle8(S::Load(p + 2 * N), m);
        const V s3 = S::Shuffle8(S::Load(p + 3 * N), m);
        *bgLo = S::UnpackLo64(s0, s1);
        *rgLo = S::UnpackHi64(s0, s1);
        *bgHi = S::UnpackLo64(s2, s3);
        *rgHi = S::UnpackHi64(s2, s3);
    }

    // Trunc(x / 2^k) for signed 16-bit lanes: the magnitude shifted, the sign put back.
    template <int K>
    static V DivTrunc(V x) {
        return S::Sign16(S::Srli16(S::Abs16(x), K), x);
    }

    // Half of a step's pixels (8 per 128-bit lane) as byte pairs (B, G) and (R, G), the
    // shape in which one multiply-add of unsigned bytes by signed coefficients gives
    // two terms of each sum.
    struct Pairs {
        V bg, rg;
    };

    // A step's pixels from a row of the given depth (24: B, G, R; 32: B, G, R, X; 16:
    // 5-5-5, each channel's five bits put at the top of its byte as the models do).
    template <int Bits>
    static void LoadPairs(const std::uint8_t* p, Pairs* lo, Pairs* hi) {
        if constexpr (Bits == 24) {
            LoadPairs24(p, &lo->bg, &hi->bg, &lo->rg, &hi->rg);
        } else if constexpr (Bits == 32) {
            LoadPairs32(p, &lo->bg, &hi->bg, &lo->rg, &hi->rg);
        } else {
            // 16-bit pixels: the first 8 of each lane (lo), the last 8 (hi).
            const V wlo = S::LoadLanes(p, 32), whi = S::LoadLanes(p + 16, 32);
            Expand555(wlo, lo);
            Expand555(whi, hi);
        }
    }

    // 5-5-5 words to (B, G) and (R, G) pairs: B = (w & 0x1F) << 3, G = (w >> 2) & 0xF8,
    // R = (w >> 7) & 0xF8, G in the high byte of both.
    static void Expand555(V w, Pairs* out) {
        const V g = S::And(S::Slli16(w, 6), S::Set16(0xF800));
        const V low = S::Set16(0x00F8);
        out->bg = S::Or(S::And(S::Slli16(w, 3), low), g);
        out->rg = S::Or(S::And(S::Srli16(w, 7), low), g);
    }

    // The scalar models of each depth, for the tails.
    template <int Bits>
    static constexpr I420EncodeRows kI420Model = Bits == 24   ? I420EncodeRowsScalar
                                                 : Bits == 32 ? I420EncodeRows32Scalar
                                                              : I420EncodeRows16Scalar;
    template <int Bits>
    static constexpr Yuy2EncodeRow kYuy2Model = Bits == 24   ? Yuy2EncodeRowScalar
                                                : Bits == 32 ? Yuy2EncodeRow32Scalar
                                                             : Yuy2EncodeRow16Scalar;
    template <int Bits>
    static constexpr Yvu9EncodeBand kYvu9Model = Bits == 24   ? Yvu9EncodeBandScalar
                                                 : Bits == 32 ? Yvu9EncodeBand32Scalar
                                                              : Yvu9EncodeBand16Scalar;

    static V Coefs(int first, int second) { return S::Set16((second << 8) | (first & 0xFF)); }

    // 66 R + 129 G + 25 B as (25 B + 73 G) + (66 R + 56 G): each product pair stays
    // below 32768 and the sum below 65536, read unsigned; then >> 8 (the + 16 is added
    // to the packed bytes).
    static V LumaSum(const Pairs& c) {
        return S::Srli16(
            S::Add16(S::Maddubs16(c.bg, Coefs(25, 73)), S::Maddubs16(c.rg, Coefs(66, 56))), 8);
    }

    // Contributions without their bias (added once per chroma sample): Trunc of
    // (112 B - 74 G - 38 R) / 2^K and of (112 R - 94 G - 18 B) / 2^K.
    template <int K>
    static V Cb(const Pairs& c) {
        return DivTrunc<K>(
            S::Add16(S::Maddubs16(c.bg, Coefs(112, -74)), S::Maddubs16(c.rg, Coefs(-38, 0))));
    }
    template <int K>
    static V Cr(const Pairs& c) {
        return DivTrunc<K>(
            S::Add16(S::Maddubs16(c.bg, Coefs(-18, -94)), S::Maddubs16(c.rg, Coefs(112, 0))));
    }

    static V PackLuma(const Pairs& lo, const Pairs& hi) {
        return S::Add8(S::PackUs16(LumaSum(lo), LumaSum(hi)), S::Set16(0x1010));
    }
    // A step's luma bytes in pixel order.
    template <int Bits>
    static void StoreLuma(std::uint8_t* p, const Pairs& lo, const Pairs& hi) {
        if constexpr (kGrouped<Bits>) {
            S::Store(p, Ungroup32(PackLuma(lo, hi)));
        } else {
            S::Store(p, PackLuma(lo, hi));
        }
    }

    // A row's truncated contributions of a step as signed bytes in pixel order, Cb and
    // Cr (each within -27..27 for I420, -55..55 for YUY2).
    template <int K>
    static void ChromaBytes(const Pairs& lo, const Pairs& hi, V* cb, V* cr) {
        *cb = Packs16(Cb<K>(lo), Cb<K>(hi));
        *cr = Packs16(Cr<K>(lo), Cr<K>(hi));
    }

    template <int Bits>
    static void I420Encode(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                           std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
        constexpr int kB = Bits / 8;  // bytes per pixel
        const V ones = S::Set8(1);
        const V bias = S::Set8(-128);
        int j = 0;
        for (; j + N <= w; j += N) {
            // Each row's contributions as bytes; the two rows' column sums (-54..54),
            // then pairs across (unsigned ones times signed bytes) give the four
            // contributions of each sample (-108..108), packed to bytes, U then V in
            // each lane; the four biases of 32 are one + 128, modulo 256 (the sums with
            // the bias lie in 20..236).
            Pairs lo, hi;
            LoadPairs<Bits>(row0 + kB * j, &lo, &hi);
            StoreLuma<Bits>(y0 + j, lo, hi);
            V cb0, cr0, cb1, cr1;
            ChromaBytes<10>(lo, hi, &cb0, &cr0);
            LoadPairs<Bits>(row1 + kB * j, &lo, &hi);
            StoreLuma<Bits>(y1 + j, lo, hi);
            ChromaBytes<10>(lo, hi, &cb1, &cr1);
            const V su = S::Maddubs16(ones, S::Add8(cb0, cb1));
            const V sv = S::Maddubs16(ones, S::Add8(cr0, cr1));
            const V uv = S::Xor(Packs16(su, sv), bias);
            if constexpr (kGrouped<Bits>) {
                StoreHalvesGrouped(u + j / 2, v + j / 2, uv, Mask(kBgrMasks.pairOrder));
            } else {
                StoreHalves(u + j / 2, v + j / 2, uv);
            }
        }
        if (j < w)
            kI420Model<Bits>(row0 + kB * j, row1 + kB * j, w - j, y0 + j, y1 + j, u + j / 2,
                             v + j / 2);
    }

    // A step's chroma words C = U, V, U, V, ... pixel by pixel, for the lo and hi halves
    // of its pixels: each pair of pixels' two truncated contributions summed (-110..110).
    // 32-bit pixels on 32-byte vectors take the contributions as bytes, Cb then Cr in
    // each lane, interleaved by pixel pairs and summed by one multiply-add of unsigned
    // ones by the signed bytes; the others sum 16-bit pairs into 32 bits and pack them,
    // which measured faster where the loading of the pixels keeps the shuffle unit busy.
    template <int Bits>
    static void Yuy2Chroma(const Pairs& lo, const Pairs& hi, V* clo, V* chi) {
        if constexpr (kGrouped<Bits>) {
            const V ones = S::Set8(1), order = Mask(kBgrMasks.pairOrder);
            *clo = S::Maddubs16(ones, S::Shuffle8(Packs16(Cb<9>(lo), Cr<9>(lo)), order));
            *chi = S::Maddubs16(ones, S::Shuffle8(Packs16(Cb<9>(hi), Cr<9>(hi)), order));
        } else {
            const V ones = S::Set16(1);
            const V u = S::Packs32(S::Madd16(Cb<9>(lo), ones), S::Madd16(Cb<9>(hi), ones));
            const V v = S::Packs32(S::Madd16(Cr<9>(lo), ones), S::Madd16(Cr<9>(hi), ones));
            *clo = S::UnpackLo16(u, v);
            *chi = S::UnpackHi16(u, v);
        }
    }

    template <int Bits>
    static void Yuy2Encode(const std::uint8_t* row, int w, std::uint8_t* out) {
        constexpr int kB = Bits / 8;  // bytes per pixel
        // Both biases in one addition to the words Y | C << 8: the luma's 16 to the low
        // byte (Y + 16 <= 235, no carry) and the chroma's 2 x 64 to the high byte, where
        // the pair sum C (-110..110) stands modulo 256 and C + 128 lies in 18..238.
        const V biases = S::Set16((2 * 64) << 8 | 16);
        int j = 0;
        for (; j + N <= w; j += N) {
            Pairs lo, hi;
            LoadPairs<Bits>(row + kB * j, &lo, &hi);
            V clo, chi;
            Yuy2Chroma<Bits>(lo, hi, &clo, &chi);
            const V wlo = S::Add16(S::Or(LumaSum(lo), S::Slli16(clo, 8)), biases);
            const V whi = S::Add16(S::Or(LumaSum(hi), S::Slli16(chi, 8)), biases);
            if constexpr (kGrouped<Bits>) {
                StoreGroupedWords(out + 2 * j, wlo, whi);
            } else {
                S::StoreUnpacked(out + 2 * j, wlo, whi);
            }
        }
        if (j < w) kYuy2Model<Bits>(row + kB * j, w - j, out + 2 * j);
    }

    template <int Bits>
    static void Yvu9Encode(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                           std::uint8_t* v, std::uint8_t* u) {
        constexpr int kB = Bits / 8;  // bytes per pixel
        const V ones = S::Set16(1);
        const V bias = S::Set32(16 * 8);
        int j = 0;
        for (; j + N <= w; j += N) {
            V ulo = S::Zero(), uhi = S::Zero(), vlo = S::Zero(), vhi = S::Zero();
            for (int t = 0; t < 4; ++t) {
                Pairs lo, hi;
                LoadPairs<Bits>(rows[t] + kB * j, &lo, &hi);
                StoreLuma<Bits>(yRows[t] + j, lo, hi);
                ulo = S::Add16(ulo, Cb<12>(lo));
                uhi = S::Add16(uhi, Cb<12>(hi));
                vlo = S::Add16(vlo, Cr<12>(lo));
                vhi = S::Add16(vhi, Cr<12>(hi));
            }
            // Pairs, then pairs of pairs: the sixteen contributions of each block, and
            // sixteen biases of 8.
            V su = S::Add32(S::Hadd32(S::Madd16(ulo, ones), S::Madd16(uhi, ones)), bias);
            V sv = S::Add32(S::Hadd32(S::Madd16(vlo, ones), S::Madd16(vhi, ones)), bias);
            if constexpr (kGrouped<Bits>) {
                su = Ungroup32(su);
                sv = Ungroup32(sv);
            }
            S::StoreU32AsU8(u + j / 4, su);
            S::StoreU32AsU8(v + j / 4, sv);
        }
        if (j < w) {
            const std::uint8_t* r[4] = {rows[0] + kB * j, rows[1] + kB * j, rows[2] + kB * j,
                                        rows[3] + kB * j};
            std::uint8_t* y[4] = {yRows[0] + j, yRows[1] + j, yRows[2] + j, yRows[3] + j};
            kYvu9Model<Bits>(r, w - j, y, v + j / 4, u + j / 4);
        }
    }

    // The chroma parts of the three decoding sums, per chroma sample (16-bit):
    //   B = Y + (2U - 277) + ((42 Y + (4U + 96)) >> 8)
    //   G = Y + (135 - V) + ((42 Y + (48 V - 100 U + 96)) >> 8)   arithmetic shift
    //   R = Y + (V - 224) + ((42 Y + (153 V + 224)) >> 8)          unsigned
    struct ChromaTerms {
        V bWhole, bPart, gWhole, gPart, rWhole, rPart;
    };

    static ChromaTerms Terms(V u, V v) {
        ChromaTerms t;
        t.bWhole = S::Sub16(S::Add16(u, u), S::Set16(277));
        t.bPart = S::Add16(S::Slli16(u, 2), S::Set16(96));
        t.gWhole = S::Sub16(S::Set16(135), v);
        t.gPart =
            S::Add16(S::Sub16(S::Mul16(v, S::Set16(48)), S::Mul16(u, S::Set16(100))), S::Set16(96));
        t.rWhole = S::Sub16(v, S::Set16(224));
        t.rPart = S::Add16(S::Mul16(v, S::Set16(153)), S::Set16(224));
        return t;
    }

    // Each term spread to the pixels it serves: shift 1, two pixels per sample; shift
    // 2, four. lo and hi are the halves of the step's pixels (as UnpackLo8 and UnpackHi8 of
    // the luma with zero give them).
    template <int Shift>
    static void Spread(V t, V* lo, V* hi) {
        if constexpr (Shift == 1) {
            *lo = S::UnpackLo16(t, t);
            *hi = S::UnpackHi16(t, t);
        } else {
            const V d = S::UnpackLo16(t, t);
            *lo = S::UnpackLo32(d, d);
            *hi = S::UnpackHi32(d, d);
        }
    }

    static void Pixels(V y, const ChromaTerms& t, V* b, V* g, V* r) {
        const V y42 = S::Mul16(y, S::Set16(42));
        *b = S::Add16(S::Add16(y, t.bWhole), S::Srli16(S::Add16(y42, t.bPart), 8));
        *g = S::Add16(S::Add16(y, t.gWhole), S::Srai16(S::Add16(y42, t.gPart), 8));
        *r = S::Add16(S::Add16(y, t.rWhole), S::Srli16(S::Add16(y42, t.rPart), 8));
    }

    template <int Shift>
    static void DecodeRows(const std::uint8_t* const* y, std::uint8_t* const* dst, int rows,
                           const std::uint8_t* u, const std::uint8_t* v, int n) {
        int j = 0;
        for (; j + N <= n; j += N) {
            const V uu = Shift == 1 ? S::LoadU8To16(u + j / 2) : S::LoadQuarterU8To16(u + j / 4);
            const V vv = Shift == 1 ? S::LoadU8To16(v + j / 2) : S::LoadQuarterU8To16(v + j / 4);
            const ChromaTerms t = Terms(uu, vv);
            ChromaTerms lo, hi;
            Spread<Shift>(t.bWhole, &lo.bWhole, &hi.bWhole);
            Spread<Shift>(t.bPart, &lo.bPart, &hi.bPart);
            Spread<Shift>(t.gWhole, &lo.gWhole, &hi.gWhole);
            Spread<Shift>(t.gPart, &lo.gPart, &hi.gPart);
            Spread<Shift>(t.rWhole, &lo.rWhole, &hi.rWhole);
            Spread<Shift>(t.rPart, &lo.rPart, &hi.rPart);
            // The rows sharing the chroma row reuse its spread terms.
            for (int row = 0; row < rows; ++row) {
                const V yy = S::Load(y[row] + j);
                V blo, glo, rlo, bhi, ghi, rhi;
                Pixels(S::UnpackLo8(yy, S::Zero()), lo, &blo, &glo, &rlo);
                Pixels(S::UnpackHi8(yy, S::Zero()), hi, &bhi, &ghi, &rhi);
                // The saturating pack clamps to 0..255.
                StoreBgr(dst[row] + 3 * j, S::PackUs16(blo, bhi), S::PackUs16(glo, ghi),
                         S::PackUs16(rlo, rhi));
            }
        }
        if (j < n) {
            for (int t = 0; t < rows; ++t) {
                YuvRowToRgb24Scalar(y[t] + j, u + (j >> Shift), v + (j >> Shift), n - j, Shift,
                                    dst[t] + 3 * j);
            }
        }
    }

    static void YuvToRgb24(const std::uint8_t* const* y, std::uint8_t* const* dst, int rows,
                           const std::uint8_t* u, const std::uint8_t* v, int n, int shift) {
        if (shift == 1) return DecodeRows<1>(y, dst, rows, u, v, n);
        if (shift == 2) return DecodeRows<2>(y, dst, rows, u, v, n);
        YuvRowsToRgb24Scalar(y, dst, rows, u, v, n, shift);
    }

    // The kernel table of this instruction set (its YUY2 unpacking written apart).
    static constexpr RawKernels Table(Yuy2UnpackRows unpack) {
        return RawKernels{
            .i420Encode = I420Encode<24>,
            .yuy2Encode = Yuy2Encode<24>,
            .yvu9Encode = Yvu9Encode<24>,
            .yuvToRgb24 = YuvToRgb24,
            .yuy2Unpack = unpack,
            .i420Encode32 = I420Encode<32>,
            .yuy2Encode32 = Yuy2Encode<32>,
            .yvu9Encode32 = Yvu9Encode<32>,
            .i420Encode16 = I420Encode<16>,
            .yuy2Encode16 = Yuy2Encode<16>,
            .yvu9Encode16 = Yvu9Encode<16>,
        };
    }
};

}  // namespace tv::rawsimd
