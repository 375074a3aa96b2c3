// Deterministic test pictures as BI_RGB bitmaps, the same bytes on every build (plain
// C++17, no platform headers): the native golden program and the Windows test program
// both make their input from here, so their outputs can be compared byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv::testpic {

// Bytes per row of a BI_RGB bitmap: whole bytes, rounded up to a multiple of 4.
inline std::size_t Stride(int width, int bits) {
    return ((std::size_t(width) * std::size_t(bits) + 31) / 32) * 4;
}

// The number of fixed-palette entries an 8-bit picture may use.
constexpr int kPaletteEntries = 234;

// A picture of width x height pixels at 8, 16 (5-5-5), 24 or 32 bits, stored bottom-up
// (the first row in memory is the bottom of the picture), rows padded to 4 bytes with
// zeros. The content mixes smooth gradients, a hard-edged block and noise, varied by
// the seed; 8-bit pixels are indices below kPaletteEntries.
inline std::vector<std::uint8_t> MakePicture(int width, int height, int bits, std::uint32_t seed) {
    const std::size_t stride = Stride(width, bits);
    std::vector<std::uint8_t> out(stride * std::size_t(height), 0);
    std::uint32_t state = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
    if (state == 0) state = 1;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    const int w = width > 1 ? width - 1 : 1;
    const int h = height > 1 ? height - 1 : 1;
    for (int row = 0; row < height; ++row) {
        // row counts from the top of the picture; the bitmap is stored bottom-up.
        std::uint8_t* p = out.data() + std::size_t(height - 1 - row) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t n = next();
            const int noise = int(n & 31) - 16;
            int r = (x * 255) / w;
            int g = (row * 255) / h;
            int b = int((std::uint32_t(x + row) * 2 + seed * 37) & 255);
            const bool block = x >= width / 4 && x < width / 2 && row >= height / 3 &&
                               row < (2 * height) / 3;
            if (block) {
                r = 255 - r;
                g = int(seed * 91) & 255;
                b = 255 - b;
            }
            r = clamp(r + noise);
            g = clamp(g - noise / 2);
            b = clamp(b + int((n >> 8) & 15) - 8);
            switch (bits) {
                case 8:
                    p[x] = std::uint8_t((r * 7 + g * 5 + b * 3 + int((n >> 16) & 7)) %
                                        kPaletteEntries);
                    break;
                case 16: {
                    const unsigned v = (unsigned(r >> 3) << 10) | (unsigned(g >> 3) << 5) |
                                       unsigned(b >> 3);
                    p[2 * x] = std::uint8_t(v & 0xFF);
                    p[2 * x + 1] = std::uint8_t(v >> 8);
                    break;
                }
                case 24:
                    p[3 * x] = std::uint8_t(b);
                    p[3 * x + 1] = std::uint8_t(g);
                    p[3 * x + 2] = std::uint8_t(r);
                    break;
                default:
                    p[4 * x] = std::uint8_t(b);
                    p[4 * x + 1] = std::uint8_t(g);
                    p[4 * x + 2] = std::uint8_t(r);
                    p[4 * x + 3] = std::uint8_t((n >> 24) & 0xFF);
                    break;
            }
        }
    }
    return out;
}

}  // namespace tv::testpic
