// SPDX-License-Identifier: MIT
// Bilinear plane resampling.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pixel/converters.h"
#include "pixel/scaler.h"
#include "platform/cpu.h"

namespace tv {
namespace {

// Resamples small planes and compares them with hand-worked values, then with a plain per-sample
// model over many random shapes. Sizes are passed height first, while the horizontal step comes
// before the vertical one. Steps are in 1/1024 of a source sample, so output column j reads
// position j * step: the quotient by 1024 picks the sample and the remainder weights its right or
// lower neighbour.
TEST(PixelScaler, UnitStepsCopy) {
    std::vector<std::uint8_t> src(7 * 5), dst(src.size(), 0);
    // Neighbouring bytes differ, so a copy shifted by one sample would show.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(i * 37);
    ResamplePlane(src.data(), dst.data(), 5, 7, 5, 7, 1024, 1024, PixelTableOfLevel(CpuSimdLevel()));
    EXPECT_EQ(dst, src);
}

TEST(PixelScaler, EdgesAndTruncationTowardZero) {
    const std::uint8_t ramp[2] = {0, 100};
    std::uint8_t out[4] = {};
    // Positions are 0, 512, 1024 and 1536. The last lies halfway past the final sample, which has
    // no right neighbour and so blends with itself, giving 100.
    ResamplePlane(ramp, out, 1, 2, 1, 4, 512, 512, PixelTableOfLevel(CpuSimdLevel()));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 50);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(out[3], 100);

    // Descending pair: fx = 512 gives 50; fx = 1 truncates -100/1024 to 0, keeping 100.
    const std::uint8_t down[2] = {100, 0};
    std::uint8_t half[2] = {}, tiny[2] = {};
    ResamplePlane(down, half, 1, 2, 1, 2, 512, 1024, PixelTableOfLevel(CpuSimdLevel()));
    // Rounding down, as an arithmetic shift does, would turn -100/1024 into -1 and give 99.
    ResamplePlane(down, tiny, 1, 2, 1, 2, 1, 1024, PixelTableOfLevel(CpuSimdLevel()));
    EXPECT_EQ(half[1], 50);
    EXPECT_EQ(tiny[1], 100);

    // Vertical: rows 0 and 200, halfway: 100; a quarter of the way down the 2 x 2 square.
    const std::uint8_t square[4] = {0, 40, 200, 240};
    std::uint8_t mid[4] = {};
    // The last sample adds both parts: 0 + 512 * 40 / 1024 = 20 across, plus 512 * 204800 /
    // 1048576 = 100 down.
    ResamplePlane(square, mid, 2, 2, 2, 2, 512, 512, PixelTableOfLevel(CpuSimdLevel()));
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[1], 20);
    EXPECT_EQ(mid[2], 100);
    EXPECT_EQ(mid[3], 120);
}

TEST(PixelScaler, NothingForEmptyAndOutOfRangeStepsStayInside) {
    std::uint8_t src[4] = {1, 2, 3, 4}, dst[16];
    std::fill(dst, dst + 16, 0xEE);
    // A height of zero, then a width of -1: neither may touch the destination.
    ResamplePlane(src, dst, 2, 2, 0, 4, 1024, 1024, PixelTableOfLevel(CpuSimdLevel()));
    ResamplePlane(src, dst, 2, 2, 4, -1, 1024, 1024, PixelTableOfLevel(CpuSimdLevel()));
    for (std::uint8_t b : dst) EXPECT_EQ(b, 0xEE);
    // Steps far too large (or negative) hold the position at the source's edge.
    ResamplePlane(src, dst, 2, 2, 4, 4, 1 << 30, -(1 << 30), PixelTableOfLevel(CpuSimdLevel()));
    // Column 0 is still at position 0; from column 1 on the position is past the right edge and
    // reads 2. At column 2 the product is already 2^31, too large for a 32-bit int.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(dst[j], j == 0 ? 1 : 2);
}

// The arithmetic written out per sample, positions held inside the plane.
std::vector<std::uint8_t> Reference(const std::vector<std::uint8_t>& src, int sh, int sw, int dh,
                                    int dw, int X, int S) {
    std::vector<std::uint8_t> out(std::size_t(dh * dw));
    for (int i = 0; i < dh; ++i) {
        for (int j = 0; j < dw; ++j) {
            // 64-bit products keep the huge steps exact before they are held to the plane.
            long long y = 1LL * i * S, x = 1LL * j * X;
            y = y < 0 ? 0 : (y >= 1024LL * sh ? 1024LL * (sh - 1) : y);
            x = x < 0 ? 0 : (x >= 1024LL * sw ? 1024LL * (sw - 1) : x);
            const int a = int(y / 1024), fy = int(y % 1024), p = int(x / 1024), fx = int(x % 1024);
            // The last row and column are their own neighbours, so nothing past the plane is read.
            const int b = a + 1 > sh - 1 ? a : a + 1, q = p + 1 > sw - 1 ? p : p + 1;
            const int s00 = src[std::size_t(a * sw + p)], s01 = src[std::size_t(a * sw + q)];
            const int s10 = src[std::size_t(b * sw + p)], s11 = src[std::size_t(b * sw + q)];
            // The two parts are truncated separately; adding them before dividing could change the
            // result by one. The bracket stays within 1024 * 255 = 261120 in size, so its product
            // with fy, at most 1023, fits an int.
            const int v = s00 + (fx * (s01 - s00)) / 1024 +
                          (fy * (1024 * (s10 - s00) + fx * (s00 - s01 - s10 + s11))) / 1048576;
            out[std::size_t(i * dw + j)] = std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    return out;
}

// With and without the SIMD steps.
TEST(PixelScaler, MatchesArithmeticForManyShapes) {
    for (int limit : {0, 4}) {
        seams::LimitCpuFeatures(limit);
        // Seeded anew for each limit, so both passes see the same shapes and bytes.
        std::mt19937 rng(5);
        for (int n = 0; n < 300; ++n) {
            const int sh = 1 + int(rng() % 40), sw = 1 + int(rng() % 40);
            const int dh = 1 + int(rng() % 40);
            const int dw =
                n % 13 == 0 ? 250 + int(rng() % 600) : 1 + int(rng() % 40);  // blocks of columns
            // Rounding the step down keeps the last column inside: 10 samples to 40 columns give
            // step 256, and 39 * 256 = 9984 is below 10240.
            int X = int((std::uint32_t(sw) * 1024u) / std::uint32_t(dw));
            int S = int((std::uint32_t(sh) * 1024u) / std::uint32_t(dh));
            // These overrides break the fit on purpose of coverage: unit steps, every second row,
            // and horizontal steps from -500 to 4499 that run off either edge. The last one wins
            // where several apply, as at n = 36.
            if (n % 5 == 1) X = 1024;
            if (n % 7 == 2) S = 2048;
            if (n % 11 == 3) X = int(rng() % 5000) - 500;
            std::vector<std::uint8_t> src(std::size_t(sh * sw));
            for (auto& b : src) b = std::uint8_t(rng());
            std::vector<std::uint8_t> dst(std::size_t(dh * dw));
            ResamplePlane(src.data(), dst.data(), sh, sw, dh, dw, X, S,
                          PixelTableOfLevel(CpuSimdLevel()));
            ASSERT_EQ(dst, Reference(src, sh, sw, dh, dw, X, S))
                << sh << "x" << sw << " -> " << dh << "x" << dw << " X " << X << " S " << S
                << " limit " << limit;
        }
    }
    seams::LimitCpuFeatures(4);
}

}  // namespace
}  // namespace tv
