// SPDX-License-Identifier: MIT
// A YUY2 frame the output stage takes as it is goes to the destination a band of rows at
// a time: the bitmap is the one the whole frame gives when unpacked and converted at
// once, for frames of one band and of many (a last band shorter than the others), wide
// frames whose bands are a few rows, bottom-up and top-down destinations, portable and
// "MMX" paths, and with the corner check on (a picture it accepts).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/raw/raw_convert.h"
#include "pixel/converters.h"
#include "pixel/output_stage.h"
#include "platform/services.h"
#include "raw_test_util.h"
#include "tavrin/messages.h"
#include "test_pictures.h"

namespace tv {
namespace {

// The whole frame unpacked and converted at once, into a bitmap of the padded stride.
std::vector<std::uint8_t> WholeFrame(const std::vector<std::uint8_t>& frame, int w, int h, bool mmx,
                                     bool topDown) {
    std::vector<std::uint8_t> y(std::size_t(w) * h), cb(std::size_t(w / 4) * (h / 2)), cr(cb.size());
    UnpackYuy2Frame(frame.data(), w, h, y.data(), w, cb.data(), cr.data(), w / 4, mmx);
    std::vector<std::uint8_t> work(std::size_t(w) * h * 2);
    std::vector<std::uint8_t> rgb(testpic::BitmapStride(w, 24) * std::size_t(h), 0xCD);
    BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, w, h);
    BITMAPINFOHEADER dst = host::RgbHeader(w, topDown ? -h : h, 24);
    OutputOptions options{};
    options.words[kUseMmxWord] = mmx ? 1 : 0;
    options.words[kCornerCheckOffWord] = 1;
    EXPECT_EQ(RunOutputStage(y.data(), cb.data(), cr.data(), options,
                             OutputBuffers{work.data(), nullptr, PixelTableOfLevel(CpuSimdLevel())}, src,
                             dst, rgb.data(), 0, 0),
              kOutputWritten);
    return rgb;
}

TEST(RawYuy2Bands, SameBitmapAsTheWholeFrame) {
    struct Case {
        int w, h;
    };
    // 20000 pixels wide: bands of two rows.
    const Case cases[] = {{8, 2},     {64, 6},   {3840, 36}, {3840, 2},
                          {1928, 50}, {640, 98}, {20000, 6}};
    host::Driver driver;
    for (const Case& k : cases) {
        BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, k.w, k.h);
        std::vector<std::uint8_t> frame(src.biSizeImage);
        // Neutral chroma around a luma pattern: a picture the corner check accepts.
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = std::uint8_t(i % 2 == 0 ? 40 + (i * 7 + i / 611) % 180 : 124 + (i / 7) % 9);
        }
        for (int mmx = 0; mmx < 2; ++mmx) {
            seams::PretendNoMmx(mmx == 0);
            for (bool check : {false, true}) {
                host::Codec codec(driver, kHandlerYuy2);
                if (!check) codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);
                for (bool topDown : {false, true}) {
                    std::vector<std::uint8_t> rgb;
                    ASSERT_EQ(rawtest::DecompressFrame(codec, src, frame, &rgb, topDown), ICERR_OK);
                    EXPECT_EQ(rgb, WholeFrame(frame, k.w, k.h, mmx != 0, topDown))
                        << k.w << "x" << k.h << (mmx ? " mmx" : " portable")
                        << (check ? " check on" : "") << (topDown ? " top-down" : "");
                }
            }
            seams::PretendNoMmx(false);
        }
    }
}

// A YCbCr destination with the corner check on: the check unpacks the first and last row
// pairs into the planar frame, which holds them even when its bands are two rows. The
// destination gets the frame as it is (an accepted picture) or stays untouched.
TEST(RawYuy2Bands, CornerCheckOfAYcbcrDestinationOfAWideFrame) {
    host::Driver driver;
    for (int h : {2, 4, 6}) {
        const int w = 20000;
        BITMAPINFOHEADER src = rawtest::YuvHeader(kTagYuy2, 16, w, h);
        std::vector<std::uint8_t> frame(src.biSizeImage);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = std::uint8_t(i % 2 == 0 ? 40 + i % 180 : 124 + (i / 7) % 9);
        }
        host::Codec codec(driver, kHandlerYuy2);
        ASSERT_EQ(codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON), ICERR_OK);
        BITMAPINFOHEADER dst = rawtest::YuvHeader(kTagYuy2, 16, w, h);
        std::vector<std::uint8_t> out(frame.size(), 0x5A);
        ASSERT_EQ(codec.Decompress(src, frame.data(), dst, out.data()), ICERR_OK) << h;
        EXPECT_EQ(out, frame) << h;
    }
}

}  // namespace
}  // namespace tv
