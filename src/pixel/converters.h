// SPDX-License-Identifier: MIT
// YUV 4:2:0 to RGB converters. Every converter has one interface and exists as a
// portable variant and as the "MMX" variant (reduced-precision packed arithmetic, run
// by SIMD kernels where the processor has them, otherwise by its scalar model).
#pragma once

#include <cstdint>

#include "platform/cpu.h"
#include "platform/types.h"

namespace tv {
namespace pixel {
struct PixelKernels;

// The reduced-precision converter of a bit count (8, 16, 24, 32) run by table k: sizes
// that meet the kernels' requirements go to k's entry, others to the portable converter.
void ConvertMmx(const PixelKernels& k, int bitCount, const std::uint8_t* y, const std::uint8_t* u,
                const std::uint8_t* v, int w, int h, std::intptr_t yStride, std::intptr_t cStride,
                std::uint8_t* dst, std::intptr_t dstStride);
}  // namespace pixel

// The pixel pipeline's kernel table of an instruction-set level the processor has (the
// ladder: every entry set, built once), for a codec to choose at its sequence's begin.
const pixel::PixelKernels& PixelTableOfLevel(SimdLevel level);

// Converts w x h pixels: plane rows at the given strides, output row k at dst + k x
// dstStride. Writes exactly w pixels per row and nothing else.
using RgbConverter = void (*)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                              int w, int h, std::intptr_t yStride, std::intptr_t cStride,
                              std::uint8_t* dst, std::intptr_t dstStride);

// The converter for a bit count (8, 16, 24, 32) and variant (useMmx: 0 portable,
// 1 MMX); false for any other bit count.
bool SelectRgbConverter(int bitCount, DWORD useMmx, RgbConverter* out);

void YuvToRgb16Portable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                        int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                        std::intptr_t dstStride);
void YuvToRgb24Portable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                        int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                        std::intptr_t dstStride);
void YuvToRgb32Portable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                        int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                        std::intptr_t dstStride);
void YuvToRgb16Mmx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                   int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                   std::intptr_t dstStride);
void YuvToRgb24Mmx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                   int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                   std::intptr_t dstStride);
void YuvToRgb32Mmx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                   int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                   std::intptr_t dstStride);

// Ordered dither applied in place before 16-bit conversion: luma h x w, chroma
// (h/2) x (w/2), rows contiguous. mmx selects the variant that skips partial blocks, run
// by the kernel table given (the sequence's level, PixelTableOfLevel).
void PreDither16(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int h, int w, bool mmx,
                 const pixel::PixelKernels& kernels);

}  // namespace tv
