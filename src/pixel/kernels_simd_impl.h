// SPDX-License-Identifier: MIT
// The pixel kernels whose SSE2 and AVX2 forms differ only in their width, written once
// over the vector traits of platform/simd_vec.h and instantiated by kernels_sse2.cpp
// (vec::Vec128, 16 bytes per vector) and kernels_avx2.cpp (vec::Vec256, 32 bytes), each
// compiled for its instruction set. Included by those two files only; everything has
// internal linkage, so that each file keeps the instructions of its own level.
#pragma once

#include <cstdint>

#include "pixel/kernels.h"
#include "pixel/row_walker.h"
#include "pixel/tables.h"

namespace tv::pixel::simd {
namespace {

// ---- 16 bits ---------------------------------------------------------------------

// Pixels of one row from their luma words (74 Y') and the duplicated chroma terms.
template <class S>
inline typename S::V Pack555(typename S::V l, typename S::V red, typename S::V green,
                             typename S::V blue) {
    using V = typename S::V;
    const V zero = S::Zero();
    const V top = S::Set16(31);
    const V r = S::Min16(S::Max16(S::Srai16(S::Add16(l, red), 9), zero), top);
    const V g = S::Min16(S::Max16(S::Srai16(S::Sub16(l, green), 9), zero), top);
    const V b = S::Min16(S::Max16(S::Srai16(S::Add16(l, blue), 9), zero), top);
    return S::Or(S::Or(S::Slli16(r, 10), S::Slli16(g, 5)), b);
}

template <class S>
void Rgb16(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
           std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst, std::intptr_t dstStride) {
    using V = typename S::V;
    constexpr int kChunk = S::kBytes;  // pixels per step; half as many chroma samples
    auto rows = [](const RowPair& p, int chunks) {
        const V zero = S::Zero();
        const V bias = S::Set16(128);
        const V k16 = S::Set8(16);
        for (int c = 0; c < chunks; ++c) {
            const V cu = S::Sub16(S::LoadU8To16(p.u + kChunk / 2 * c), bias);
            const V cv = S::Sub16(S::LoadU8To16(p.v + kChunk / 2 * c), bias);
            const V red = S::Mul16(cv, S::Set16(102));
            const V green = S::Add16(S::Mul16(cu, S::Set16(25)), S::Mul16(cv, S::Set16(52)));
            const V blue = S::Mul16(cu, S::Set16(129));
            const V rLo = S::UnpackLo16(red, red), rHi = S::UnpackHi16(red, red);
            const V gLo = S::UnpackLo16(green, green), gHi = S::UnpackHi16(green, green);
            const V bLo = S::UnpackLo16(blue, blue), bHi = S::UnpackHi16(blue, blue);
            for (int row = 0; row < 2; ++row) {
                const V yp = S::SubsU8(S::Load((row == 0 ? p.y0 : p.y1) + kChunk * c), k16);
                const V lLo = S::Mul16(S::UnpackLo8(yp, zero), S::Set16(74));
                const V lHi = S::Mul16(S::UnpackHi8(yp, zero), S::Set16(74));
                S::StoreUnpacked((row == 0 ? p.d0 : p.d1) + 2 * kChunk * c,
                                 Pack555<S>(lLo, rLo, gLo, bLo), Pack555<S>(lHi, rHi, gHi, bHi));
            }
        }
    };
    WalkRowPairs<kChunk>(y, u, v, w, h, yStride, cStride, dst, dstStride, rows,
                         ModelTail<Rgb16ModelRows>{});
}

// ---- 8 bits ----------------------------------------------------------------------

// Thresholds and luma offsets of one matrix row, repeated over a vector of columns.
template <class S>
struct DitherRow {
    typename S::V cb1, cb2, cr1, cr2, luma;
};

template <class S>
DitherRow<S> MakeDitherRow(int i) {
    alignas(32) std::int8_t cb1[S::kBytes], cb2[S::kBytes], cr1[S::kBytes], cr2[S::kBytes],
        luma[S::kBytes];
    for (int j = 0; j < S::kBytes; ++j) {
        // U >= 100 + d  <=>  U - 128 > d - 29 (signed bytes); U >= 132 + d  <=>  U - 128 > d + 3.
        cb1[j] = std::int8_t(kDitherCb[i][j & 3] - 29);
        cb2[j] = std::int8_t(kDitherCb[i][j & 3] + 3);
        cr1[j] = std::int8_t(kDitherCr[i][j & 3] - 29);
        cr2[j] = std::int8_t(kDitherCr[i][j & 3] + 3);
        luma[j] = std::int8_t(27 - kDitherLuma[i][j & 3]);
    }
    return DitherRow<S>{S::Load(cb1), S::Load(cb2), S::Load(cr1), S::Load(cr2), S::Load(luma)};
}

template <class S>
inline typename S::V PaletteIndex(typename S::V y, typename S::V us, typename S::V vs,
                                  const DitherRow<S>& m) {
    using V = typename S::V;
    const V k78 = S::Set8(78), k26 = S::Set8(26);
    const V c = S::Add8(S::And(S::Cmpgt8(us, m.cb1), k78), S::And(S::Cmpgt8(us, m.cb2), k78));
    const V r = S::Add8(S::And(S::Cmpgt8(vs, m.cr1), k26), S::And(S::Cmpgt8(vs, m.cr2), k26));
    V k = S::And(S::Srli16(S::SubsU8(y, m.luma), 3), S::Set8(0x1F));
    k = S::MinU8(k, S::Set8(25));
    return S::Add8(S::Add8(c, r), k);
}

template <class S>
void Rgb8(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
          std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst, std::intptr_t dstStride) {
    using V = typename S::V;
    constexpr int kChunk = S::kBytes;
    const DitherRow<S> matrix[4] = {MakeDitherRow<S>(0), MakeDitherRow<S>(1), MakeDitherRow<S>(2),
                                    MakeDitherRow<S>(3)};
    auto rows = [&matrix](const RowPair& p, int chunks) {
        const V flip = S::Set8(-128);
        // Local copies, which the stores through the row pointers cannot alias.
        const DitherRow<S> m0 = matrix[(p.index & 1) * 2];
        const DitherRow<S> m1 = matrix[(p.index & 1) * 2 + 1];
        for (int c = 0; c < chunks; ++c) {
            const V us = S::Xor(S::LoadDup8(p.u + kChunk / 2 * c), flip);
            const V vs = S::Xor(S::LoadDup8(p.v + kChunk / 2 * c), flip);
            S::Store(p.d0 + kChunk * c, PaletteIndex<S>(S::Load(p.y0 + kChunk * c), us, vs, m0));
            S::Store(p.d1 + kChunk * c, PaletteIndex<S>(S::Load(p.y1 + kChunk * c), us, vs, m1));
        }
    };
    WalkRowPairs<kChunk>(y, u, v, w, h, yStride, cStride, dst, dstStride, rows, Rgb8Tail{});
}

// ---- flip ------------------------------------------------------------------------

template <class S>
void Flip(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t rows) {
    using V = typename S::V;
    for (std::uint32_t r = 0; r < rows / 2; ++r) {
        std::uint8_t* a = plane + std::size_t(r) * rowBytes;
        std::uint8_t* b = plane + std::size_t(rows - 1 - r) * rowBytes;
        std::uint32_t i = 0;
        for (; i + S::kBytes <= rowBytes; i += S::kBytes) {
            const V ta = S::Load(a + i), tb = S::Load(b + i);
            S::Store(a + i, tb);
            S::Store(b + i, ta);
        }
        for (; i < rowBytes; ++i) {
            const std::uint8_t t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    }
}

}  // namespace
}  // namespace tv::pixel::simd
