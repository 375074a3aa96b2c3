// The raw codecs' SIMD row kernels, written once over a vector traits type S and
// instantiated by raw_convert_ssse3.cpp (16 pixels per step) and raw_convert_avx2.cpp
// (32 pixels per step), each compiled for its instruction set. Included by those two
// files only.
//
// The arithmetic is the scalar models' (raw_convert.cpp), rearranged so that every
// intermediate fits a 16-bit lane and every result is bit-identical:
// - Y = (66 R + 129 G + 25 B) >> 8 + 16: the sum stays below 65536 (unsigned lanes).
// - The chroma contributions 112 B - 74 G - 38 R and 112 R - 94 G - 18 B lie in
//   -28560..28560; their division by a power of two truncating toward zero is
//   (x + ((x >> 15) & (d - 1))) >> log2 d with arithmetic shifts.
// - The decoding equations (y + 516 U - 70816) / 256 etc. are split into a whole part
//   and a small remainder, e.g. B = Y + 2U - 277 + ((42 Y + 4 U + 96) >> 8); the
//   remainders stay within 16 bits. Their results are clamped to 0..255 by the
//   saturating pack, and below zero truncation and flooring clamp alike.
// Chroma sums never exceed 255 (236 for I420, 238 for YUY2, 224 for YVU9), so the
// 8-bit additions of the models never wrap and 16-bit sums are exact.
#pragma once

#include <cstdint>

#include "codecs/raw/raw_convert.h"

namespace tv::rawsimd {

// Byte masks for the three-way (de)interleaving of B, G, R bytes inside one 16-byte
// lane: pixel k's channel c is byte 3k + c of the 48 bytes of 16 pixels.
struct BgrMasks {
    alignas(16) std::int8_t split[3][3][16];  // [channel][source vector][output byte]
    alignas(16) std::int8_t merge[3][3][16];  // [output vector][channel][output byte]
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
    return m;
}

inline constexpr BgrMasks kBgrMasks = MakeBgrMasks();

template <class S>
struct Kernels {
    using V = typename S::V;
    static constexpr int N = S::kPixels;  // pixels per step

    // Trunc(x / 2^k) for signed 16-bit lanes.
    template <int K>
    static V DivTrunc(V x) {
        const V bias = S::And(S::Srai16(x, 15), S::Set16((1 << K) - 1));
        return S::Srai16(S::Add16(x, bias), K);
    }

    struct Channels16 {
        V b, g, r;
    };

    // N pixels of 24-bit input as two halves of 16-bit channel values.
    static void Widen(const std::uint8_t* p, Channels16* lo, Channels16* hi) {
        V b, g, r;
        S::LoadBgr(p, &b, &g, &r);
        lo->b = S::Lo8(b);
        hi->b = S::Hi8(b);
        lo->g = S::Lo8(g);
        hi->g = S::Hi8(g);
        lo->r = S::Lo8(r);
        hi->r = S::Hi8(r);
    }

    static V Luma(const Channels16& c) {
        const V sum = S::Add16(S::Add16(S::Mul16(c.r, S::Set16(66)), S::Mul16(c.g, S::Set16(129))),
                               S::Mul16(c.b, S::Set16(25)));
        return S::Add16(S::Srli16(sum, 8), S::Set16(16));
    }

    template <int K, int Bias>
    static V Cb(const Channels16& c) {
        const V x = S::Sub16(S::Sub16(S::Mul16(c.b, S::Set16(112)), S::Mul16(c.g, S::Set16(74))),
                             S::Mul16(c.r, S::Set16(38)));
        return S::Add16(DivTrunc<K>(x), S::Set16(Bias));
    }

    template <int K, int Bias>
    static V Cr(const Channels16& c) {
        const V x = S::Sub16(S::Sub16(S::Mul16(c.r, S::Set16(112)), S::Mul16(c.g, S::Set16(94))),
                             S::Mul16(c.b, S::Set16(18)));
        return S::Add16(DivTrunc<K>(x), S::Set16(Bias));
    }

    static void I420Encode(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                           std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
        const V ones = S::Set16(1);
        int j = 0;
        for (; j + N <= w; j += N) {
            Channels16 a0, a1, b0, b1;
            Widen(row0 + 3 * j, &a0, &a1);
            Widen(row1 + 3 * j, &b0, &b1);
            S::Store(y0 + j, S::PackUs16(Luma(a0), Luma(a1)));
            S::Store(y1 + j, S::PackUs16(Luma(b0), Luma(b1)));
            // Column sums of the two rows, then pairs across: four contributions.
            const V ulo = S::Madd16(S::Add16(Cb<10, 32>(a0), Cb<10, 32>(b0)), ones);
            const V uhi = S::Madd16(S::Add16(Cb<10, 32>(a1), Cb<10, 32>(b1)), ones);
            const V vlo = S::Madd16(S::Add16(Cr<10, 32>(a0), Cr<10, 32>(b0)), ones);
            const V vhi = S::Madd16(S::Add16(Cr<10, 32>(a1), Cr<10, 32>(b1)), ones);
            S::StoreHalf(u + j / 2, S::Packs32(ulo, uhi));
            S::StoreHalf(v + j / 2, S::Packs32(vlo, vhi));
        }
        if (j < w) I420EncodeRowsScalar(row0 + 3 * j, row1 + 3 * j, w - j, y0 + j, y1 + j, u + j / 2, v + j / 2);
    }

