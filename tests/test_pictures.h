// SPDX-License-Identifier: MIT
// Deterministic synthetic pictures for codec tests, and a CRC-32 of byte ranges.
//
// Plain C++17, header-only, integer arithmetic only: the same bytes come out on every
// platform and compiler, so checksums computed from these pictures can be hard-coded by
// test programs on other systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv::testpic {

struct Rgb {
    std::uint8_t r, g, b;
};

inline int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The colour of pixel (x, y) of a w x h picture before it is softened, y counted from
// the top. Smooth gradients, and coloured shapes with hard edges (a red disc, a
// blue rectangle, a green triangle in the lower left corner, a yellow diagonal bar):
// nothing in it is symmetric, so a flipped or mirrored picture never matches.
// variant shifts the shapes and the gradients, for a second, different picture.
inline Rgb PicturePixel(int x, int y, int w, int h, int variant = 0) {
    const int W = w > 0 ? w : 1, H = h > 0 ? h : 1;
    const int vx = (variant * 37) % 23, vy = (variant * 53) % 19;
    int r = 40 + 170 * x / W;
    int g = 50 + 140 * y / H;
    int b = 210 - 160 * (x + y) / (W + H);
    // Red disc, centre (0.30 w, 0.35 h), radius 0.18 min(w, h).
    const int m = W < H ? W : H;
    const long long dx = 100LL * x - 30LL * W - vx, dy = 100LL * y - 35LL * H - vy;
    const long long rad = 18LL * m;
    if (dx * dx + dy * dy <= rad * rad) {
        r = 225;
        g = 40 + 20 * y / H;
        b = 30;
    }
    // Blue rectangle in the upper right.
    if (100 * x >= 55 * W + vx && 100 * x < 88 * W && 100 * y >= 12 * H + vy && 100 * y < 42 * H) {
        r = 30;
        g = 60 + 40 * x / W;
        b = 205;
    }
    // Green triangle in the lower left corner.
    if (100 * x < 35 * W && 100LL * (H - 1 - y) < 40LL * H - 4000LL * H * x / (35LL * W) + vy) {
        r = 40;
        g = 185;
        b = 60 + 30 * x / W;
    }
    // Yellow bar along a diagonal from the lower middle to the right edge.
    const int d = 100 * (x - W / 2) - 120 * (H - 1 - y) + 200 * vx;
    if (d >= 0 && d < 9 * W && 100 * y > 50 * H) {
        r = 235;
        g = 215;
        b = 40;
    }
    return Rgb{std::uint8_t(ClampByte(r)), std::uint8_t(ClampByte(g)), std::uint8_t(ClampByte(b))};
}

// The test picture, top-down, w x h pixels: PicturePixel softened the way a camera's
// optics soften edges (a 5-tap binomial filter across and down, edges repeated), then a
// mild grey texture. Colour edges stay a few pixels wide.
inline std::vector<Rgb> MakeTestPictureRgb(int w, int h, int variant = 0) {
    if (w <= 0 || h <= 0) return {};
    std::vector<Rgb> hard(std::size_t(w) * h), across(hard.size()), out(hard.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            hard[std::size_t(y) * w + x] = PicturePixel(x, y, w, h, variant);
    static const int kTaps[5] = {1, 4, 6, 4, 1};
    auto at = [](const std::vector<Rgb>& p, int pw, int ph, int x, int y) -> const Rgb& {
        x = x < 0 ? 0 : (x >= pw ? pw - 1 : x);
        y = y < 0 ? 0 : (y >= ph ? ph - 1 : y);
        return p[std::size_t(y) * pw + x];
    };
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<Rgb>& src = pass == 0 ? hard : across;
        std::vector<Rgb>& dst = pass == 0 ? across : out;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int r = 8, g = 8, b = 8;  // rounding of the division by 16
                for (int t = 0; t < 5; ++t) {
                    const Rgb& p =
                        pass == 0 ? at(src, w, h, x + t - 2, y) : at(src, w, h, x, y + t - 2);
                    r += kTaps[t] * p.r;
                    g += kTaps[t] * p.g;
                    b += kTaps[t] * p.b;
                }
                dst[std::size_t(y) * w + x] =
                    Rgb{std::uint8_t(r / 16), std::uint8_t(g / 16), std::uint8_t(b / 16)};
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb& p = out[std::size_t(y) * w + x];
            const int tex = ((x * 5 + y * 3 + variant) % 7) - 3;
            p = Rgb{std::uint8_t(ClampByte(p.r + tex)), std::uint8_t(ClampByte(p.g + tex)),
                    std::uint8_t(ClampByte(p.b + tex))};
        }
    }
    return out;
}

// Row length in bytes of a BI_RGB bitmap, padded to 4 bytes.
inline std::size_t BitmapStride(int w, int bitCount) {
    return ((std::size_t(w) * std::size_t(bitCount) / 8) + 3) & ~std::size_t(3);
}

// The picture as a BI_RGB bitmap of 16 (5-5-5), 24 (B, G, R) or 32 (B, G, R, 0xFF)
// bits per pixel, rows at the padded stride, padding bytes 0. Bottom-up (the first row
// in memory is the bottom of the picture) unless topDown; h is the picture's height.
inline std::vector<std::uint8_t> MakeTestPicture(int w, int h, int bitCount, bool topDown = false,
                                                 int variant = 0) {
    const std::size_t stride = BitmapStride(w, bitCount);
    std::vector<std::uint8_t> bits(stride * std::size_t(h > 0 ? h : 0), 0);
    const std::vector<Rgb> picture = MakeTestPictureRgb(w, h, variant);
    for (int y = 0; y < h; ++y) {
        const int memRow = topDown ? y : h - 1 - y;
        std::uint8_t* row = bits.data() + std::size_t(memRow) * stride;
        for (int x = 0; x < w; ++x) {
            const Rgb p = picture[std::size_t(y) * w + x];
            if (bitCount == 16) {
                const unsigned word =
                    (unsigned(p.r >> 3) << 10) | (unsigned(p.g >> 3) << 5) | unsigned(p.b >> 3);
                row[2 * x] = std::uint8_t(word & 0xFF);
                row[2 * x + 1] = std::uint8_t(word >> 8);
            } else if (bitCount == 24) {
                row[3 * x] = p.b;
                row[3 * x + 1] = p.g;
                row[3 * x + 2] = p.r;
            } else if (bitCount == 32) {
                row[4 * x] = p.b;
                row[4 * x + 1] = p.g;
                row[4 * x + 2] = p.r;
                row[4 * x + 3] = 0xFF;
            }
        }
    }
    return bits;
}

// CRC-32 (the ISO-HDLC / zlib polynomial, reflected, initial and final value ~0).
inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    return Crc32(bytes.data(), bytes.size());
}

}  // namespace tv::testpic
