// The I420, YUY2 and YVU9 codecs through DriverProc: format negotiation, the coded
// values, the reading of every accepted input, orientation, odd sizes, and the YUY2
// decode buffers.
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
using rawtest::kRawCodecs;
using rawtest::RawCodecInfo;

class RawCodecs : public ::testing::TestWithParam<RawCodecInfo> {};

INSTANTIATE_TEST_SUITE_P(All, RawCodecs, ::testing::ValuesIn(kRawCodecs),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(RawCodecs, CompressedFormatAndQuery) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    ASSERT_TRUE(codec.ok());

    struct Case {
        LONG w, h;
        LONG cw, ch;
    } cases[] = {{320, 240, 320, 240}, {321, 241, 320, 240}, {322, -241, 320, 240}, {5, 1, 4, 0}};
    for (const Case& k : cases) {
        for (WORD bits : {16, 24, 32}) {
            const BITMAPINFOHEADER in = host::RgbHeader(k.w, k.h, bits);
            Format out;
            ASSERT_EQ(codec.CompressGetFormat(in, out), ICERR_OK) << k.w << "x" << k.h;
            const BITMAPINFOHEADER& f = *out.header();
            EXPECT_EQ(f.biSize, 40u);
            EXPECT_EQ(f.biWidth, k.cw);
            EXPECT_EQ(f.biHeight, k.ch);
            EXPECT_EQ(f.biBitCount, c.bitCount);
            EXPECT_EQ(f.biCompression, c.tag);
            EXPECT_EQ(f.biSizeImage, rawtest::FrameBytes(c.tag, k.cw, k.ch));
            EXPECT_EQ(codec.CompressGetSize(in, f), LRESULT(f.biSizeImage));
            EXPECT_EQ(codec.CompressQuery(&in, &f), ICERR_OK);
            BITMAPINFOHEADER wrong = f;
            wrong.biHeight = -f.biHeight;
            if (f.biHeight != 0) {
                EXPECT_EQ(codec.CompressQuery(&in, &wrong), ICERR_BADFORMAT);
            }
            wrong = f;
            wrong.biWidth = k.w;
            if (k.w != k.cw) {
                EXPECT_EQ(codec.CompressQuery(&in, &wrong), ICERR_BADFORMAT);
            }
        }
    }
    // A format keeps the colour table and asks for its room.
    Format withTable(host::RgbHeader(64, 48, 24), 3);
    withTable.header()->biClrUsed = 3;
    for (int i = 0; i < 3; ++i) withTable.colours()[i] = RGBQUAD{BYTE(i), 2, 3, 4};
    EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, withTable.header(), nullptr), 40 + 12);
    Format out;
    ASSERT_EQ(codec.CompressGetFormat(*withTable.header(), out), ICERR_OK);
    EXPECT_EQ(out.colours()[2].rgbBlue, 2);
    EXPECT_EQ(out.header()->biClrUsed, 3u);

    BITMAPINFOHEADER eight = host::RgbHeader(64, 48, 8);
    BITMAPINFOHEADER fields = host::RgbHeader(64, 48, 16);
    fields.biCompression = BI_BITFIELDS;
    EXPECT_EQ(codec.CompressQuery(&eight, nullptr), ICERR_BADFORMAT);
    EXPECT_EQ(codec.CompressQuery(&fields, nullptr), ICERR_BADFORMAT);
    EXPECT_EQ(codec.CompressQuery(nullptr, nullptr), ICERR_BADFORMAT);
    // Headers whose colour table could not be a bitmap's.
    BITMAPINFOHEADER odd = host::RgbHeader(64, 48, 24);
    odd.biClrUsed = 257;
    EXPECT_EQ(codec.CompressQuery(&odd, nullptr), ICERR_BADFORMAT);
    odd.biClrUsed = 0;
    odd.biSize = 12;
    EXPECT_EQ(codec.CompressQuery(&odd, nullptr), ICERR_BADFORMAT);
}

