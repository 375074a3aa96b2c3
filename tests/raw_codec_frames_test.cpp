// SPDX-License-Identifier: MIT
// The I420, YUY2 and YVU9 codecs through DriverProc: the coded values, the reading of
// every accepted input, orientation, odd and small sizes, frames read within their size,
// the portable I420 arithmetic and the short last band of YVU9.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/raw/raw_convert.h"
#include "platform/services.h"
#include "tavrin/messages.h"
#include "raw_test_util.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;
using host::Format;
using rawtest::RawCodecInfo;
using rawtest::RawCodecs;

// The values a uniform picture codes to, per layout.
TEST_P(RawCodecs, UniformColoursCodeToKnownSamples) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    struct Case {
        std::uint8_t r, g, b;
        int y, u, v;  // expected, per layout: I420, YUY2, YVU9
    };
    const Case white{255, 255, 255, 235, 128, 128}, black{0, 0, 0, 16, 128, 128};
    const Case red = c.tag == kTagI420   ? Case{255, 0, 0, 81, 92, 236}
                     : c.tag == kTagYuy2 ? Case{255, 0, 0, 81, 92, 238}
                                         : Case{255, 0, 0, 81, 96, 224};
    for (const Case& k : {white, black, red}) {
        const int w = 16, h = 8;
        BITMAPINFOHEADER in = host::RgbHeader(w, h, 24);
        std::vector<std::uint8_t> bits(std::size_t(w) * 3 * h);
        for (std::size_t i = 0; i < bits.size(); i += 3) {
            bits[i] = k.b;
            bits[i + 1] = k.g;
            bits[i + 2] = k.r;
        }
        const auto frame = rawtest::CompressBitmap(codec, in, bits);
        ASSERT_EQ(frame.size(), rawtest::FrameBytes(c.tag, w, h));
        if (c.tag == kTagYuy2) {
            for (std::size_t i = 0; i < frame.size(); i += 4) {
                ASSERT_EQ(frame[i], k.y);
                ASSERT_EQ(frame[i + 2], k.y);
                ASSERT_EQ(frame[i + 1], k.u);
                ASSERT_EQ(frame[i + 3], k.v);
            }
            continue;
        }
        const std::size_t q = c.tag == kTagI420 ? w * h / 4 : w * h / 16;
        for (std::size_t i = 0; i < std::size_t(w * h); ++i) ASSERT_EQ(frame[i], k.y);
        // I420 stores U first, YVU9 V first.
        const int first = c.tag == kTagI420 ? k.u : k.v;
        const int second = c.tag == kTagI420 ? k.v : k.u;
        for (std::size_t i = 0; i < q; ++i) {
            ASSERT_EQ(frame[w * h + i], first);
            ASSERT_EQ(frame[w * h + q + i], second);
        }
    }
}

// Every accepted input codes the same picture: 24 and 32 bits give the same frame,
// 16 bits the frame of the picture reduced to 5 bits per channel, a top-down bitmap
// the frame of the bottom-up one; a size that is rounded drops the right columns and,
// of an odd height, the top row.
TEST_P(RawCodecs, EveryInputCodesTheSamePicture) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    const int w = 96, h = 64;
    const auto reference = rawtest::CompressBitmap(codec, host::RgbHeader(w, h, 24),
                                                   testpic::MakeTestPicture(w, h, 24));
    ASSERT_EQ(reference.size(), rawtest::FrameBytes(c.tag, w, h));
    EXPECT_EQ(rawtest::CompressBitmap(codec, host::RgbHeader(w, h, 32),
                                      testpic::MakeTestPicture(w, h, 32)),
              reference);
    EXPECT_EQ(rawtest::CompressBitmap(codec, host::RgbHeader(w, -h, 24),
                                      testpic::MakeTestPicture(w, h, 24, true)),
              reference);
    EXPECT_EQ(rawtest::CompressBitmap(codec, host::RgbHeader(w, -h, 32),
                                      testpic::MakeTestPicture(w, h, 32, true)),
              reference);

    // 16 bits: the same picture with each channel's low three bits cleared.
    std::vector<std::uint8_t> reduced = testpic::MakeTestPicture(w, h, 24);
    for (auto& byte : reduced) byte &= 0xF8;
    EXPECT_EQ(rawtest::CompressBitmap(codec, host::RgbHeader(w, h, 16),
                                      testpic::MakeTestPicture(w, h, 16)),
              rawtest::CompressBitmap(codec, host::RgbHeader(w, h, 24), reduced));

    // A 99 x 65 bitmap (padded rows) codes its left 96 columns and its bottom 64 rows,
    // exactly as a 96 x 64 bitmap holding those pixels.
    for (WORD bits : {16, 24, 32}) {
        for (bool topDown : {false, true}) {
            const int W = 99, H = 65;
            const auto big = testpic::MakeTestPicture(W, H, bits, topDown);
            const std::size_t bigStride = testpic::BitmapStride(W, bits);
            const std::size_t stride = testpic::BitmapStride(w, bits);
            std::vector<std::uint8_t> cropped(stride * h);
            for (int y = 0; y < h; ++y) {  // picture row y of the crop is row y + 1 of the big one
                const int bigRow = topDown ? y + 1 : H - 1 - (y + 1);
                const int row = topDown ? y : h - 1 - y;
                std::memcpy(&cropped[row * stride], &big[bigRow * bigStride],
                            std::size_t(w) * bits / 8);
            }
            EXPECT_EQ(
                rawtest::CompressBitmap(codec, host::RgbHeader(W, topDown ? -H : H, bits), big),
                rawtest::CompressBitmap(codec, host::RgbHeader(w, topDown ? -h : h, bits), cropped))
                << bits << (topDown ? " top-down" : " bottom-up");
        }
    }
}

