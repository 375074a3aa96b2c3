// SPDX-License-Identifier: MIT
// The pictures the native golden program and the Windows test program both compress:
// the shared deterministic test pictures, plus an 8-bit form of them for the TRQ4
// codec's palettised input (plain C++17, no platform headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/test_pictures.h"

namespace tv::testpic {

// The number of fixed-palette entries an 8-bit picture may use.
constexpr int kPaletteEntries = 234;

// The shared test picture `variant` as a bottom-up BI_RGB bitmap of 8, 16, 24 or 32
// bits. 8-bit pixels are indices below kPaletteEntries made from each pixel's colour,
// so they follow the picture's gradients and edges; rows are padded with zeros.
inline std::vector<std::uint8_t> MakeCasePicture(int width, int height, int bits, int variant) {
    if (bits != 8) return MakeTestPicture(width, height, bits, false, variant);
    const std::size_t stride = BitmapStride(width, 8);
    std::vector<std::uint8_t> out(stride * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + std::size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const Rgb p = PicturePixel(x, y, width, height, variant);
            row[x] = std::uint8_t((p.r * 7 + p.g * 5 + p.b * 3) % kPaletteEntries);
        }
    }
    return out;
}

}  // namespace tv::testpic