TEST_P(RawCodecs, DecompressionQueriesAndFormats) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    BITMAPINFOHEADER src = rawtest::YuvHeader(c.tag, c.bitCount, 320, 240);
    BITMAPINFOHEADER dst = host::RgbHeader(320, 240, 24);
    EXPECT_EQ(codec.DecompressQuery(&src, &dst), ICERR_OK);
    EXPECT_EQ(codec.DecompressQuery(&src, nullptr), ICERR_OK);
    BITMAPINFOHEADER topDown = host::RgbHeader(320, -240, 24);
    EXPECT_EQ(codec.DecompressQuery(&src, &topDown), ICERR_OK);
    for (WORD bits : {8, 16, 32}) {
        BITMAPINFOHEADER other = host::RgbHeader(320, 240, bits);
        EXPECT_EQ(codec.DecompressQuery(&src, &other), ICERR_BADFORMAT) << bits;
    }
    BITMAPINFOHEADER bad = src;
    bad.biSize = 44;
    EXPECT_EQ(codec.DecompressQuery(&bad, &dst), ICERR_BADFORMAT);
    bad = src;
    bad.biCompression = kTagI420 == c.tag ? kTagYuy2 : kTagI420;
    EXPECT_EQ(codec.DecompressQuery(&bad, &dst), ICERR_BADFORMAT);

    // Rectangles: only the whole source; destination x, y are not looked at; a bitmap of
    // another size is refused whatever the rectangle says.
    BITMAPINFOHEADER bigger = host::RgbHeader(640, 480, 24);
    struct Case {
        int xSrc, dxSrc, xDst, dxDst;
        BITMAPINFOHEADER* dst;
        LRESULT expected;
    } cases[] = {
        {0, -1, 0, -1, &dst, ICERR_OK},         {8, -1, 0, -1, &dst, ICERR_BADPARAM},
        {0, 160, 0, -1, &dst, ICERR_BADPARAM},  {0, -1, 8, -1, &dst, ICERR_OK},
        {0, -1, 0, 160, &dst, ICERR_BADFORMAT}, {0, -1, 0, 320, &bigger, ICERR_BADFORMAT},
    };
    for (const Case& k : cases) {
        ICDECOMPRESSEX ex{};
        ex.lpbiSrc = &src;
        ex.lpbiDst = k.dst;
        ex.xSrc = k.xSrc;
        ex.dxSrc = k.dxSrc;
        ex.dySrc = k.dxSrc == -1 ? -1 : 240;
        ex.xDst = k.xDst;
        ex.dxDst = k.dxDst;
        ex.dyDst = k.dxDst == -1 ? -1 : 240;
        EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), k.expected)
            << k.xSrc << " " << k.dxSrc << " " << k.xDst << " " << k.dxDst;
    }

    Format out;
    ASSERT_EQ(codec.DecompressGetFormat(src, out), ICERR_OK);
    EXPECT_EQ(out.header()->biBitCount, 24);
    EXPECT_EQ(out.header()->biCompression, BI_RGB);
    EXPECT_EQ(out.header()->biSizeImage, 320u * 240u * 3u);
    EXPECT_EQ(out.header()->biWidth, 320);
    BITMAPINFO palette{};
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_GET_PALETTE, &src, &palette), ICERR_BADFORMAT);
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_GET_PALETTE, &bad, &palette), ICERR_BADFORMAT);
}

TEST_P(RawCodecs, StateBlockIsTheOwnHandler) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    EXPECT_EQ(codec.GetState(),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&c.handler),
                                        reinterpret_cast<const std::uint8_t*>(&c.handler) + 4));
    EXPECT_EQ(codec.SetState(&c.tag, 4), 0);  // upper case is another FourCC
    EXPECT_EQ(codec.SetState(&c.handler, 3), 0);
    EXPECT_EQ(codec.SetState(&c.handler, 4), 4);
    EXPECT_EQ(codec.SetState(nullptr, 0), 4);
    std::uint8_t small[2];
    EXPECT_EQ(codec.Send(ICM_GETSTATE, small, reinterpret_cast<void*>(2)), 0);
}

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

// ---- YUY2: decode buffers and unpacking --------------------------------------------