// Round trip through the codec: close to the picture, the right way up in bottom-up
// and top-down destinations, on both variants; a frame unlike the begin's is refused.
TEST_P(RawCodecs, RoundTripAndOrientation) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    const int w = 128, h = 96;
    const auto picture = testpic::MakeTestPicture(w, h, 24);
    Format format;
    const auto frame = rawtest::CompressBitmap(codec, host::RgbHeader(w, h, 24), picture, &format);
    ASSERT_FALSE(frame.empty());
    for (bool mmx : {true, false}) {
        seams::PretendNoMmx(!mmx);
        Codec fresh(driver, c.handler);  // the MMX choice never returns once cleared
        std::vector<std::uint8_t> up, down;
        ASSERT_EQ(rawtest::DecompressFrame(fresh, *format.header(), frame, &up), ICERR_OK);
        ASSERT_EQ(rawtest::DecompressFrame(fresh, *format.header(), frame, &down, true), ICERR_OK);
        seams::PretendNoMmx(false);
        const double psnr = rawtest::Psnr24(up, picture, w, h);
        EXPECT_GT(psnr, c.tag == kTagYvu9 ? 21.0 : 25.0) << (mmx ? "mmx" : "portable");
        const std::size_t stride = testpic::BitmapStride(w, 24);
        for (int r = 0; r < h; ++r) {
            ASSERT_EQ(std::memcmp(&up[r * stride], &down[(h - 1 - r) * stride], stride), 0) << r;
        }
    }

    // Inside a sequence begun for 128 x 96, a 64 x 48 frame is refused and not drawn.
    BITMAPINFOHEADER src = *format.header();
    BITMAPINFOHEADER dst = host::RgbHeader(w, h, 24);
    ASSERT_EQ(codec.DecompressBegin(&src, &dst), ICERR_OK);
    BITMAPINFOHEADER small = rawtest::YuvHeader(c.tag, c.bitCount, 64, 48);
    BITMAPINFOHEADER smallDst = host::RgbHeader(64, 48, 24);
    std::vector<std::uint8_t> rgb(testpic::BitmapStride(64, 24) * 48, 0xCD);
    EXPECT_EQ(codec.Decompress(small, frame.data(), smallDst, rgb.data()), ICERR_BADFORMAT);
    EXPECT_EQ(rgb, std::vector<std::uint8_t>(rgb.size(), 0xCD));
    std::vector<std::uint8_t> full(testpic::BitmapStride(w, 24) * h, 0xCD);
    EXPECT_EQ(codec.Decompress(src, frame.data(), dst, full.data()), ICERR_OK);
    EXPECT_EQ(codec.DecompressEnd(), ICERR_OK);
    EXPECT_GT(rawtest::Psnr24(full, picture, w, h), 21.0);
}

