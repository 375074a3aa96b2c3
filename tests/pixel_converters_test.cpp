// SPDX-License-Identifier: MIT
// The 16/24/32-bit converters, their tables, SelectRgbConverter and PreDither16.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixel/converters.h"
#include "pixel/kernels.h"
#include "pixel/palette.h"
#include "pixel/tables.h"

namespace tv {
namespace {

using pixel::kPortable;
using pixel::kQuarter;

// Checks single table entries chosen where rounding or range limits show, against literal numbers.
// Later tests take expected pixels from these same tables, so a wrong entry there could go
// unnoticed without these rows.
TEST(PixelTables, TellingRows) {
    struct Row {
        int index, expected;
        const std::int16_t* table;
    };
    // Luma is stretched by about 255/219: index 20 gives 4 x 1.164 = 4.66, stored as 5. Chroma
    // entries are signed offsets around index 128. At cbToBlue[0] the expected -226 is 112 steps
    // of about 2.017, not 128, so indices below 16 hold the value of 16.
    const Row rows[] = {
        {16, 0, kPortable.luma},        {17, 1, kPortable.luma},
        {20, 5, kPortable.luma},        {128, 130, kPortable.luma},
        {141, 146, kPortable.luma},     {235, 255, kPortable.luma},
        {0, 0, kPortable.luma},         {255, 255, kPortable.luma},
        {64, -102, kPortable.crToRed},  {127, -2, kPortable.crToRed},
        {129, 2, kPortable.crToRed},    {200, 115, kPortable.crToRed},
        {64, 52, kPortable.crToGreen},  {127, 1, kPortable.crToGreen},
        {129, -1, kPortable.crToGreen}, {200, -59, kPortable.crToGreen},
        {64, 25, kPortable.cbToGreen},  {127, 0, kPortable.cbToGreen},
        {129, 0, kPortable.cbToGreen},  {200, -28, kPortable.cbToGreen},
        {64, -129, kPortable.cbToBlue}, {127, -2, kPortable.cbToBlue},
        {129, 2, kPortable.cbToBlue},   {200, 145, kPortable.cbToBlue},
        {16, -179, kPortable.crToRed},  {240, 179, kPortable.crToRed},
        {0, -226, kPortable.cbToBlue},  {255, 226, kPortable.cbToBlue},
    };
    for (const Row& r : rows) EXPECT_EQ(r.table[r.index], r.expected) << "index " << r.index;

    struct QRow {
        int index, expected;
        const std::int8_t* table;
    };
    // These entries are on a quarter scale, so luma ends at 63 instead of 255. Indices 19 and 20
    // straddle the step from 0 to 1, and blueCb is level outside 16..240: 0 and 16 both give -57,
    // 240 and 255 both give 56.
    const QRow qrows[] = {
        {19, 0, kQuarter.luma},       {20, 1, kQuarter.luma},       {23, 2, kQuarter.luma},
        {128, 32, kQuarter.luma},     {233, 63, kQuarter.luma},     {255, 63, kQuarter.luma},
        {0, -57, kQuarter.blueCb},    {16, -57, kQuarter.blueCb},   {64, -33, kQuarter.blueCb},
        {128, 0, kQuarter.blueCb},    {129, 0, kQuarter.blueCb},    {200, 36, kQuarter.blueCb},
        {240, 56, kQuarter.blueCb},   {255, 56, kQuarter.blueCb},   {0, 11, kQuarter.greenCb},
        {64, 6, kQuarter.greenCb},    {129, 0, kQuarter.greenCb},   {200, -7, kQuarter.greenCb},
        {255, -11, kQuarter.greenCb}, {16, 22, kQuarter.greenCr},   {64, 13, kQuarter.greenCr},
        {129, -1, kQuarter.greenCr},  {200, -15, kQuarter.greenCr}, {240, -23, kQuarter.greenCr},
        {16, -45, kQuarter.redCr},    {64, -26, kQuarter.redCr},    {129, 0, kQuarter.redCr},
        {200, 28, kQuarter.redCr},    {240, 44, kQuarter.redCr},
    };
    for (const QRow& r : qrows) EXPECT_EQ(r.table[r.index], r.expected) << "index " << r.index;
}

// A flat frame of one colour; converts it and returns the first pixel's bytes.
struct Flat {
    // Must stay declared before the vectors: members are initialised in declaration order, and the
    // plane sizes below are computed from w and h.
    int w, h;
    std::vector<std::uint8_t> y, u, v;
    Flat(int w_, int h_, int Y, int U, int V)
        : w(w_),
          h(h_),
          y(std::size_t(w * h), std::uint8_t(Y)),
          u(std::size_t((w / 2) * (h / 2)), std::uint8_t(U)),
          v(std::size_t((w / 2) * (h / 2)), std::uint8_t(V)) {}
    // Returns the whole w * h * bpp buffer; callers look at pixel 0 only. The buffer starts out as
    // `fill`, so a byte the converter skips can be told from one it wrote as 0.
    std::vector<std::uint8_t> Run(RgbConverter f, int bpp, std::uint8_t fill = 0xAA) const {
        std::vector<std::uint8_t> out(std::size_t(w * h * bpp), fill);
        f(y.data(), u.data(), v.data(), w, h, w, w / 2, out.data(), w * bpp);
        return out;
    }
};

TEST(PixelConverters, KnownColours) {
    struct Case {
        int y, u, v;
        int portable[3];  // B, G, R
        // A negative entry here or in mmx16 means that no value is checked for the reduced
        // variant.
        int mmx[3];
        int portable16, mmx16;
    };
    // The 16-bit words hold 5 bits per channel with red on top: grey 130 becomes 130 >> 3 = 16 in
    // each field, and pure red is 31 << 10.
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}, {0, 0, 0}, 0x0000, 0x0000},
        {235, 128, 128, {255, 255, 255}, {252, 252, 252}, 0x7FFF, 0x7FFF},
        {128, 128, 128, {130, 130, 130}, {128, 128, 128}, (16 << 10) | (16 << 5) | 16, -1},
        {81, 90, 240, {0, 0, 255}, {-1, -1, -1}, 31 << 10, -1},
        {240, 128, 128, {255, 255, 255}, {252, 252, 252}, 0x7FFF, -1},
    };
    for (const Case& c : cases) {
        // A width that is a multiple of 4 and an even height are needed here; otherwise the Mmx
        // functions would hand over to the portable ones and the mmx columns would not match.
        const Flat f(8, 2, c.y, c.u, c.v);
        const auto p24 = f.Run(YuvToRgb24Portable, 3);
        const auto m24 = f.Run(YuvToRgb24Mmx, 3);
        const auto p32 = f.Run(YuvToRgb32Portable, 4);
        const auto m32 = f.Run(YuvToRgb32Mmx, 4);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p24[std::size_t(k)], c.portable[k]) << c.y << " channel " << k;
            EXPECT_EQ(p32[std::size_t(k)], c.portable[k]) << c.y << " channel " << k;
            if (c.mmx[k] >= 0) {
                EXPECT_EQ(m24[std::size_t(k)], c.mmx[k]) << c.y << " channel " << k;
                EXPECT_EQ(m32[std::size_t(k)], c.mmx[k]) << c.y << " channel " << k;
            }
        }
        EXPECT_EQ(p32[3], 0xAA);  // the portable variant leaves X alone
        EXPECT_EQ(m32[3], 0);     // the reduced one writes 0
        const auto p16 = f.Run(YuvToRgb16Portable, 2);
        const auto m16 = f.Run(YuvToRgb16Mmx, 2);
        // The 16-bit pixel is stored low byte first.
        EXPECT_EQ(p16[0] | p16[1] << 8, c.portable16) << c.y;
        if (c.mmx16 >= 0) {
            EXPECT_EQ(m16[0] | m16[1] << 8, c.mmx16) << c.y;
        }
    }
}

