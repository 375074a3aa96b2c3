// SPDX-License-Identifier: MIT
// YUY2 rows for the decoders' YCbCr destinations: packed from planes, and split back into
// planes with the chroma of two rows averaged, by the kernels of a table (pixel/kernels.h).
#pragma once

#include <cstdint>

namespace tv {
namespace pixel {
struct PixelKernels;
}

// pairs pixel pairs Y0 U Y1 V into out from 2 pairs luma samples y and pairs samples u, v.
// kernels: the sequence's table (PixelTableOfLevel).
void PackYuy2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
              std::uint8_t* out, int pairs, const pixel::PixelKernels& kernels);
// Two YUY2 rows a and b of pairs pixel pairs: their luma into ya and yb, the rounded mean
// of their chroma, (a + b + 1) >> 1, into u and v (a == b gives a row's own chroma).
void SplitYuy2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya, std::uint8_t* yb,
               std::uint8_t* u, std::uint8_t* v, int pairs, const pixel::PixelKernels& kernels);

}  // namespace tv