// Frames of sizes that leave pixels without a chroma sample of their own decode from
// exactly the frame's bytes (the source buffer holds nothing more), every pixel written,
// the gap after each row untouched.
TEST_P(RawCodecs, OddSizedFramesDecodeWithinTheirBytes) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    for (bool mmx : {true, false}) {
        seams::PretendNoMmx(!mmx);
        Codec codec(driver, c.handler);
        for (auto [w, h] :
             {std::pair{1, 1}, {3, 1}, {5, 5}, {6, 3}, {7, 6}, {13, 9}, {20, 6}, {18, 7}}) {
            BITMAPINFOHEADER src = rawtest::YuvHeader(c.tag, c.bitCount, w, h);
            // Grey luma, neutral chroma: every pixel decodes to mid grey.
            std::vector<std::uint8_t> frame(src.biSizeImage, 128);
            if (c.tag == kTagYuy2) {
                for (std::size_t i = 0; i < frame.size(); i += 2) frame[i] = 126;
            } else {
                std::memset(frame.data(), 126, std::size_t(w) * h);
            }
            std::vector<std::uint8_t> rgb;
            ASSERT_EQ(rawtest::DecompressFrame(codec, src, frame, &rgb), ICERR_OK);
            const std::size_t stride = testpic::BitmapStride(w, 24);
            for (int r = 0; r < h; ++r) {
                for (int x = 0; x < 3 * w; ++x) {
                    const int v = rgb[r * stride + x];
                    ASSERT_TRUE(v >= 124 && v <= 130)
                        << w << "x" << h << " row " << r << " byte " << x << " " << v;
                }
                for (std::size_t x = 3 * w; x < stride; ++x) ASSERT_EQ(rgb[r * stride + x], 0xCD);
            }
        }
        seams::PretendNoMmx(false);
    }
}

// A YUV header with a negative height is the same top-down frame.
TEST_P(RawCodecs, NegativeSourceHeightIsTheSameFrame) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    const int w = 64, h = 32;
    Format format;
    const auto frame = rawtest::CompressBitmap(codec, host::RgbHeader(w, h, 24),
                                               testpic::MakeTestPicture(w, h, 24), &format);
    BITMAPINFOHEADER negative = *format.header();
    negative.biHeight = -h;
    std::vector<std::uint8_t> a, b;
    ASSERT_EQ(rawtest::DecompressFrame(codec, *format.header(), frame, &a), ICERR_OK);
    ASSERT_EQ(rawtest::DecompressFrame(codec, negative, frame, &b), ICERR_OK);
    EXPECT_EQ(a, b);
}

// Every small size, both orientations, every input depth: buffers exactly as large as
// their headers say (the sanitizer build catches any access beyond them), and the
// compressed frame is exactly the promised size.
TEST_P(RawCodecs, SmallSizesStayWithinTheirBuffers) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    for (int w = 1; w <= 9; ++w) {
        for (int h = -6; h <= 6; ++h) {
            if (h == 0) continue;
            const int rows = h < 0 ? -h : h;
            for (WORD bits : {16, 24, 32}) {
                const BITMAPINFOHEADER in = host::RgbHeader(w, h, bits);
                const auto frame = rawtest::CompressBitmap(
                    codec, in, testpic::MakeTestPicture(w, rows, bits, h < 0));
                const LONG cw = w & ~3, ch = rows & ~1;
                EXPECT_EQ(frame.size(), cw * ch == 0 ? 0u : rawtest::FrameBytes(c.tag, cw, ch))
                    << w << "x" << h;
            }
            BITMAPINFOHEADER src = rawtest::YuvHeader(c.tag, c.bitCount, w, h);
            std::vector<std::uint8_t> frame(src.biSizeImage, 140);
            for (bool topDown : {false, true}) {
                std::vector<std::uint8_t> rgb;
                EXPECT_EQ(rawtest::DecompressFrame(codec, src, frame, &rgb, topDown), ICERR_OK)
                    << w << "x" << h;
            }
        }
    }
}

