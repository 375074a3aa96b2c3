// SPDX-License-Identifier: MIT
// The output stage and its row kernels: corner check, flip, chroma widening, the two
// paths and the destination rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/bitmap.h"
#include "pixel/converters.h"
#include "pixel/output_stage.h"
#include "pixel/tables.h"
#include "test_util.h"

namespace tv {
namespace {

BITMAPINFOHEADER Header(LONG w, LONG h, WORD bits) {
    return testkit::Header(w, h, bits, BI_RGB, DibStride(w, bits) * std::uint32_t(h < 0 ? -h : h));
}

// A decoded frame as the decoders hand it over: luma of `lumaRows` rows at the start of
// workFrame (ordinary path) or in its own buffer (weaving), quarter-width chroma.
struct Frame {
    int w, h;
    std::vector<std::uint8_t> work, scaled, woven, u, v;
    Frame(int w_, int h_, int chromaRows) : w(w_), h(h_) {
        work.assign(std::size_t(w * h + 2 * (w / 2) * (h / 2)), 0);
        u.assign(std::size_t((w / 4) * chromaRows), 128);
        v.assign(u.size(), 128);
    }
};

std::uint8_t LumaOfRow(int i) { return std::uint8_t(16 + (i * 7) % 220); }

TEST(PixelOutputStage, PictureLandsUprightInBothOrientations) {
    const int w = 320, h = 240;
    for (LONG sign : {1, -1}) {
        for (DWORD mmx : {0u, 1u}) {
            Frame f(w, h, h / 2);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j) f.work[std::size_t(i * w + j)] = LumaOfRow(i);
            const BITMAPINFOHEADER src = Header(w, h, 24);
            const BITMAPINFOHEADER dst = Header(w, sign * h, 24);
            std::vector<std::uint8_t> bits(dst.biSizeImage, 0xEE);
            OutputOptions o{};
            o.words[kUseMmxWord] = mmx;
            ASSERT_EQ(RunOutputStage(f.work.data(), f.u.data(), f.v.data(), o,
                                     {f.work.data(), nullptr, PixelTableOfLevel(CpuSimdLevel())},
                                     src, dst, bits.data(), 0, 0),
                      kOutputWritten);
            for (int r = 0; r < h; ++r) {
                // Memory row r is picture row h-1-r bottom-up, picture row r top-down.
                const int picRow = sign > 0 ? h - 1 - r : r;
                const int y = LumaOfRow(picRow);
                const int expected = mmx ? pixel::QuarterChannel(pixel::kQuarter.luma[y], 0)
                                         : pixel::kPortable.luma[y];
                ASSERT_EQ(bits[std::size_t(r * w * 3)], expected)
                    << sign << " " << mmx << " row " << r;
                ASSERT_EQ(bits[std::size_t(r * w * 3 + w * 3 - 1)], expected);
            }
        }
    }
}

TEST(PixelOutputStage, CornerCheckScores) {
    const int w = 16, h = 4;
    const struct {
        int y, u, v;
        bool pass;
    } rows[] = {
        {0, 0, 0, false},     {16, 128, 128, true},  {235, 128, 128, true},
        {41, 240, 110, true}, {41, 240, 100, false},
    };
    for (const auto& r : rows) {
        std::vector<std::uint8_t> y(std::size_t(w * h), std::uint8_t(r.y));
        std::vector<std::uint8_t> u(std::size_t((w / 4) * (h / 2)), std::uint8_t(r.u));
        std::vector<std::uint8_t> v(u.size(), std::uint8_t(r.v));
        EXPECT_EQ(CornerCheck(h, w, y.data(), u.data(), v.data()), r.pass) << r.y << " " << r.v;
    }
    // Only the corners count: colour everything else green, keep grey corners.
    std::vector<std::uint8_t> y(std::size_t(w * h), 0), u(std::size_t(4 * 2), 0), v(u.size(), 0);
    for (int c : {0, 1, 2, 3, 12, 13, 14, 15}) y[std::size_t(c)] = y[std::size_t(3 * w + c)] = 128;
    u[0] = u[3] = u[4] = u[7] = v[0] = v[3] = v[4] = v[7] = 128;
    EXPECT_TRUE(CornerCheck(h, w, y.data(), u.data(), v.data()));
    u[7] = v[7] = 0;  // the last chroma row's last sample: 8 scores lost of 32
    EXPECT_TRUE(CornerCheck(h, w, y.data(), u.data(), v.data()));
    u[4] = v[4] = 0;  // 16 of 32 still pass
    EXPECT_TRUE(CornerCheck(h, w, y.data(), u.data(), v.data()));
    u[3] = v[3] = 0;
    EXPECT_FALSE(CornerCheck(h, w, y.data(), u.data(), v.data()));
}

TEST(PixelOutputStage, RejectedFrameLeavesDestination) {
    const int w = 32, h = 8;
    Frame f(w, h, h / 2);  // luma all 0
    std::fill(f.u.begin(), f.u.end(), 0);
    std::fill(f.v.begin(), f.v.end(), 0);
    const BITMAPINFOHEADER src = Header(w, h, 24), dst = Header(w, h, 24);
    std::vector<std::uint8_t> bits(dst.biSizeImage, 0xEE);
    OutputOptions o{};
    EXPECT_EQ(RunOutputStage(f.work.data(), f.u.data(), f.v.data(), o,
                             {f.work.data(), nullptr, PixelTableOfLevel(CpuSimdLevel())}, src, dst,
                             bits.data(), 0, 0),
              kOutputRejected);
    for (std::uint8_t b : bits) ASSERT_EQ(b, 0xEE);
}

TEST(PixelOutputStage, RefusesWhatDoesNotFit) {
    const int w = 32, h = 8;
    const BITMAPINFOHEADER src = Header(w, h, 24);
    struct Case {
        BITMAPINFOHEADER dst;
        LONG x, y;
    };
    BITMAPINFOHEADER noSize = Header(w, h, 24);
    noSize.biSizeImage = 10;  // a top-down header whose image size would move rows outside
    noSize.biHeight = -h;
    const Case cases[] = {
        {Header(w, h, 24), 1, 0}, {Header(w, h, 24), 0, 1}, {Header(0, h, 24), 0, 0},
        {Header(w, 0, 24), 0, 0}, {Header(w, h, 12), 0, 0}, {noSize, 0, 0},
    };
    for (const Case& c : cases) {
        Frame f(w, h, h / 2);
        std::fill(f.work.begin(), f.work.begin() + w * h, 128);
        f.scaled.assign(64 * 64, 0);
        std::vector<std::uint8_t> bits(std::size_t(DibStride(w, 32) * h), 0xEE);
        OutputOptions o{};
        EXPECT_EQ(RunOutputStage(f.work.data(), f.u.data(), f.v.data(), o,
                                 {f.work.data(), f.scaled.data(), PixelTableOfLevel(CpuSimdLevel())},
                                 src, c.dst, bits.data(), c.x, c.y),
                  kOutputRefused);
        for (std::uint8_t b : bits) ASSERT_EQ(b, 0xEE);
    }
}

TEST(PixelOutputStage, WidenChromaRowsAndEdges) {
    for (bool mmx : {false, true}) {
        const std::uint8_t row[4] = {16, 16, 240, 240};
        std::uint8_t out[8];
        WidenChroma(row, out, 4, 1, mmx, PixelTableOfLevel(CpuSimdLevel()));
        const std::uint8_t expected[8] = {16, 16, 16, 72, 184, 240, 240, 240};
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8),
                  std::vector<std::uint8_t>(expected, expected + 8));
        // Rows come out in reverse order; one- and two-sample rows follow the edge rule.
        const std::uint8_t two[4] = {0, 100, 200, 40};
        std::uint8_t o2[8];
        WidenChroma(two, o2, 2, 2, mmx, PixelTableOfLevel(CpuSimdLevel()));
        const std::uint8_t e2[8] = {200, 160, 80, 40, 0, 25, 75, 100};
        EXPECT_EQ(std::vector<std::uint8_t>(o2, o2 + 8), std::vector<std::uint8_t>(e2, e2 + 8));
        const std::uint8_t one[1] = {77};
        std::uint8_t o1[2];
        WidenChroma(one, o1, 1, 1, mmx, PixelTableOfLevel(CpuSimdLevel()));
        EXPECT_EQ(o1[0], 77);
        EXPECT_EQ(o1[1], 77);
    }
}

