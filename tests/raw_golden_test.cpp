// SPDX-License-Identifier: MIT
// Checksums of what the raw codecs make of fixed pictures: the compressed frame, and the
// 24-bit bitmap decoded from it on the portable and on the "MMX" path. All arithmetic is
// exact integer arithmetic, so every build on every platform must give these values; a
// test program for the Windows DLLs hard-codes the same table (pictures from
// test_pictures.h, CRC-32 of the frame bytes and of the whole destination bitmap,
// padding bytes included, the bitmap filled with 0xCD before decoding).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/services.h"
#include "tavrin/messages.h"
#include "raw_test_util.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;

struct Golden {
    FOURCC handler;
    const char* name;
    int w, h, bitCount;
    bool topDown;
    int variant;
    std::uint32_t frame, rgbPortable, rgbMmx;
};

// The decoded bitmap has the coded size, bottom-up. A failing run prints the table it
// computed in this form.
constexpr Golden kGolden[] = {
    {kHandlerI420, "I420", 64, 48, 24, false, 0, 0x0D9D3372, 0x8594C6F8, 0xC47D5750},
    {kHandlerI420, "I420", 70, 37, 16, true, 1, 0x88B254B8, 0xA8E83928, 0xD1F0D6A2},
    {kHandlerI420, "I420", 36, 22, 32, false, 2, 0xA64CAC00, 0xD6D6696B, 0xBC5178A1},
    {kHandlerYuy2, "YUY2", 64, 48, 24, false, 0, 0x5FBF815C, 0xBCF8FDF6, 0xBCBAA89D},
    {kHandlerYuy2, "YUY2", 70, 37, 16, true, 1, 0xCAD853EC, 0xBB3136A2, 0xF6FDB4BD},
    {kHandlerYuy2, "YUY2", 36, 22, 32, false, 2, 0xC232D098, 0xF54BAAF1, 0x915F493D},
    {kHandlerYvu9, "YVU9", 64, 48, 24, false, 0, 0x39E68E69, 0xA6233A46, 0xA6233A46},
    {kHandlerYvu9, "YVU9", 70, 37, 16, true, 1, 0x3B39641E, 0x94EDE8BF, 0x94EDE8BF},
    {kHandlerYvu9, "YVU9", 36, 22, 32, false, 2, 0x5E3425E8, 0x1A1E9CD7, 0x1A1E9CD7},
};

TEST(RawGolden, ChecksumsOfFixedPictures) {
    Driver driver;
    for (const Golden& g : kGolden) {
        Codec codec(driver, g.handler);
        host::Format format;
        const auto frame = rawtest::CompressBitmap(
            codec, host::RgbHeader(g.w, g.topDown ? -g.h : g.h, WORD(g.bitCount)),
            testpic::MakeTestPicture(g.w, g.h, g.bitCount, g.topDown, g.variant), &format);
        ASSERT_FALSE(frame.empty()) << g.name;
        std::uint32_t rgb[2];
        for (int mmx = 0; mmx < 2; ++mmx) {
            seams::PretendNoMmx(mmx == 0);
            Codec decoder(driver, g.handler);
            std::vector<std::uint8_t> bitmap;
            EXPECT_EQ(rawtest::DecompressFrame(decoder, *format.header(), frame, &bitmap), ICERR_OK);
            seams::PretendNoMmx(false);
            rgb[mmx] = testpic::Crc32(bitmap);
        }
        const std::uint32_t crc = testpic::Crc32(frame);
        std::printf("    {%s, \"%s\", %d, %d, %d, %s, %d, 0x%08X, 0x%08X, 0x%08X},\n",
                    g.name[1] == '4' ? "kHandlerI420"
                                     : (g.name[1] == 'U' ? "kHandlerYuy2" : "kHandlerYvu9"),
                    g.name, g.w, g.h, g.bitCount, g.topDown ? "true" : "false", g.variant, crc,
                    rgb[0], rgb[1]);
        EXPECT_EQ(crc, g.frame) << g.name << " " << g.w << "x" << g.h;
        EXPECT_EQ(rgb[0], g.rgbPortable) << g.name << " " << g.w << "x" << g.h;
        EXPECT_EQ(rgb[1], g.rgbMmx) << g.name << " " << g.w << "x" << g.h;
    }
}

// YUY2 frames of sizes the output stage does not take as they are (widths that are not a
// multiple of 4, odd heights, tall ones converted a band of rows at a time): CRC-32 of
// the 24-bit bitmap decoded from a fixed pattern, bottom-up and top-down, on the portable
// and the "MMX" path, with the corner check off.
TEST(RawGolden, Yuy2FramesOfEverySize) {
    struct Case {
        int w, h;
        std::uint32_t crc[2][2];  // [mmx][topDown]
    };
    const Case cases[] = {
        {70, 37, {{0x12D0E8C2, 0x45785B04}, {0x237C78A3, 0xF0EFE550}}},
        {5, 3, {{0xBAC37D57, 0x5C55B837}, {0x1E8F4A44, 0x078F80D0}}},
        {1, 9, {{0x35412C37, 0xDDADC770}, {0x30B620C3, 0x3CD7F423}}},
        {3, 2001, {{0x0FE8BB7E, 0xFF005650}, {0xF7B37799, 0x5814E9FF}}},
        {70, 2001, {{0xABB5E08C, 0x8DD38129}, {0xABAE6080, 0x88B519E4}}},
        {1001, 65, {{0xCB3882FC, 0x6CD042C5}, {0x2916C06C, 0x5B0363BB}}},
        {64, 1000, {{0x4DDD14E9, 0x3E7350E0}, {0x82E80FC8, 0x4CC64F22}}},
    };
    Driver driver;
    for (const Case& k : cases) {
        BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, k.w, k.h);
        std::vector<std::uint8_t> frame(src.biSizeImage);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = std::uint8_t(i % 2 == 0 ? 40 + (i * 7 + i / 611) % 180
                                               : 60 + (i * 13 + i / 97) % 140);
        }
        std::uint32_t crc[2][2];
        for (int mmx = 0; mmx < 2; ++mmx) {
            seams::PretendNoMmx(mmx == 0);
            Codec codec(driver, kHandlerYuy2);
            codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);
            for (int topDown = 0; topDown < 2; ++topDown) {
                std::vector<std::uint8_t> rgb;
                EXPECT_EQ(rawtest::DecompressFrame(codec, src, frame, &rgb, topDown != 0), ICERR_OK);
                crc[mmx][topDown] = testpic::Crc32(rgb);
            }
            seams::PretendNoMmx(false);
        }
        std::printf("        {%d, %d, {{0x%08X, 0x%08X}, {0x%08X, 0x%08X}}},\n", k.w, k.h,
                    crc[0][0], crc[0][1], crc[1][0], crc[1][1]);
        for (int mmx = 0; mmx < 2; ++mmx) {
            for (int topDown = 0; topDown < 2; ++topDown) {
                EXPECT_EQ(crc[mmx][topDown], k.crc[mmx][topDown])
                    << k.w << "x" << k.h << " " << mmx << topDown;
            }
        }
    }
}

}  // namespace
}  // namespace tv