// Random frames: the reduced variants give multiples of 4 or 255, and agree with the
// tables pixel for pixel; odd sizes leave the last row and column untouched.
TEST(PixelConverters, PortableLeavesOddEdgesAndMmxFallsBack) {
    // Of these six sizes only 8 x 4 reaches the reduced variant. 6 is even but no multiple of 4, 7
    // is odd, and 8 x 5 fails on its height.
    for (int w : {6, 7, 8}) {
        for (int h : {4, 5}) {
            std::vector<std::uint8_t> y(std::size_t(w * h), 100),
                u(std::size_t((w / 2) * (h / 2)), 128), v(u.size(), 128);
            for (RgbConverter f : {YuvToRgb24Portable, YuvToRgb24Mmx}) {
                std::vector<std::uint8_t> out(std::size_t(w * h * 3), 0xAA);
                f(y.data(), u.data(), v.data(), w, h, w, w / 2, out.data(), w * 3);
                for (int i = 0; i < h; ++i) {
                    for (int j = 0; j < w; ++j) {
                        // Clearing the low bit rounds down to even: at w = 7 columns 0 to 5 are
                        // converted and column 6 keeps 0xAA.
                        const bool converted = i < (h & ~1) && j < (w & ~1);
                        // Sizes of a multiple of 4 wide and even high take the reduced
                        // variant; the others go to the portable twin whole.
                        const bool reduced = f == YuvToRgb24Mmx && w % 4 == 0 && h % 2 == 0;
                        const int expected =
                            converted ? (reduced ? 4 * kQuarter.luma[100] : kPortable.luma[100])
                                      : 0xAA;
                        // Looking at the first byte of each pixel is enough, because chroma 128
                        // adds nothing and the three channels come out equal.
                        EXPECT_EQ(out[std::size_t((i * w + j) * 3)], expected)
                            << w << "x" << h << " at " << i << "," << j;
                    }
                }
            }
        }
    }
}

