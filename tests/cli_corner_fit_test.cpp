// SPDX-License-Identifier: MIT
// Corner fitting of the tavrin command: pictures whose corners a player's corner check
// refuses are changed, inside the four corner blocks only, until the codec's own check
// (reached through DriverProc) draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "cli_common.h"
#include "codec_link.h"
#include "corner_fit.h"
#include "pixels.h"

namespace tavrin {
namespace {

constexpr int kWidth = 32, kHeight = 16;

// A bottom-up bitmap of kWidth x kHeight at `depth` (16, 24 or 32), every pixel from
// `rgb(x, row)`.
template <typename Rgb>
std::vector<std::uint8_t> MakeDib(int depth, Rgb rgb) {
    Bgr24Picture pic;
    pic.Resize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto c = rgb(x, kHeight - 1 - y);
            std::uint8_t* p = pic.Row(y) + 3 * x;
            p[0] = c[2], p[1] = c[1], p[2] = c[0];
        }
    }
    std::vector<std::uint8_t> dib(DibSize(kWidth, kHeight, depth));
    PictureToDib(pic, depth, nullptr, dib.data());
    return dib;
}

using Rgb = std::array<int, 3>;
Rgb Magenta(int, int) { return {255, 0, 255}; }
Rgb Grey(int, int) { return {128, 128, 128}; }
// Purples that change from pixel to pixel, so that no block is uniform.
Rgb Hues(int x, int row) { return {255 - x % 4 * 10, (3 * row + x) % 20, 255 - row % 2 * 25}; }

bool InCornerBlock(int x, int row) {
    return (x < 4 || x >= kWidth - 4) && (row < 2 || row >= kHeight - 2);
}

// A codec and the decoder that checks its frames as a player does.
struct Link {
    tv::host::Driver driver;
    EncoderSetup setup;
    DecoderSetup checkSetup;

    Link(const char* codec, int depth) {
        setup = PrepareEncoder(driver, *FindCodec(codec), kWidth, kHeight, depth, -1);
        // TRQ4 decodes to any depth; it is checked at 24 bits, as the encoder does.
        tv::BITMAPINFOHEADER check = *setup.out.header();
        if (setup.codec == FindCodec("trq4")) check.biBitCount = 24;
        checkSetup = PrepareDecoder(driver, check);
    }
    // Codes the bitmap; whether the corner check draws it, and the picture drawn.
    bool Drawn(const std::vector<std::uint8_t>& dib, std::vector<std::uint8_t>* decoded = nullptr) {
        FrameEncoder encoder(driver, setup);
        FrameDecoder check(driver, checkSetup);
        const std::vector<std::uint8_t> bytes = CompressFrame(encoder, dib.data(), 0);
        std::vector<std::uint8_t> out(DibSize(kWidth, kHeight, 24) + kSwsSlack);
        const bool drawn = DecompressFrameChecked(check, bytes.data(), bytes.size(), out.data(), 0);
        if (decoded) *decoded = out;
        return drawn;
    }
    CornerInput Input(std::vector<std::uint8_t>& dib, int depth) const {
        return {dib.data(), DibStride(kWidth, depth), depth, &setup.palette, nullptr};
    }
};

// The bytes of every pixel outside the corner blocks are the same in both bitmaps.
void ExpectOnlyCornerBlocksChanged(const std::vector<std::uint8_t>& before,
                                   const std::vector<std::uint8_t>& after, int depth) {
    const std::size_t stride = DibStride(kWidth, depth);
    const int bytes = depth / 8;
    bool changed = false;
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t at = std::size_t(row) * stride + std::size_t(x * bytes);
            const bool same = std::equal(&before[at], &before[at] + bytes, &after[at]);
            if (InCornerBlock(x, row))
                changed = changed || !same;
            else
                EXPECT_TRUE(same) << "pixel " << x << " of bitmap row " << row;
        }
    }
    EXPECT_TRUE(changed);
}

struct FitCase {
    const char* codec;
    int depth;
    Rgb (*picture)(int, int);
};

TEST(CliCornerFit, RefusedPicturesAreMadeDrawnInsideTheCornerBlocks) {
    const FitCase cases[] = {
        {"yuy2", 24, Magenta}, {"yuy2", 32, Magenta}, {"yuy2", 16, Magenta}, {"yuy2", 24, Hues},
        {"trq4", 24, Magenta}, {"trq4", 16, Magenta}, {"trq4", 24, Hues},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.depth) + " bits" +
                     (c.picture == Hues ? ", changing hues" : ", magenta"));
        Link link(c.codec, c.depth);
        const std::vector<std::uint8_t> source = MakeDib(c.depth, c.picture);
        ASSERT_FALSE(link.Drawn(source));
        // Fits from the source, widening the margins the coding overstepped, as the
        // encoder does.
        CornerMargins margins;
        std::vector<std::uint8_t> dib, decoded;
        bool drawn = false;
        for (int round = 0; round < 6 && !drawn; ++round) {
            dib = source;
            ASSERT_TRUE(FitCorners(kWidth, kHeight, link.Input(dib, c.depth), margins,
                                   CornerChoice::kCheapest));
            drawn = link.Drawn(dib, &decoded);
            if (!drawn) WidenMargins(decoded.data(), kWidth, kHeight, true, margins);
        }
        EXPECT_TRUE(drawn);
        ExpectOnlyCornerBlocksChanged(source, dib, c.depth);
    }
}

