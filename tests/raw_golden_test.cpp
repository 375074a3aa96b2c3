// Checksums of what the raw codecs make of fixed pictures: the compressed frame, and the
// 24-bit bitmap decoded from it on the portable and on the "MMX" path. All arithmetic is
// exact integer arithmetic, so every build on every platform must give these values; a
// test program for the Windows DLLs hard-codes the same table (pictures from
// test_pictures.h, CRC-32 of the frame bytes and of the whole destination bitmap,
// padding bytes included, the bitmap filled with 0xCD before decoding).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/services.h"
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
                    g.name[1] == '4' ? "kHandlerI420" : (g.name[1] == 'U' ? "kHandlerYuy2" : "kHandlerYvu9"),
                    g.name, g.w, g.h, g.bitCount, g.topDown ? "true" : "false", g.variant, crc, rgb[0],
                    rgb[1]);
        EXPECT_EQ(crc, g.frame) << g.name << " " << g.w << "x" << g.h;
        EXPECT_EQ(rgb[0], g.rgbPortable) << g.name << " " << g.w << "x" << g.h;
        EXPECT_EQ(rgb[1], g.rgbMmx) << g.name << " " << g.w << "x" << g.h;
    }
}

}  // namespace
}  // namespace tv
