// SPDX-License-Identifier: MIT
// The fixed 234-colour palette (a 3 x 3 x 26 YUV cube) and the ordered-dither 8-bit
// converter that indexes it.
#include "pixel/palette.h"

#include <array>

#include "pixel/kernels.h"
#include "pixel/row_walker.h"
#include "pixel/tables.h"

namespace tv {
namespace {

constexpr std::array<RGBQUAD, kFixedPaletteSize> MakePalette() {
    constexpr int dR[3] = {-55, 0, 55};
    constexpr int dB[3] = {-44, 0, 44};
    constexpr int dG[3][3] = {{39, 26, 14}, {13, 0, -13}, {-14, -26, -39}};
    std::array<RGBQUAD, kFixedPaletteSize> p{};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 26; ++k) {
                const int g = 15 + 9 * k;
                RGBQUAD& e = p[std::size_t(78 * c + 26 * r + k)];
                e.rgbRed = BYTE(pixel::Clamp(g + dR[r], 0, 255));
                e.rgbGreen = BYTE(pixel::Clamp(g + dG[c][r], 0, 255));
                e.rgbBlue = BYTE(pixel::Clamp(g + dB[c], 0, 255));
                e.rgbReserved = 0;
            }
        }
    }
    // Five entries of the palette in use depart from the cube's rule, all in green.
    p[75].rgbGreen = 255;
    p[76].rgbGreen = 255;
    p[77].rgbGreen = 255;
    p[103].rgbGreen = 255;
    p[181].rgbGreen = 228;
    return p;
}

constexpr std::array<RGBQUAD, kFixedPaletteSize> kPalette = MakePalette();

// Palette index of one pixel; mi, mj are its row and column modulo 4.
inline std::uint8_t Index8(int y, int u, int v, int mi, int mj) {
    const int dcb = pixel::kDitherCb[mi][mj];
    const int dcr = pixel::kDitherCr[mi][mj];
    const int c = (u >= 100 + dcb) + (u >= 132 + dcb);
    const int r = (v >= 100 + dcr) + (v >= 132 + dcr);
    int t = y + pixel::kDitherLuma[mi][mj] - 27;
    if (t < 0) t = 0;
    int k = t >> 3;
    if (k > 25) k = 25;
    return std::uint8_t(78 * c + 26 * r + k);
}

}  // namespace

// Copied out of the constexpr array so that the palette has one address for its users.
const RGBQUAD FixedPalette[kFixedPaletteSize] = {
#define TV_E(i) kPalette[i]
#define TV_E10(i)                                                                          \
    TV_E(i), TV_E(i + 1), TV_E(i + 2), TV_E(i + 3), TV_E(i + 4), TV_E(i + 5), TV_E(i + 6), \
        TV_E(i + 7), TV_E(i + 8), TV_E(i + 9)
    TV_E10(0),   TV_E10(10),  TV_E10(20),  TV_E10(30),  TV_E10(40),  TV_E10(50),  TV_E10(60),
    TV_E10(70),  TV_E10(80),  TV_E10(90),  TV_E10(100), TV_E10(110), TV_E10(120), TV_E10(130),
    TV_E10(140), TV_E10(150), TV_E10(160), TV_E10(170), TV_E10(180), TV_E10(190), TV_E10(200),
    TV_E10(210), TV_E10(220), TV_E(230),   TV_E(231),   TV_E(232),   TV_E(233),
#undef TV_E10
#undef TV_E
};

namespace pixel {

void Rgb8Rows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
              const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1,
              int lowerHalf) {
    const int m0 = lowerHalf ? 2 : 0;
    for (int x = x0; x < x1; ++x) {
        const int cu = u[x / 2];
        const int cv = v[x / 2];
        d0[x] = Index8(y0[x], cu, cv, m0, x & 3);
        d1[x] = Index8(y1[x], cu, cv, m0 + 1, x & 3);
    }
}

void YuvToRgb8Model(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                    int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                    std::intptr_t dstStride) {
    WalkRowPairs<0>(y, u, v, w & ~1, h, yStride, cStride, dst, dstStride, NoRows{}, Rgb8Tail{});
}

}  // namespace pixel

// Every pixel is converted; a pixel of an odd last column or row takes the chroma sample
// of the nearest column or row that has one (a frame one pixel wide or high has none
// and is left as it is).
void YuvToRgb8Portable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                       int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                       std::intptr_t dstStride) {
    if (w < 2 || h < 2) return;
    const int cw = w / 2;
    const int ch = h / 2;
    for (int i = 0; i < h; ++i) {
        const int ci = i / 2 < ch ? i / 2 : ch - 1;
        const std::uint8_t* yr = y + i * yStride;
        const std::uint8_t* ur = u + ci * cStride;
        const std::uint8_t* vr = v + ci * cStride;
        std::uint8_t* dr = dst + i * dstStride;
        const int mi = i & 3;
        for (int j = 0; j < 2 * cw; ++j) dr[j] = Index8(yr[j], ur[j / 2], vr[j / 2], mi, j & 3);
        if (w & 1) dr[w - 1] = Index8(yr[w - 1], ur[cw - 1], vr[cw - 1], mi, (w - 1) & 3);
    }
}

void YuvToRgb8Mmx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
                  std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                  std::intptr_t dstStride) {
    pixel::ConvertMmx(PixelTableOfLevel(CpuSimdLevel()), 8, y, u, v, w, h, yStride, cStride, dst,
                      dstStride);
}

}  // namespace tv