TEST(CliCornerFit, ChoicesMoveTheChromaTheyName) {
    // Magenta fails both bands; moving only Cb or only Cr of every corner is enough.
    for (CornerChoice choice : {CornerChoice::kCb, CornerChoice::kCr}) {
        Link link("yuy2", 24);
        std::vector<std::uint8_t> dib = MakeDib(24, Magenta);
        CornerMargins m;
        ASSERT_TRUE(FitCorners(kWidth, kHeight, link.Input(dib, 24), m, choice));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(m.fixed[k][0], choice == CornerChoice::kCb) << "corner " << k;
            EXPECT_EQ(m.fixed[k][1], choice == CornerChoice::kCr) << "corner " << k;
        }
        EXPECT_TRUE(link.Drawn(dib));
    }
}

TEST(CliCornerFit, GreyCornersAreLeftAlone) {
    Link link("yuy2", 24);
    std::vector<std::uint8_t> dib = MakeDib(24, Grey);
    const std::vector<std::uint8_t> before = dib;
    CornerMargins m;
    EXPECT_FALSE(FitCorners(kWidth, kHeight, link.Input(dib, 24), m, CornerChoice::kCheapest));
    EXPECT_EQ(dib, before);
    EXPECT_TRUE(link.Drawn(dib));
}

TEST(CliCornerFit, GreyCornersAreTheLastResort) {
    for (int depth : {24, 16}) {
        SCOPED_TRACE(depth);
        Link link("trq4", depth);
        std::vector<std::uint8_t> dib = MakeDib(depth, Hues);
        const std::vector<std::uint8_t> before = dib;
        TurnCornersGrey(kWidth, kHeight, link.Input(dib, depth));
        ExpectOnlyCornerBlocksChanged(before, dib, depth);
        EXPECT_TRUE(link.Drawn(dib));
        if (depth == 24) {
            for (int row : {0, 1, kHeight - 2, kHeight - 1}) {
                for (int x : {0, 3, kWidth - 4, kWidth - 1}) {
                    const std::uint8_t* p = &dib[std::size_t(row) * DibStride(kWidth, 24) + 3 * x];
                    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << row;
                }
            }
        }
    }
}

TEST(CliCornerFit, WidenMarginsDoublesWhereTheCodingOverstepped) {
    const std::vector<std::uint8_t> magenta = MakeDib(24, Magenta);
    const std::vector<std::uint8_t> grey = MakeDib(24, Grey);
    {
        // A moved Cb that came out outside its band: that margin alone doubles.
        CornerMargins m;
        m.fixed[0][0] = true;
        WidenMargins(magenta.data(), kWidth, kHeight, true, m);
        EXPECT_EQ(m.margin[0][0], 2);
        EXPECT_EQ(m.margin[0][1], 1);
        EXPECT_EQ(m.margin[3][0], 1);
        EXPECT_FALSE(m.seenInside[0][0]);
    }
    {
        // A moved sample inside its bands is marked seen; a refused frame with nothing
        // seemingly outside doubles every margin, up to 64.
        CornerMargins m;
        m.fixed[1][1] = true;
        m.margin[2][0] = 40;
        WidenMargins(grey.data(), kWidth, kHeight, true, m);
        EXPECT_TRUE(m.seenInside[1][1]);
        EXPECT_EQ(m.margin[1][1], 2);
        EXPECT_EQ(m.margin[3][1], 2);
        EXPECT_EQ(m.margin[2][0], 64);
    }
    {
        // Drawn, and inside: nothing changes.
        CornerMargins m;
        m.fixed[1][1] = true;
        WidenMargins(grey.data(), kWidth, kHeight, false, m);
        EXPECT_EQ(m.margin[1][1], 1);
        EXPECT_EQ(m.margin[0][0], 1);
    }
}

TEST(CliCornerFit, PictureErrorSumsSquaredDifferences) {
    std::vector<std::uint8_t> decoded = MakeDib(24, Hues);
    std::vector<std::uint8_t> source24 = decoded;
    const CornerInput in24{source24.data(), DibStride(kWidth, 24), 24, nullptr, nullptr};
    EXPECT_EQ(PictureError(decoded.data(), kWidth, kHeight, in24), 0);
    decoded[DibStride(kWidth, 24) * 3 + 3 * 5 + 0] += 1;  // B of one pixel
    decoded[DibStride(kWidth, 24) * 3 + 3 * 5 + 2] -= 3;  // R
    EXPECT_EQ(PictureError(decoded.data(), kWidth, kHeight, in24), 1 + 9);

    // A 16-bit source is compared as its colours widen to 8 bits a channel.
    std::vector<std::uint8_t> source16 = MakeDib(16, Grey);
    const CornerInput in16{source16.data(), DibStride(kWidth, 16), 16, nullptr, nullptr};
    Bgr24Picture widened;
    DibToPicture(source16.data(), kWidth, kHeight, 16, nullptr, widened);
    std::vector<std::uint8_t> asDecoded(DibSize(kWidth, kHeight, 24));
    PictureToDib(widened, 24, nullptr, asDecoded.data());
    EXPECT_EQ(PictureError(asDecoded.data(), kWidth, kHeight, in16), 0);
}

}  // namespace
}  // namespace tavrin