// A source that says how many bytes it holds is never read past them: a frame shorter
// than what the conversion reads is refused and nothing is drawn; 0 still means the
// format's size. (The exact bounds, below the format's size for partial chroma blocks,
// are in work_memory_test.cpp.)
TEST_P(RawCodecs, FramesAreReadOnlyWithinTheirSizeImage) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    for (bool mmx : {true, false}) {
        seams::PretendNoMmx(!mmx);
        Codec codec(driver, c.handler);
        codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);
        for (auto [w, h] : {std::pair{64, 2}, {64, 32}, {13, 9}}) {
            const std::uint32_t full = rawtest::FrameBytes(c.tag, w, h);
            struct Case {
                std::uint32_t sizeImage;
                LRESULT expected;
            } cases[] = {{16, ICERR_BADFORMAT},
                         {rawtest::FrameBytes(c.tag, w, h - 1), ICERR_BADFORMAT},
                         {0, ICERR_OK},
                         {full, ICERR_OK},
                         {full + 9, ICERR_OK}};
            for (const Case& k : cases) {
                BITMAPINFOHEADER src = rawtest::YuvHeader(c.tag, c.bitCount, w, h);
                src.biSizeImage = k.sizeImage;
                // The buffer holds exactly what the header says (the whole frame for 0).
                const std::vector<std::uint8_t> frame(k.sizeImage != 0 ? k.sizeImage : full, 120);
                std::vector<std::uint8_t> rgb;
                EXPECT_EQ(rawtest::DecompressFrame(codec, src, frame, &rgb), k.expected)
                    << w << "x" << h << " " << k.sizeImage;
                const bool untouched = rgb == std::vector<std::uint8_t>(rgb.size(), 0xCD);
                EXPECT_EQ(untouched, k.expected != ICERR_OK) << w << "x" << h << " " << k.sizeImage;
            }
        }
        seams::PretendNoMmx(false);
    }
}

TEST(RawI420, PortableDecodingArithmetic) {
    Driver driver;
    seams::PretendNoMmx(true);
    Codec codec(driver, kHandlerI420);
    // 4 x 2 frame: Y 16, 235, 128, 81 in the top row; chroma blocks (128, 128), (90, 240).
    BITMAPINFOHEADER src = rawtest::YuvHeader(kTagI420, 12, 4, 2);
    std::vector<std::uint8_t> frame = {16, 235, 128, 81, 16, 16, 16, 16, 128, 90, 128, 240};
    std::vector<std::uint8_t> rgb;
    ASSERT_EQ(rawtest::DecompressFrame(codec, src, frame, &rgb), ICERR_OK);
    seams::PretendNoMmx(false);
    // Bottom-up: the top picture row is the second row in memory (stride 12).
    const std::uint8_t* top = rgb.data() + 12;
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[3], 254);
    EXPECT_EQ(top[4], 254);
    EXPECT_EQ(top[5], 254);
    std::uint8_t expected[3];
    RawYuvToBgr(81, 90, 240, expected);
    EXPECT_EQ(std::memcmp(top + 9, expected, 3), 0);
    EXPECT_EQ(expected[2], 254);  // (298 x 81 + 409 x 240 - 57120) / 256
    EXPECT_EQ(rgb[0], 0);         // bottom row: Y 16, neutral chroma
}

TEST(RawYvu9, ShortLastBandHoldsItsOwnRows) {
    Driver driver;
    Codec codec(driver, kHandlerYvu9);
    // 24 x 6: one full band (rows 0..3) and a short band of rows 4 and 5. The picture is
    // white above and red in its two lowest rows.
    const int w = 24, h = 6;
    BITMAPINFOHEADER in = host::RgbHeader(w, h, 24);
    std::vector<std::uint8_t> bits(std::size_t(w) * 3 * h, 255);
    for (int row = 0; row < 2; ++row) {  // bottom-up: the first two rows in memory
        for (int x = 0; x < w; ++x) {
            bits[row * w * 3 + 3 * x] = 0;
            bits[row * w * 3 + 3 * x + 1] = 0;
        }
    }
    Format format;
    const auto frame = rawtest::CompressBitmap(codec, in, bits, &format);
    ASSERT_EQ(frame.size(), std::size_t(h * w * 9 / 8));
    const std::size_t q = w * h / 16;  // 9: six full-band samples, then three short-band ones
    ASSERT_EQ(q, 9u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(frame[w * h + i], 128);      // V of white
        EXPECT_EQ(frame[w * h + q + i], 128);  // U of white
    }
    for (std::size_t i = 6; i < 9; ++i) {
        EXPECT_EQ(frame[w * h + i], 224);     // V of red: sixteen contributions of 14
        EXPECT_EQ(frame[w * h + q + i], 96);  // U of red: sixteen of 6
    }
    std::vector<std::uint8_t> rgb;
    ASSERT_EQ(rawtest::DecompressFrame(codec, *format.header(), frame, &rgb), ICERR_OK);
    const std::size_t stride = testpic::BitmapStride(w, 24);
    for (int x = 0; x < w; ++x) {
        EXPECT_GT(rgb[3 * x + 2], 200) << x;  // bottom row is red
        EXPECT_LT(rgb[3 * x + 1], 40) << x;
        EXPECT_GT(rgb[5 * stride + 3 * x + 1], 240) << x;  // top row white
    }
}

}  // namespace
}  // namespace tv
