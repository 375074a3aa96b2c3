// SPDX-License-Identifier: MIT
// Bilinear plane resampling in 10-bit fixed point.
#pragma once

#include <cstdint>

namespace tv {
namespace pixel {
struct PixelKernels;
}

// Writes dh x dw bytes from a sh x sw source; X and S are the horizontal and vertical
// steps (source samples per destination sample, times 1024). The kernels are those of
// the table given (the sequence's level, PixelTableOfLevel); every level gives the
// same bytes.
void ResamplePlane(const std::uint8_t* src, std::uint8_t* dst, std::int32_t sh, std::int32_t sw,
                   std::int32_t dh, std::int32_t dw, std::int32_t X, std::int32_t S,
                   const pixel::PixelKernels& kernels);

}  // namespace tv