// Headers of extreme sizes are answered without overflowing any size computation (the
// sanitizer build traps one), and a bitmap of no coded columns is refused rather than
// walked row by row.
TEST_P(RawCodecs, ExtremeHeadersAreRefusedAtTheQuery) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    constexpr LONG kMax = 0x7FFFFFFF, kMin = -kMax - 1;
    struct Case {
        LONG w, h;
        LRESULT expected;
    } cases[] = {
        {kMax, kMax, ICERR_BADFORMAT},
        {kMax, kMin, ICERR_BADFORMAT},
        {kMax, 2, ICERR_BADFORMAT},
        {0, 2147483646, ICERR_BADFORMAT},
        {3, 8, ICERR_BADFORMAT},
        {0, 0, ICERR_BADFORMAT},
        {4, 1, ICERR_OK},
        {4, 2, ICERR_OK},
    };
    for (const Case& k : cases) {
        for (WORD bits : {16, 24, 32}) {
            const BITMAPINFOHEADER in = host::RgbHeader(k.w, k.h, bits);
            EXPECT_EQ(codec.CompressQuery(&in, nullptr), k.expected) << k.w << "x" << k.h;
            EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, &in, nullptr),
                      k.expected == ICERR_OK ? 40 : k.expected);
        }
        BITMAPINFOHEADER src = rawtest::YuvHeader(c.tag, c.bitCount, k.w, k.h);
        if (k.w == kMax) {
            EXPECT_EQ(codec.DecompressQuery(&src, nullptr), ICERR_BADFORMAT);
        }
    }
    // A frame message for a bitmap of no coded columns answers at once, writing nothing.
    BITMAPINFOHEADER in = host::RgbHeader(0, 2147483646, 24);
    BITMAPINFOHEADER out = rawtest::YuvHeader(c.tag, c.bitCount, 0, 2147483646);
    std::uint8_t pixel[4] = {}, frame[4] = {};
    ICCOMPRESS cc{};
    cc.lpbiInput = &in;
    cc.lpInput = pixel;
    cc.lpbiOutput = &out;
    cc.lpOutput = frame;
    EXPECT_EQ(codec.Send(ICM_COMPRESS, &cc, nullptr), ICERR_BADFORMAT);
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

// ICM_COMPRESS stores the frame's size in the output header, where hosts read it.
TEST_P(RawCodecs, CompressionStoresTheFrameSize) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    for (auto [w, h] : {std::pair{64, 48}, {70, -37}}) {
        const BITMAPINFOHEADER in = host::RgbHeader(w, h, 24);
        const auto bits = testpic::MakeTestPicture(w, h < 0 ? -h : h, 24, h < 0);
        Format format;
        ASSERT_EQ(codec.CompressGetFormat(in, format), ICERR_OK);
        const DWORD expected = format.header()->biSizeImage;
        format.header()->biSizeImage = 12345;
        std::vector<std::uint8_t> out(expected);
        ICCOMPRESS cc{};
        cc.lpbiInput = const_cast<BITMAPINFOHEADER*>(&in);
        cc.lpInput = const_cast<std::uint8_t*>(bits.data());
        cc.lpbiOutput = format.header();
        cc.lpOutput = out.data();
        ASSERT_EQ(codec.Send(ICM_COMPRESS, &cc, nullptr), ICERR_OK);
        EXPECT_EQ(format.header()->biSizeImage, expected) << w << "x" << h;
        EXPECT_EQ(expected, rawtest::FrameBytes(c.tag, w & ~3, (h < 0 ? -h : h) & ~1));
    }
}

// A YUY2 sequence's working memory is a small multiple of its frame, for frames of any
// shape (narrow and tall ones are padded to whole groups), and a frame whose working
// memory could not exist is refused at the query, without any allocation.
TEST(RawYuy2, WorkingMemoryIsBoundedByTheFrame) {
    Driver driver;
    Codec codec(driver, kHandlerYuy2);
    for (auto [w, h] :
         {std::pair{1, 100001}, {3, 9999}, {5, 3}, {70, 2001}, {4, 50000}, {1001, 65}, {320, 240}}) {
        BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, w, h);
        BITMAPINFOHEADER dst = host::RgbHeader(w, h, 24);
        const long long before = seams::LiveGlobalBytes();
        ASSERT_EQ(codec.DecompressBegin(&src, &dst), ICERR_OK) << w << "x" << h;
        const long long used = seams::LiveGlobalBytes() - before;
        const long long frame = std::max<long long>(src.biSizeImage, dst.biSizeImage);
        EXPECT_LE(used, 3 * frame + 300000) << w << "x" << h;
        EXPECT_EQ(codec.DecompressEnd(), ICERR_OK);
    }
    for (auto [w, h] : {std::pair{1, 501194142}, {3, 357913941}, {46341, 46340}}) {
        BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, w, h);
        BITMAPINFOHEADER dst = host::RgbHeader(w, h, 24);
        const long long before = seams::LiveGlobalBytes();
        EXPECT_EQ(codec.DecompressQuery(&src, nullptr), ICERR_BADFORMAT) << w << "x" << h;
        EXPECT_EQ(codec.DecompressBegin(&src, &dst), ICERR_BADFORMAT) << w << "x" << h;
        EXPECT_EQ(seams::LiveGlobalBytes(), before);
    }
}

