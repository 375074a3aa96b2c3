// SPDX-License-Identifier: MIT
// The last step of the decoders that produce planar YUV (TRQ4, YUY2): corner check,
// flip, chroma widening, optional resampling of a woven frame, conversion to RGB.
#pragma once

#include <cstdint>

#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "platform/types.h"

namespace tv {
namespace pixel {
struct PixelKernels;
}

struct OutputBuffers {
    std::uint8_t* workFrame;    // I420-shaped frame at source size
    std::uint8_t* scaledFrame;  // I420-shaped frame at destination size: weaving path to a
                                // destination other than the woven w x 2h only
    // The kernel table of the sequence's level (PixelTableOfLevel).
    const pixel::PixelKernels& kernels;
};

constexpr int kOutputWritten = 0;
constexpr int kOutputRejected = 2;  // CornerCheck failed (and is on); nothing written
constexpr int kOutputRefused = 3;   // the picture would not fit the destination; nothing written

// y: luma plane (w x h rows, or w x 2h woven rows on the weaving path), flipped in place
// on the weaving path and for 16-bit output, only read otherwise; u, v: quarter-width
// chroma planes. The destination is addressed with DibRowAddress at (xDst, yDst), so
// bottom-up and top-down bitmaps both receive the picture upright, at their real (padded)
// row stride.
int RunOutputStage(std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                   OutputOptions options, OutputBuffers buffers, const BITMAPINFOHEADER& src,
                   const BITMAPINFOHEADER& dst, void* dstBits, LONG xDst, LONG yDst);

bool CornerCheck(std::uint32_t h, std::uint32_t w, const std::uint8_t* y, const std::uint8_t* u,
                 const std::uint8_t* v);
// The "MMX" variants run the kernels of the table given (the sequence's level).
void FlipPlane(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t rows, bool mmx,
               const pixel::PixelKernels& kernels);
void WidenChroma(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n, std::uint32_t rows,
                 bool mmx, const pixel::PixelKernels& kernels);

}  // namespace tv
