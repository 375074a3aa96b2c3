// Bilinear plane resampling.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixel/scaler.h"

namespace tv {
namespace {

TEST(PixelScaler, UnitStepsCopy) {
    std::vector<std::uint8_t> src(7 * 5), dst(src.size(), 0);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(i * 37);
    ResamplePlane(src.data(), dst.data(), 5, 7, 5, 7, 1024, 1024);
    EXPECT_EQ(dst, src);
}

TEST(PixelScaler, EdgesAndTruncationTowardZero) {
    const std::uint8_t ramp[2] = {0, 100};
    std::uint8_t out[4] = {};
    ResamplePlane(ramp, out, 1, 2, 1, 4, 512, 512);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 50);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(out[3], 100);

    // Descending pair: fx = 512 gives 50; fx = 1 truncates -100/1024 to 0, keeping 100.
    const std::uint8_t down[2] = {100, 0};
    std::uint8_t half[2] = {}, tiny[2] = {};
    ResamplePlane(down, half, 1, 2, 1, 2, 512, 1024);
    ResamplePlane(down, tiny, 1, 2, 1, 2, 1, 1024);
    EXPECT_EQ(half[1], 50);
    EXPECT_EQ(tiny[1], 100);

    // Vertical: rows 0 and 200, halfway: 100; a quarter of the way down the 2 x 2 square.
    const std::uint8_t square[4] = {0, 40, 200, 240};
    std::uint8_t mid[4] = {};
    ResamplePlane(square, mid, 2, 2, 2, 2, 512, 512);
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[1], 20);
    EXPECT_EQ(mid[2], 100);
    EXPECT_EQ(mid[3], 120);
}

TEST(PixelScaler, NothingForEmptyAndOutOfRangeStepsStayInside) {
    std::uint8_t src[4] = {1, 2, 3, 4}, dst[16];
    std::fill(dst, dst + 16, 0xEE);
    ResamplePlane(src, dst, 2, 2, 0, 4, 1024, 1024);
    ResamplePlane(src, dst, 2, 2, 4, -1, 1024, 1024);
    for (std::uint8_t b : dst) EXPECT_EQ(b, 0xEE);
    // Steps far too large (or negative) hold the position at the source's edge.
    ResamplePlane(src, dst, 2, 2, 4, 4, 1 << 30, -(1 << 30));
    for (int j = 0; j < 4; ++j) EXPECT_EQ(dst[j], j == 0 ? 1 : 2);
}

}  // namespace
}  // namespace tv