TEST(PixelOutputStage, FlipPlaneAnyLength) {
    for (bool mmx : {false, true}) {
        for (std::uint32_t len : {1u, 3u, 8u, 13u, 40u}) {
            for (std::uint32_t rows : {1u, 4u, 5u}) {
                std::vector<std::uint8_t> p(len * rows + 1);
                for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t(i);
                std::vector<std::uint8_t> q = p;
                FlipPlane(p.data(), len, rows, mmx, PixelTableOfLevel(CpuSimdLevel()));
                for (std::uint32_t r = 0; r < rows; ++r)
                    for (std::uint32_t i = 0; i < len; ++i)
                        ASSERT_EQ(p[r * len + i], q[(rows - 1 - r) * len + i]);
                ASSERT_EQ(p.back(), q.back());
            }
        }
    }
}

// Fields of 320 x H/2 to a 320 x H destination: unit steps, so the woven frame is
// copied row for row (and flipped and widened as whole planes) and the result equals
// the ordinary path on a 320 x H frame, which goes in bands of 8 chroma rows: whole
// bands, a short last band, and a frame lower than one band.
TEST(PixelOutputStage, WeavingWithUnitStepsMatchesOrdinaryPath) {
    const int w = 320;
    for (const int H : {240, 228, 12}) {
        const int fieldH = H / 2;
        for (WORD bits : {WORD(8), WORD(16), WORD(24), WORD(32)}) {
            Frame weave(w, fieldH, fieldH);
            weave.woven.resize(std::size_t(w * H));
            weave.scaled.assign(std::size_t(w * H + 2 * (w / 2) * (H / 2)), 0);
            Frame plain(w, H, H / 2);
            for (int i = 0; i < H; ++i)
                for (int j = 0; j < w; ++j)
                    weave.woven[std::size_t(i * w + j)] = plain.work[std::size_t(i * w + j)] =
                        std::uint8_t(16 + (i * 3 + j) % 220);
            for (std::size_t k = 0; k < weave.u.size(); ++k) {
                weave.u[k] = plain.u[k] = std::uint8_t(16 + (k * 5) % 225);
                weave.v[k] = plain.v[k] = std::uint8_t(128 + (k % 7));
            }
            const BITMAPINFOHEADER dst = Header(w, H, bits);
            std::vector<std::uint8_t> a(dst.biSizeImage, 0xEE), b(dst.biSizeImage, 0xEE);
            OutputOptions o{};
            o.words[kUseMmxWord] = 1;
            ASSERT_EQ(RunOutputStage(weave.woven.data(), weave.u.data(), weave.v.data(), o,
                                     {weave.work.data(), weave.scaled.data(),
                                      PixelTableOfLevel(CpuSimdLevel())},
                                     Header(w, fieldH, 24), dst, a.data(), 0, 0),
                      kOutputWritten);
            ASSERT_EQ(RunOutputStage(plain.work.data(), plain.u.data(), plain.v.data(), o,
                                     {plain.work.data(), nullptr, PixelTableOfLevel(CpuSimdLevel())},
                                     Header(w, H, 24), dst, b.data(), 0, 0),
                      kOutputWritten);
            EXPECT_EQ(a, b) << bits << " " << H;
        }
    }
}

