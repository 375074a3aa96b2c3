// SPDX-License-Identifier: MIT
// TRQ4's decoded planes written into a YCbCr destination (the private ICM_TAVRIN_YCBCR
// switch), in place of the output stage's RGB conversion.
#pragma once

#include <cstdint>

#include "platform/bitmap.h"
#include "platform/types.h"

namespace tv {
namespace pixel {
struct PixelKernels;
}

// y: W x H luma; u, v: (W / 4) x (H / 2) chroma, one sample per 4 x 2 block, rows packed
// (W a multiple of 4, H even, as every decodable frame). dst names the layout (T4PL,
// I420, YV12 or YUY2) and has the frame's size; dstBits is written top-down. scratch
// holds W bytes (two widened chroma rows for YUY2). Returns kOutputWritten, or
// kOutputRejected when the corner check is on and refuses the picture (nothing written).
int WriteTrq4Ycbcr(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                   std::uint32_t W, std::uint32_t H, const OutputOptions& options,
                   const pixel::PixelKernels& kernels, std::uint8_t* scratch,
                   const BITMAPINFOHEADER& dst, void* dstBits);

}  // namespace tv
