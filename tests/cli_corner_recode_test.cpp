// SPDX-License-Identifier: MIT
// Corner tries without whole-frame work: the four corner lines of a source's planes
// coded by YUY2 as a strip give those lines of the whole frame, and TRQ4's kept frames
// (KeepFrames, KeptFrame, RecodeFrame) give the bytes, the verdict and the decoded rows
// that a whole compression and a decode give. Held against DriverProc's whole frames.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codec_link.h"
#include "corner_fit.h"
#include "platform/bitmap.h"
#include "ycbcr_planes.h"

namespace tavrin {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = std::uint8_t(16 + rng() % 224);
    return v;
}

TEST(CliCornerRecode, PlanesStripsCodeAsTheWholeFramesLines) {
    tv::host::Driver driver;
    const CodecChoice& yuy2 = *FindCodec("yuy2");
    const std::array<int, 2> sizes[] = {{32, 16}, {48, 4}, {36, 6}};
    for (tv::FOURCC layout : {tv::kTagI420, tv::kTagYv12, tv::kTagYuy2, tv::kTagT4pl}) {
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1];
            EncoderSetup whole = PrepareEncoder(driver, yuy2, w, h, 24, -1);
            EncoderSetup strip = PrepareEncoder(driver, yuy2, w, kStripLines, 24, -1);
            ASSERT_TRUE(UseYcbcrSource(driver, whole, layout));
            ASSERT_TRUE(UseYcbcrSource(driver, strip, layout));
            FrameEncoder wholeEncoder(driver, whole), stripEncoder(driver, strip);
            const std::vector<std::uint8_t> planes =
                RandomBytes(YcbcrLayoutBytes(layout, w, h), unsigned(w * h + layout));
            std::vector<std::uint8_t> lines;
            ASSERT_TRUE(CopyPlanesStrip(planes, layout, w, h, lines));
            const std::vector<std::uint8_t> frame = CompressFrame(wholeEncoder, planes.data(), 0);
            const std::vector<std::uint8_t> stripFrame = CompressFrame(stripEncoder, lines.data(), 0);
            std::vector<std::uint8_t> expect(stripFrame.size());
            StripOfFrame(frame.data(), w, h, expect.data());
            EXPECT_EQ(stripFrame, expect) << FourCCText(layout) << " " << w << "x" << h;
            // And put back, the whole frame again.
            std::vector<std::uint8_t> rebuilt(frame.size(), 0);
            rebuilt = frame;
            PutStripInFrame(stripFrame.data(), w, h, rebuilt.data());
            EXPECT_EQ(rebuilt, frame);
        }
    }
    std::vector<std::uint8_t> lines;
    const std::vector<std::uint8_t> yvu9(YcbcrLayoutBytes(tv::kTagYvu9, 32, 16), 128);
    EXPECT_FALSE(CopyPlanesStrip(yvu9, tv::kTagYvu9, 32, 16, lines));
    const std::vector<std::uint8_t> low(YcbcrLayoutBytes(tv::kTagI420, 32, 2), 128);
    EXPECT_FALSE(CopyPlanesStrip(low, tv::kTagI420, 32, 2, lines));
}

// A picture whose corners the fit moved, recoded from the kept first coding: the bytes of
// a whole compression, the verdict of a decode with the check on, the decoded rows.
TEST(CliCornerRecode, KeptTrq4FramesAnswerAsAWholeCompressionAndDecode) {
    tv::host::Driver driver;
    const CodecChoice& trq4 = *FindCodec("trq4");
    const std::array<int, 2> sizes[] = {{64, 20}, {36, 2}, {100, 66}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        for (int depth : {24, 32}) {
            const EncoderSetup setup = PrepareEncoder(driver, trq4, w, h, depth, -1);
            FrameEncoder keeping(driver, setup), plain(driver, setup);
            ASSERT_TRUE(KeepFrames(keeping));
            tv::BITMAPINFOHEADER frameFormat = *setup.out.header();
            frameFormat.biBitCount = 24;
            const DecoderSetup check = PrepareDecoder(driver, frameFormat);
            FrameDecoder decoder(driver, check);
            // Strongly coloured corners, so that the first coding is refused.
            std::vector<std::uint8_t> dib = RandomBytes(DibSize(w, h, depth), unsigned(w + depth));
            const std::size_t stride = DibStride(w, depth);
            for (int row : {0, 1, h - 2, h - 1}) {
                for (int x : {0, 1, 2, 3, w - 4, w - 3, w - 2, w - 1}) {
                    std::uint8_t* p = dib.data() + std::size_t(row) * stride + std::size_t(x) * (depth / 8);
                    p[0] = 255, p[1] = 0, p[2] = 255;
                }
            }
            const std::vector<std::uint8_t> first = CompressFrame(keeping, dib.data(), 0);
            std::vector<std::uint8_t> decoded(DibSize(w, h, 24) + kSwsSlack), rgb(decoded.size());
            const bool drawn = DecompressFrameChecked(decoder, first.data(), first.size(), decoded.data(), 0);
            const RecodeAnswer kept = KeptFrame(keeping, rgb.data());
            EXPECT_EQ(kept.drawn, drawn);
            EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + std::ptrdiff_t(DibSize(w, h, 24))),
                      std::vector<std::uint8_t>(decoded.begin(), decoded.begin() + std::ptrdiff_t(DibSize(w, h, 24))));
            // Each fit's picture.
            CornerMargins margins;
            for (CornerChoice choice : {CornerChoice::kCheapest, CornerChoice::kCb, CornerChoice::kCr}) {
                std::vector<std::uint8_t> fitted = dib;
                const CornerInput in{fitted.data(), stride, depth, nullptr, nullptr};
                CornerMargins m = margins;
                FitCorners(w, h, in, m, choice);
                RecodeAnswer answer;
                std::vector<std::uint8_t> rows = rgb;
                const std::vector<std::uint8_t> bytes = RecodeFrame(keeping, fitted.data(), 0, rows.data(), answer);
                EXPECT_EQ(bytes, CompressFrame(plain, fitted.data(), 0)) << w << "x" << h;
                const bool fittedDrawn =
                    DecompressFrameChecked(decoder, bytes.data(), bytes.size(), decoded.data(), 0);
                EXPECT_EQ(answer.drawn, fittedDrawn) << w << "x" << h;
                // Rows outside the lines it names were left as the kept picture, which
                // the fitted frame decodes to there too.
                for (int line = 0; line < h; ++line) {
                    const std::size_t at = std::size_t(h - 1 - line) * DibStride(w, 24);
                    EXPECT_EQ(0, std::memcmp(rows.data() + at, decoded.data() + at, 3 * std::size_t(w)))
                        << w << "x" << h << " line " << line;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