// Resampling to an odd width writes whole padded rows' worth of pixels and nothing past
// them, in both orientations.
TEST(PixelOutputStage, WeavingToOddSizeStaysInsideRows) {
    const int w = 64, fieldH = 16;
    for (LONG sign : {1, -1}) {
        Frame f(w, fieldH, fieldH);
        f.woven.assign(std::size_t(w * 2 * fieldH), 128);
        const LONG ow = 37, oh = 23;
        f.scaled.assign(std::size_t(ow * oh + 2 * (ow / 2) * (oh / 2)), 0);
        const BITMAPINFOHEADER dst = Header(ow, sign * oh, 24);
        const std::uint32_t stride = DibStride(ow, 24);
        std::vector<std::uint8_t> bits(dst.biSizeImage + 64, 0xEE);
        OutputOptions o{};
        ASSERT_EQ(RunOutputStage(f.woven.data(), f.u.data(), f.v.data(), o,
                                 {f.work.data(), f.scaled.data(), PixelTableOfLevel(CpuSimdLevel())},
                                 Header(w, fieldH, 24), dst, bits.data(), 0, 0),
                  kOutputWritten);
        for (std::uint32_t i = 0; i < bits.size(); ++i) {
            const std::uint32_t row = i / stride, col = i % stride;
            // Portable converter: the odd last column and row are not converted.
            const bool written =
                row < std::uint32_t(oh) && col < 36 * 3 && (sign > 0 ? row < 22u : row >= 1u);
            ASSERT_EQ(bits[i], written ? pixel::kPortable.luma[128] : 0xEE) << sign << " byte " << i;
        }
    }
}