TEST(PixelConverters, NegativeStridesAndPaddedDestination) {
    // A 4 x 4 frame given bottom row first (negative plane strides), into rows of 16 bytes.
    const int w = 4, h = 4;
    // Each chroma row differs from the other, and luma climbs from 30 to 210 without wrapping, so
    // a plane read in the wrong row order changes the output.
    std::uint8_t y[16], u[4] = {90, 128, 200, 128}, v[4] = {240, 128, 64, 128};
    for (int i = 0; i < 16; ++i) y[i] = std::uint8_t(30 + 12 * i);
    std::vector<std::uint8_t> a(16 * h, 0x55), b(16 * h, 0x55);
    // With negative strides the pointers must name the last row of each plane: y + 12 is luma row
    // 3 of 4, u + 2 and v + 2 are chroma row 1 of 2.
    YuvToRgb24Mmx(y + 12, u + 2, v + 2, w, h, -4, -2, a.data(), 16);
    // The same rows reordered by hand.
    std::uint8_t yr[16], ur[4], vr[4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) yr[i * 4 + j] = y[(3 - i) * 4 + j];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            ur[i * 2 + j] = u[(1 - i) * 2 + j], vr[i * 2 + j] = v[(1 - i) * 2 + j];
    // The model reads the reordered copies with positive strides. Both outputs start as 0x55, so
    // the comparison below covers the padding as well.
    pixel::YuvToRgb24Model(yr, ur, vr, w, h, 4, 2, b.data(), 16);
    EXPECT_EQ(a, b);
    // Four pixels of 3 bytes fill 12 of the 16 bytes in a row. Checking the rest against 0x55 also
    // catches the case where both converters write the same bytes there.
    for (int i = 0; i < h; ++i)
        for (int k = 12; k < 16; ++k) EXPECT_EQ(a[std::size_t(i * 16 + k)], 0x55);  // padding
}