    static void Yuy2Encode(const std::uint8_t* row, int w, std::uint8_t* out) {
        const V ones = S::Set16(1);
        int j = 0;
        for (; j + N <= w; j += N) {
            Channels16 lo, hi;
            Widen(row + 3 * j, &lo, &hi);
            // Pair sums of the two contributions, as 16-bit values in pair order.
            const V u = S::Packs32(S::Madd16(Cb<9, 64>(lo), ones), S::Madd16(Cb<9, 64>(hi), ones));
            const V v = S::Packs32(S::Madd16(Cr<9, 64>(lo), ones), S::Madd16(Cr<9, 64>(hi), ones));
            // Words Y | C << 8 with C = U, V, U, V, ... pixel by pixel.
            const V wlo = S::Or(Luma(lo), S::Slli16(S::Unpacklo16(u, v), 8));
            const V whi = S::Or(Luma(hi), S::Slli16(S::Unpackhi16(u, v), 8));
            S::StoreHalves(out + 2 * j, wlo, whi);
        }
        if (j < w) Yuy2EncodeRowScalar(row + 3 * j, w - j, out + 2 * j);
    }

    static void Yvu9Encode(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                           std::uint8_t* v, std::uint8_t* u) {
        const V ones = S::Set16(1);
        int j = 0;
        for (; j + N <= w; j += N) {
            V ulo = S::Zero(), uhi = S::Zero(), vlo = S::Zero(), vhi = S::Zero();
            for (int t = 0; t < 4; ++t) {
                Channels16 lo, hi;
                Widen(rows[t] + 3 * j, &lo, &hi);
                S::Store(yRows[t] + j, S::PackUs16(Luma(lo), Luma(hi)));
                ulo = S::Add16(ulo, Cb<12, 8>(lo));
                uhi = S::Add16(uhi, Cb<12, 8>(hi));
                vlo = S::Add16(vlo, Cr<12, 8>(lo));
                vhi = S::Add16(vhi, Cr<12, 8>(hi));
            }
            // Pairs, then pairs of pairs: the sixteen contributions of each block.
            S::StoreQuarter(u + j / 4, S::Hadd32(S::Madd16(ulo, ones), S::Madd16(uhi, ones)));
            S::StoreQuarter(v + j / 4, S::Hadd32(S::Madd16(vlo, ones), S::Madd16(vhi, ones)));
        }
        if (j < w) {
            const std::uint8_t* r[4] = {rows[0] + 3 * j, rows[1] + 3 * j, rows[2] + 3 * j, rows[3] + 3 * j};
            std::uint8_t* y[4] = {yRows[0] + j, yRows[1] + j, yRows[2] + j, yRows[3] + j};
            Yvu9EncodeBandScalar(r, w - j, y, v + j / 4, u + j / 4);
        }
    }

    // Half a step of decoding: 16-bit Y, U, V of N / 2 pixels to B, G, R.
    static void Decode16(V y, V u, V v, V* b, V* g, V* r) {
        const V y42 = S::Mul16(y, S::Set16(42));
        // B = Y + 2U - 277 + ((42Y + 4U + 96) >> 8)
        const V bRem = S::Srli16(S::Add16(S::Add16(y42, S::Slli16(u, 2)), S::Set16(96)), 8);
        *b = S::Add16(S::Add16(y, S::Add16(u, u)), S::Sub16(bRem, S::Set16(277)));
        // G = Y - V + 135 + ((42Y - 100U + 48V + 96) >> 8), arithmetic shift
        const V gIn = S::Add16(S::Sub16(y42, S::Mul16(u, S::Set16(100))),
                               S::Add16(S::Mul16(v, S::Set16(48)), S::Set16(96)));
        *g = S::Add16(S::Sub16(y, v), S::Add16(S::Srai16(gIn, 8), S::Set16(135)));
        // R = Y + V - 224 + ((42Y + 153V + 224) >> 8), unsigned
        const V rRem = S::Srli16(S::Add16(S::Add16(y42, S::Mul16(v, S::Set16(153))), S::Set16(224)), 8);
        *r = S::Add16(S::Add16(y, v), S::Sub16(rRem, S::Set16(224)));
    }

    static void YuvToRgb24(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int n,
                           int shift, std::uint8_t* dst) {
        if (shift != 1 && shift != 2) return YuvRowToRgb24Scalar(y, u, v, n, shift, dst);
        int j = 0;
        for (; j + N <= n; j += N) {
            const V yy = S::Load(y + j);
            const V uu = shift == 1 ? S::LoadDup2(u + j / 2) : S::LoadDup4(u + j / 4);
            const V vv = shift == 1 ? S::LoadDup2(v + j / 2) : S::LoadDup4(v + j / 4);
            V blo, glo, rlo, bhi, ghi, rhi;
            Decode16(S::Lo8(yy), S::Lo8(uu), S::Lo8(vv), &blo, &glo, &rlo);
            Decode16(S::Hi8(yy), S::Hi8(uu), S::Hi8(vv), &bhi, &ghi, &rhi);
            S::StoreBgr(dst + 3 * j, S::PackUs16(blo, bhi), S::PackUs16(glo, ghi), S::PackUs16(rlo, rhi));
        }
        if (j < n) YuvRowToRgb24Scalar(y + j, u + (j >> shift), v + (j >> shift), n - j, shift, dst + 3 * j);
    }
};

}  // namespace tv::rawsimd
