// SPDX-License-Identifier: MIT
// Internal to the pixel pipeline: the scalar models of the reduced-precision ("MMX")
// kernels and the tables of SIMD kernels that reproduce them bit for bit.
#pragma once

#include <cstdint>

#include "pixel/converters.h"
#include "platform/cpu.h"

namespace tv::pixel {

// One row pair of a 4:2:0 conversion: luma rows y0 (even) and y1 (odd), the chroma row
// they share, output rows d0 and d1; pixels [x0, x1) with x0 and x1 even.
using RowPairFn = void (*)(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                           const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1);
// The 8-bit converter also needs the row pair's position in the dither matrices.
using RowPair8Fn = void (*)(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                            const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0,
                            int x1, int lowerHalf);

// Scalar models, exact for every input.
void Rgb16ModelRows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                    const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1);
void Rgb24ModelRows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                    const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1);
void Rgb32ModelRows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                    const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1);
void Rgb8Rows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
              const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1,
              int lowerHalf);

// Whole-frame scalar models of the reduced-precision converters (sizes as their
// requirements: w a multiple of 4 (24/32) or 8 (16, 8), h even).
void YuvToRgb16Model(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                     std::intptr_t dstStride);
void YuvToRgb24Model(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                     std::intptr_t dstStride);
void YuvToRgb32Model(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                     std::intptr_t dstStride);
void YuvToRgb8Model(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                    int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                    std::intptr_t dstStride);

// Whole 4 x 4 blocks only (the reduced variant of PreDither16).
void PreDither16Model(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int h, int w);
// Rows [r0, r1) of one plane of the dither (offsets table 4 x 4), columns [c0, c1).
void PreDitherRows(std::uint8_t* plane, int stride, int r0, int r1, int c0, int c1,
                   const std::int8_t (*offsets)[4], int hi);

void FlipPlaneScalar(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t rows);
void WidenChromaScalar(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n,
                       std::uint32_t rows);
// The scaler's vertical step: out[k] = va[k] + (fy (hb[k] - ha[k])) / 1048576 (truncating
// toward zero), clamped to 0..255, for k < n.
void BlendRowsScalar(const std::int16_t* va, const std::int32_t* ha, const std::int32_t* hb,
                     std::int32_t fy, std::uint8_t* out, std::int32_t n);

// The scaler's horizontal step: with s0 = row[p[k]] and s1 = row[p[k] + 1], h[k] = 1024 s0 +
// fx[k] (s1 - s0) and v[k] = s0 + (fx[k] (s1 - s0)) / 1024 (truncating toward zero).
void InterpolateRowScalar(const std::uint8_t* row, const std::int32_t* p, const std::int32_t* fx,
                          std::int32_t* h, std::int16_t* v, std::int32_t n);

// YUY2 rows: pairs pixel pairs Y0 U Y1 V from luma y (2 pairs samples) and chroma u, v
// (pairs samples); and back, two YUY2 rows a and b to their luma ya, yb and the rounded
// mean of their chroma, (a + b + 1) >> 1, in u and v.
void PackYuy2Scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                    std::uint8_t* out, int pairs);
void SplitYuy2Scalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya,
                     std::uint8_t* yb, std::uint8_t* u, std::uint8_t* v, int pairs);

// One row: n source samples to 2n destination samples, starting at source index i0.
void WidenRow(const std::uint8_t* s, std::uint8_t* d, std::uint32_t n, std::uint32_t i0);

// The pixel pipeline's table of kernels. In the table of one instruction-set level (the
// instruction-set files' tables, PixelOwnTable) a null entry means the level has no
// kernel of its own for it; the tables PixelTableOfLevel gives have every entry. Each
// kernel assumes the size requirement of its variant (checked by the entry points) and
// reproduces the scalar model exactly; the 8-bit and 16/24/32-bit converters take their
// arguments as RgbConverter.
struct PixelKernels {
    RgbConverter rgb8;
    RgbConverter rgb16;
    RgbConverter rgb24;
    RgbConverter rgb32;
    void (*preDither16)(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int h, int w);
    void (*flip)(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t rows);
    void (*widen)(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n, std::uint32_t rows);
    // The scaler's vertical step (any n, no size requirement).
    void (*blendRows)(const std::int16_t* va, const std::int32_t* ha, const std::int32_t* hb,
                      std::int32_t fy, std::uint8_t* out, std::int32_t n);
    // The scaler's horizontal step on taps whose right neighbour is the next sample and
    // whose next three samples are inside the row (the kernel may read them).
    void (*interpolateRow)(const std::uint8_t* row, const std::int32_t* p, const std::int32_t* fx,
                           std::int32_t* h, std::int16_t* v, std::int32_t n);
    // YCbCr destinations: YUY2 rows from planes and back (any pairs).
    void (*packYuy2)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                     std::uint8_t* out, int pairs);
    void (*splitYuy2)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya,
                      std::uint8_t* yb, std::uint8_t* u, std::uint8_t* v, int pairs);
};

// Levels as SimdLevel numbers them: 1 SSE2, 2 SSSE3, 3 SSE4.1, 4 AVX2.
constexpr int kMaxSimdLevel = int(SimdLevel::kAvx2);

// The kernels of exactly one level, or an all-null table when this build or this
// processor (as Cpu() reports it now) lacks the level.
PixelKernels PixelOwnTable(int level);

// The ladder, PixelTableOfLevel (pixel/converters.h): the scalar models, each replaced by
// the kernel of the highest level up to `level` that this build has one for. Built once;
// the caller has checked that the processor has the level (CpuSimdLevel()).

#if defined(TAVRIN_X86)
// Defined in the instruction-set files.
extern const PixelKernels kPixelSse2;
extern const PixelKernels kPixelSsse3;
extern const PixelKernels kPixelAvx2;
#endif

}  // namespace tv::pixel