TEST(RawYuy2, DecodeBuffersLiveFromBeginToEnd) {
    Driver driver;
    Codec codec(driver, kHandlerYuy2);
    BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, 320, 240);
    BITMAPINFOHEADER dst = host::RgbHeader(320, 240, 24);
    const long before = seams::LiveGlobalBlocks();
    ASSERT_EQ(codec.DecompressBegin(&src, &dst), ICERR_OK);
    EXPECT_EQ(seams::LiveGlobalBlocks(), before + 4);        // record and three buffers
    ASSERT_EQ(codec.DecompressBegin(&src, &dst), ICERR_OK);  // replaces them
    EXPECT_EQ(seams::LiveGlobalBlocks(), before + 4);
    EXPECT_EQ(codec.DecompressEnd(), ICERR_OK);
    EXPECT_EQ(seams::LiveGlobalBlocks(), before);
    EXPECT_EQ(codec.DecompressEnd(), ICERR_ERROR);

    BITMAPINFOHEADER topDown = host::RgbHeader(320, -240, 24);
    EXPECT_EQ(codec.DecompressBegin(&src, &topDown), ICERR_OK);
    codec.Close();  // ends the sequence
    EXPECT_EQ(seams::LiveGlobalBlocks(), before);

    for (int n = 1; n <= 4; ++n) {
        Codec failing(driver, kHandlerYuy2);
        seams::FailNthAllocation(n);
        EXPECT_EQ(failing.DecompressBegin(&src, &dst), ICERR_MEMORY) << n;
        seams::FailNthAllocation(0);
        EXPECT_EQ(seams::LiveGlobalBlocks(), before) << n;
        EXPECT_EQ(failing.DecompressEnd(), ICERR_ERROR);
    }
}

TEST(RawYuy2, RejectedCornersLeaveTheDestination) {
    Driver driver;
    Codec codec(driver, kHandlerYuy2);
    for (auto [w, h] : {std::pair{64, 32}, {30, 9}}) {
        BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, w, h);
        std::vector<std::uint8_t> zeros(src.biSizeImage, 0), rgb;
        EXPECT_EQ(rawtest::DecompressFrame(codec, src, zeros, &rgb), ICERR_OK);
        EXPECT_EQ(rgb, std::vector<std::uint8_t>(rgb.size(), 0xCD)) << w;
    }
    // The instance's corner switch draws the same frame; it is the only codec change.
    ASSERT_EQ(codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF), ICERR_OK);
    BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, 64, 32);
    std::vector<std::uint8_t> zeros(src.biSizeImage, 0), rgb;
    EXPECT_EQ(rawtest::DecompressFrame(codec, src, zeros, &rgb), ICERR_OK);
    EXPECT_LT(std::count(rgb.begin(), rgb.end(), 0xCD), std::ptrdiff_t(rgb.size() / 16));
    // The codecs without an output stage have no such switch.
    for (FOURCC handler : {kHandlerI420, kHandlerYvu9}) {
        Codec other(driver, handler);
        EXPECT_EQ(other.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF),
                  ICERR_UNSUPPORTED);
    }
}

TEST(RawYuy2, UnpackingVariants) {
    // One group of two rows whose four Cb values are 3 and whose Cr values are 201, 202,
    // 203, 205: portable sums the quarters, "MMX" quarters the sum.
    const std::uint8_t a[8] = {10, 3, 11, 201, 12, 3, 13, 202};
    const std::uint8_t b[8] = {20, 3, 21, 203, 22, 3, 23, 205};
    for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSsse3, SimdLevel::kAvx2}) {
        if (!HasSimdLevel(level)) continue;
        const RawKernels& k = RawKernelsFor(level);
        std::uint8_t ya[4], yb[4], cb, cr;
        k.yuy2Unpack(a, b, 1, ya, yb, &cb, &cr, false);
        EXPECT_EQ(cb, 0);
        EXPECT_EQ(cr, 50 + 50 + 50 + 51);
        EXPECT_EQ(ya[3], 13);
        EXPECT_EQ(yb[0], 20);
        k.yuy2Unpack(a, b, 1, ya, yb, &cb, &cr, true);
        EXPECT_EQ(cb, 3);
        EXPECT_EQ(cr, (201 + 202 + 203 + 205) >> 2);
    }
}

// ---- YVU9: the short last band ---------------------------------------------------------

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