// Random headers, offsets and image sizes against buffers of exactly the sizes the
// headers describe: the stage writes or refuses, and never touches memory outside them
// (run under AddressSanitizer in the sanitizer build).
TEST(PixelOutputStage, RandomHeadersStayInsideBuffers) {
    std::mt19937 rng(9);
    const WORD depths[] = {8, 16, 24, 32, 12};
    int written = 0, refused = 0;
    for (int n = 0; n < 300; ++n) {
        const int w = 4 * (1 + int(rng() % 24)), h = 2 * (1 + int(rng() % 12));
        LONG ow = n % 3 == 0 ? 1 + LONG(rng() % 90) : w, oh = n % 3 == 0 ? 1 + LONG(rng() % 50) : h;
        if (n % 7 == 0) ow += LONG(rng() % 3) - 1;
        // The caller supplies a woven frame (2h luma rows, h chroma rows) whenever the sizes differ.
        const bool weave = ow != w || oh != h;
        if (rng() % 2) oh = -oh;
        BITMAPINFOHEADER dst = Header(ow, oh, depths[rng() % 5]);
        if (n % 5 == 0) dst.biSizeImage = rng() % (dst.biSizeImage + 64);
        const LONG x = n % 11 == 0 ? LONG(rng() % 3) : 0, y = n % 13 == 0 ? LONG(rng() % 3) : 0;
        std::vector<std::uint8_t> luma(std::size_t(w * h * (weave ? 2 : 1)), 128);
        std::vector<std::uint8_t> work(std::size_t(w * h + 2 * (w / 2) * (h / 2)));
        std::copy(luma.begin(), luma.begin() + w * h, work.begin());
        const LONG aw = ow < 0 ? -ow : ow, ah = oh < 0 ? -oh : oh;
        std::vector<std::uint8_t> scaled(std::size_t(aw * ah + 2 * (aw / 2) * (ah / 2)));
        std::vector<std::uint8_t> u(std::size_t((w / 4) * (weave ? h : h / 2)), 128),
            v(u.size(), 128);
        std::vector<std::uint8_t> bits(std::size_t(DibStride(ow, dst.biBitCount)) * std::size_t(ah));
        OutputOptions o{};
        o.words[kUseMmxWord] = rng() % 2;
        const int result =
            RunOutputStage(weave ? luma.data() : work.data(), u.data(), v.data(), o,
                           {work.data(), scaled.data(), PixelTableOfLevel(CpuSimdLevel())},
                           Header(w, h, 24), dst, bits.data(), x, y);
        ASSERT_TRUE(result == kOutputWritten || result == kOutputRefused) << n;
        (result == kOutputWritten ? written : refused)++;
    }
    EXPECT_GT(written, 100);  // both outcomes occur, so the cases reach the conversion
    EXPECT_GT(refused, 30);
}

}  // namespace
}  // namespace tv
