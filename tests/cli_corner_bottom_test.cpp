// SPDX-License-Identifier: MIT
// Corner fits limited to some corners (the bottom ones, which a TRQ4 retry recodes at the
// cost of one line pair): the corners left as they are count with the scores the coded
// picture shows, and only the movable corners' blocks change. And the corner blocks'
// samples by which the command knows a picture's corners again.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cli_common.h"
#include "codec_link.h"
#include "corner_fit.h"
#include "pixels.h"
#include "platform/bitmap.h"
#include "ycbcr_planes.h"

namespace tavrin {
namespace {

constexpr int kWidth = 32, kHeight = 16;

// A 24-bit bottom-up bitmap of kWidth x kHeight, every pixel one colour (R, G, B).
std::vector<std::uint8_t> Flat(std::array<std::uint8_t, 3> rgb) {
    std::vector<std::uint8_t> dib(DibSize(kWidth, kHeight, 24));
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = dib.data() + std::size_t(row) * DibStride(kWidth, 24) + 3 * std::size_t(x);
            p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
        }
    }
    return dib;
}

CornerInput Input(std::vector<std::uint8_t>& dib) {
    return {dib.data(), DibStride(kWidth, 24), 24, nullptr, nullptr};
}

// Whether any pixel of the 4x2 block of corner k (numbered as in CornerMargins) differs.
bool BlockChanged(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int k) {
    const std::size_t stride = DibStride(kWidth, 24);
    const int row0 = k < 2 ? kHeight - 2 : 0, x0 = k % 2 == 0 ? 0 : kWidth - 4;
    for (int row = row0; row < row0 + 2; ++row) {
        const std::size_t at = std::size_t(row) * stride + 3 * std::size_t(x0);
        if (!std::equal(&a[at], &a[at] + 12, &b[at])) return true;
    }
    return false;
}

const std::array<std::uint8_t, 3> kMagenta{255, 0, 255}, kGrey{128, 128, 128};

TEST(CliCornerBottom, FixedCornersCountAsCodedAndOnlyMovableBlocksChange) {
    const std::vector<std::uint8_t> magenta = Flat(kMagenta), grey = Flat(kGrey);
    struct Case {
        const char* what;
        unsigned movable;
        const std::vector<std::uint8_t>* coded;  // null: the source's scores
        bool fits;
    };
    const Case cases[] = {
        // The bottom corners hold 16 scores: enough although the top ones pass none.
        {"bottom corners, top ones as coded", kBottomCorners, &magenta, true},
        {"bottom corners, top ones as in the source", kBottomCorners, nullptr, true},
        // Coded grey, the top corners pass every score: nothing needs to move.
        {"bottom corners, top ones coded grey", kBottomCorners, &grey, false},
        // One corner holds 8 scores, not enough when the others pass none.
        {"one corner alone", 4u, &magenta, false},
        {"every corner", 15u, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> dib = magenta;
        CornerMargins m;
        const CornerScope scope{c.movable, c.coded ? c.coded->data() : nullptr};
        EXPECT_EQ(FitCorners(kWidth, kHeight, Input(dib), m, CornerChoice::kCheapest, scope), c.fits);
        for (int k = 0; k < 4; ++k) {
            const bool movable = (c.movable >> k) & 1u;
            if (!movable || !c.fits) {
                EXPECT_FALSE(BlockChanged(dib, magenta, k)) << "corner " << k;
                EXPECT_FALSE(m.fixed[k][0] || m.fixed[k][1]) << "corner " << k;
            } else if (c.movable == kBottomCorners) {
                // Every score of both bottom corners is needed: both samples move.
                EXPECT_TRUE(BlockChanged(dib, magenta, k)) << "corner " << k;
                EXPECT_TRUE(m.fixed[k][0] && m.fixed[k][1]) << "corner " << k;
            }
        }
    }
}

TEST(CliCornerBottom, GreyBottomCornersAloneDrawTheFrame) {
    tv::host::Driver driver;
    for (const char* codec : {"trq4", "yuy2"}) {
        SCOPED_TRACE(codec);
        const EncoderSetup setup = PrepareEncoder(driver, *FindCodec(codec), kWidth, kHeight, 24, -1);
        tv::BITMAPINFOHEADER checked = *setup.out.header();
        if (setup.codec == FindCodec("trq4")) checked.biBitCount = 24;  // checked as the encoder does
        const DecoderSetup checkSetup = PrepareDecoder(driver, checked);
        FrameEncoder encoder(driver, setup);
        FrameDecoder check(driver, checkSetup);
        std::vector<std::uint8_t> out(DibSize(kWidth, kHeight, 24) + kSwsSlack);
        const auto drawn = [&](const std::vector<std::uint8_t>& dib) {
            const std::vector<std::uint8_t> bytes = CompressFrame(encoder, dib.data(), 0);
            return DecompressFrameChecked(check, bytes.data(), bytes.size(), out.data(), 0);
        };
        // Magenta above a magenta last pair: the coder reaches grey from it.
        std::vector<std::uint8_t> dib = Flat(kMagenta);
        ASSERT_FALSE(drawn(dib));
        const std::vector<std::uint8_t> before = dib;
        TurnCornersGrey(kWidth, kHeight, Input(dib), kBottomCorners);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(BlockChanged(dib, before, k), k >= 2) << "corner " << k;
        EXPECT_TRUE(drawn(dib));
    }
}

TEST(CliCornerBottom, CornerBlockSamplesReadEachPixelsLumaAndChroma) {
    // 8x4 pictures whose every sample is its own offset (mod 256), so that each read
    // names the sample it came from.
    constexpr int w = 8, h = 4;
    struct Case {
        tv::FOURCC layout;
        // The offsets of pixel (x, y)'s luma, Cb and Cr.
        std::size_t (*luma)(int x, int y), (*cb)(int x, int y), (*cr)(int x, int y);
    };
    const Case cases[] = {
        {tv::kTagI420, [](int x, int y) { return std::size_t(y * w + x); },
         [](int x, int y) { return std::size_t(w * h + (y / 2) * (w / 2) + x / 2); },
         [](int x, int y) { return std::size_t(w * h + w * h / 4 + (y / 2) * (w / 2) + x / 2); }},
        {tv::kTagYuy2, [](int x, int y) { return std::size_t(y * 2 * w + 2 * x); },
         [](int x, int y) { return std::size_t(y * 2 * w + 4 * (x / 2) + 1); },
         [](int x, int y) { return std::size_t(y * 2 * w + 4 * (x / 2) + 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout == tv::kTagI420 ? "I420" : "YUY2");
        std::vector<std::uint8_t> planes(YcbcrLayoutBytes(c.layout, w, h));
        for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = std::uint8_t(i);
        std::vector<std::uint8_t> samples;
        CornerBlockSamples(planes, c.layout, w, h, samples);
        ASSERT_EQ(samples.size(), 4u * 8u * 3u);
        std::size_t at = 0;
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 8; ++i, at += 3) {
                const int x = (k % 2 == 0 ? 0 : w - 4) + i % 4, y = (k < 2 ? 0 : h - 2) + i / 4;
                EXPECT_EQ(samples[at], planes[c.luma(x, y)]) << k << " " << i;
                EXPECT_EQ(samples[at + 1], planes[c.cb(x, y)]) << k << " " << i;
                EXPECT_EQ(samples[at + 2], planes[c.cr(x, y)]) << k << " " << i;
            }
        }
        // A picture too short for its planes has none.
        planes.pop_back();
        CornerBlockSamples(planes, c.layout, w, h, samples);
        EXPECT_TRUE(samples.empty());
    }
}

}  // namespace
}  // namespace tavrin
