// SPDX-License-Identifier: MIT
// The fixed 234-colour palette of 8-bit output and 8-bit TRQ4 input, and the dithered
// 8-bit converter.
#pragma once

#include <cstdint>

#include "pixel/converters.h"
#include "platform/types.h"

namespace tv {

constexpr int kFixedPaletteSize = 234;
extern const RGBQUAD FixedPalette[kFixedPaletteSize];

// RgbConverter interface (converters.h); both variants give identical output.
void YuvToRgb8Portable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                       int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                       std::intptr_t dstStride);
void YuvToRgb8Mmx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
                  std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                  std::intptr_t dstStride);

}  // namespace tv
