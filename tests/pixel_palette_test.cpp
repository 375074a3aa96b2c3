// SPDX-License-Identifier: MIT
// The fixed palette and the dithered 8-bit converter.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixel/palette.h"

namespace tv {
namespace {

// Checks palette entries against literal colours, then feeds frames of one colour to the 8-bit
// converters and compares the indices they write. Both halves rest on one index layout: blocks of
// 26 luma steps, so index = 26 * block + step. The dither offset added to the luma depends on the
// pixel's position, which is why the expected indices are tied to a row and column.
TEST(PixelPalette, TellingEntriesAndExceptions) {
    const struct {
        int index, red, green, blue;
    } rows[] = {
        {0, 0, 54, 0},        {4, 0, 90, 7},        {25, 185, 255, 196}, {26, 15, 41, 0},
        {104, 15, 15, 15},    {129, 240, 240, 240}, {130, 70, 2, 15},    {156, 0, 1, 59},
        {233, 255, 201, 255}, {75, 255, 255, 178},  {76, 255, 255, 187}, {77, 255, 255, 196},
        {103, 185, 255, 240}, {181, 185, 228, 255},
    };
    for (const auto& r : rows) {
        const RGBQUAD& e = FixedPalette[r.index];
        EXPECT_EQ(e.rgbRed, r.red) << r.index;
        EXPECT_EQ(e.rgbGreen, r.green) << r.index;
        EXPECT_EQ(e.rgbBlue, r.blue) << r.index;
    }
    for (int k = 0; k < 26; ++k) {  // block 4 is the grey ramp
        const RGBQUAD& e = FixedPalette[104 + k];
        EXPECT_EQ(e.rgbRed, 15 + 9 * k);
        EXPECT_EQ(e.rgbGreen, 15 + 9 * k);
        EXPECT_EQ(e.rgbBlue, 15 + 9 * k);
    }
    for (const RGBQUAD& e : FixedPalette) EXPECT_EQ(e.rgbReserved, 0);
}

// One pixel at (i, j) of an 8 x 4 frame of one colour.
int IndexAt(RgbConverter f, int Y, int U, int V, int i, int j) {
    // Chroma is halved in both directions, so 32 luma bytes go with 4 x 2 = 8 bytes in each chroma
    // plane.
    std::vector<std::uint8_t> y(32, std::uint8_t(Y)), u(8, std::uint8_t(U)), v(8, std::uint8_t(V));
    std::vector<std::uint8_t> out(32, 0xEE);
    f(y.data(), u.data(), v.data(), 8, 4, 8, 4, out.data(), 8);
    return out[std::size_t(i * 8 + j)];
}

TEST(PixelPalette, DitheredIndices) {
    // The step is (Y + offset - 27) >> 3, held to 0..25: luma 16 gives -2 and lands on 104, luma
    // 235 gives 26 and lands on 129. With U = 110 the dither also switches blocks: (0, 0) gives
    // block 1, step 12, and (0, 1) gives block 4, step 13.
    const struct {
        int y, u, v, i, j, index;
    } rows[] = {
        {16, 128, 128, 0, 0, 104},
        {235, 128, 128, 0, 1, 129},
        {235, 128, 128, 0, 0, 129},
        {128, 110, 128, 0, 0, 26 + 12},
        {128, 110, 128, 0, 1, 78 + 26 + 13},
        {235, 255, 255, 2, 3, 233},
        {0, 0, 0, 3, 3, 0},
    };
    for (RgbConverter f : {YuvToRgb8Portable, YuvToRgb8Mmx}) {
        for (const auto& r : rows)
            EXPECT_EQ(IndexAt(f, r.y, r.u, r.v, r.i, r.j), r.index) << r.y << " " << r.u;
    }
}

TEST(PixelPalette, PortableHonoursStrideAndOddSizes) {
    // 5 x 3: the odd last column and row take the nearest chroma sample.
    const int w = 5, h = 3;
    // Offsets 0 and 2 give step 12 for luma 128, offsets 4 and 6 give step 13.
    const int kLuma[3][4] = {{0, 6, 2, 4}, {2, 4, 0, 6}, {6, 0, 4, 2}};
    std::vector<std::uint8_t> y(std::size_t(w * h), 128), u(2, 128), v(2, 128);
    std::vector<std::uint8_t> out(std::size_t(8 * h), 0xEE);
    YuvToRgb8Portable(y.data(), u.data(), v.data(), w, h, w, 2, out.data(), 8);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < 8; ++j) {
            const int got = out[std::size_t(i * 8 + j)];
            // Columns 5 to 7 are stride padding and must keep their fill.
            if (j >= w) {
                EXPECT_EQ(got, 0xEE);
                continue;
            }
            EXPECT_EQ(got, 104 + ((128 + kLuma[i][j & 3] - 27) >> 3)) << i << "," << j;
        }
    }
}

}  // namespace
}  // namespace tv