TEST(PixelConverters, SelectTable) {
    const struct {
        int bits;
        DWORD mmx;
        RgbConverter expected;
    } rows[] = {
        {8, 0, YuvToRgb8Portable},   {8, 1, YuvToRgb8Mmx},        {16, 0, YuvToRgb16Portable},
        {16, 1, YuvToRgb16Mmx},      {24, 0, YuvToRgb24Portable}, {24, 1, YuvToRgb24Mmx},
        {32, 0, YuvToRgb32Portable}, {32, 1, YuvToRgb32Mmx},
    };
    // Compares function addresses, so each depth and flag must select exactly the listed
    // converter, not merely one with equal output.
    for (const auto& r : rows) {
        RgbConverter f = nullptr;
        EXPECT_TRUE(SelectRgbConverter(r.bits, r.mmx, &f));
        EXPECT_EQ(f, r.expected) << r.bits << " " << r.mmx;
    }
    // Unsupported depths must be reported through the return value; what f holds afterwards is not
    // checked.
    for (int bits : {0, 1, 4, 12, 15, 48}) {
        RgbConverter f = nullptr;
        EXPECT_FALSE(SelectRgbConverter(bits, 1, &f)) << bits;
    }
}

TEST(PixelPreDither16, OffsetsClampsAndBlocks) {
    const int w = 10, h = 6;  // partial blocks on the right and at the bottom
    for (bool mmx : {false, true}) {
        for (int value : {235, 16, 128}) {
            // The planes are built anew for each value because PreDither16 changes them in place.
            std::vector<std::uint8_t> y(std::size_t(w * h), std::uint8_t(value));
            std::vector<std::uint8_t> u(std::size_t((w / 2) * (h / 2)), std::uint8_t(value));
            std::vector<std::uint8_t> v(u.size(), std::uint8_t(value));
            // Height comes before width here, the reverse of the converters' order.
            PreDither16(y.data(), u.data(), v.data(), h, w, mmx, PixelTableOfLevel(CpuSimdLevel()));
            for (int i = 0; i < h; ++i) {
                for (int j = 0; j < w; ++j) {
                    // With mmx set only whole blocks of 8 x 4 luma samples change, so in this 10 x
                    // 6 plane columns 8 and 9 and rows 4 and 5 keep their value.
                    const bool treated = !mmx || (i < 4 && j < 8);
                    const int d = pixel::kPreDitherY[i & 3][j & 3];
                    // The offsets repeat every 4 rows and columns. Starting at 235 and 16
                    // exercises the two clamp limits, while 128 lies well inside them.
                    const int e = treated ? pixel::Clamp(value + d, 16, 235) : value;
                    EXPECT_EQ(y[std::size_t(i * w + j)], e) << mmx << " " << i << "," << j;
                }
            }
            for (int i = 0; i < h / 2; ++i) {
                for (int j = 0; j < w / 2; ++j) {
                    // Chroma blocks: columns below 4 x (5 / 4) = 4, rows below 4 x (6 / 8) = 0.
                    const bool treated = !mmx;
                    const int du = pixel::kPreDitherU[i & 3][j & 3];
                    const std::size_t at = std::size_t(i * (w / 2) + j);
                    // Chroma may go up to 240, so a start value of 235 still has room to rise
                    // here, unlike in luma. V takes the same offset as U with its sign reversed.
                    EXPECT_EQ(u[at], treated ? pixel::Clamp(value + du, 16, 240) : value);
                    EXPECT_EQ(v[at], treated ? pixel::Clamp(value - du, 16, 240) : value);
                }
            }
        }
    }
    // Luma 235 under the offsets -3 and -1 gives 232 and 234.
    std::vector<std::uint8_t> y(16, 235), u(4, 128), v(4, 128);
    // The loops above take their offsets from kPreDitherY itself; the literal results below also
    // pin the table's first row.
    PreDither16(y.data(), u.data(), v.data(), 4, 4, false, PixelTableOfLevel(CpuSimdLevel()));
    EXPECT_EQ(y[0], 235);
    EXPECT_EQ(y[1], 234);
    EXPECT_EQ(y[3], 232);
}

}  // namespace
}  // namespace tv
