// SPDX-License-Identifier: MIT
// The TRQ4 frame layout sizes, code windows and decode tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/trq4/frame_format.h"

namespace tv {
namespace {

// The expected sizes agree with 4 bytes per frame plus one even and one odd segment for each pair
// of lines: 352x288 at 4 bits gives 144 * (176 + 244) + 4 = 60484.
TEST(Trq4Format, FrameSizesOfCommonPictures) {
    struct Case {
        std::uint32_t w, h;
        std::uint64_t high, low;
    };
    const Case cases[] = {
        {160, 120, 11524, 9124},  {176, 144, 15844, 12676},   {320, 240, 45604, 36004},
        {352, 288, 60484, 47812}, {640, 480, 182404, 144004}, {4, 2, 32, 28},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trq4FrameSize(c.w, c.h, 4), c.high) << c.w << "x" << c.h;
        EXPECT_EQ(Trq4FrameSize(c.w, c.h, 3), c.low) << c.w << "x" << c.h;
    }
    EXPECT_EQ(EvenSegmentBytes(352, 4), 176u);
    // Odd sizes agree with whole blocks of 32 luma and 8 + 8 chroma codes, rounded up to 4 bytes:
    // 11 blocks of 22 bytes make 242, hence 244.
    EXPECT_EQ(OddSegmentBytes(352, 4), 244u);
    EXPECT_EQ(EvenSegmentBytes(352, 3), 132u);
    EXPECT_EQ(OddSegmentBytes(352, 3), 200u);
    // 12 codes of 3 bits are 36 bits, so 5 bytes, rounded up to 8.
    EXPECT_EQ(EvenSegmentBytes(12, 3), 8u);
    // A line under 32 samples still takes a whole block, 12 + 6 = 18 bytes, rounded up to 20.
    EXPECT_EQ(OddSegmentBytes(12, 3), 20u);
    EXPECT_EQ(LumaCodeBits(1), 4);
    EXPECT_EQ(LumaCodeBits(0), 3);
    EXPECT_EQ(LumaCodeBits(0x100), 3);  // only the low byte carries the mode
    EXPECT_EQ(LumaCodeBits(0x02), 4);
}

TEST(Trq4Format, WindowsAtMidGrey) {
    const int high[16] = {-126, -105, -87, -69, -52, -33, -16, -4, 3, 16, 33, 53, 70, 88, 106, 127};
    const int low[8] = {-117, -74, -36, -7, 5, 36, 74, 117};
    for (int code = 0; code < 16; ++code) {
        EXPECT_EQ(LumaLevels30[code + LumaWindowBase30[128]], high[code]);
        // Tables are indexed by code * 256 + prediction. Code 0 gives 128 - 126 = 2, which clamps
        // to 16, and code 15 gives 255, which clamps to 235.
        EXPECT_EQ(LumaDecodeTable4[code * 256 + 128], std::clamp(128 + high[code], 16, 235));
    }
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(LumaLevels14[code + LumaWindowBase14[128]], low[code]);
        EXPECT_EQ(LumaDecodeTable3[code * 256 + 128], std::clamp(128 + low[code], 16, 235));
    }
    // Range ends of the window bases.
    EXPECT_EQ(LumaWindowBase30[9], 14);
    // The base steps down by one between P 9 and P 10, so a boundary shifted by one value fails
    // here.
    EXPECT_EQ(LumaWindowBase30[10], 13);
    EXPECT_EQ(LumaWindowBase30[246], 1);
    EXPECT_EQ(LumaWindowBase30[247], 0);
    EXPECT_EQ(LumaWindowBase14[22], 6);
    EXPECT_EQ(LumaWindowBase14[23], 5);
    EXPECT_EQ(LumaWindowBase14[233], 1);
    EXPECT_EQ(LumaWindowBase14[234], 0);
}

TEST(Trq4Format, DecodeTablesFollowTheReconstructionRule) {
    for (int p = 0; p < 256; ++p) {
        // A window of 16 codes must end inside the 30 levels, so no base may exceed 14; for 8
        // codes of 14 levels the limit is 6.
        ASSERT_LE(LumaWindowBase30[p] + 15, 29);
        ASSERT_LE(LumaWindowBase14[p] + 7, 13);
        if (p > 0) {  // bases never rise with P
            ASSERT_LE(LumaWindowBase30[p], LumaWindowBase30[p - 1]);
            ASSERT_LE(LumaWindowBase14[p], LumaWindowBase14[p - 1]);
        }
        for (int code = 0; code < 16; ++code) {
            const int v = std::clamp(p + LumaLevels30[code + LumaWindowBase30[p]], 16, 235);
            ASSERT_EQ(LumaDecodeTable4[code * 256 + p], v) << code << " " << p;
        }
        for (int code = 0; code < 8; ++code) {
            const int v = std::clamp(p + LumaLevels14[code + LumaWindowBase14[p]], 16, 235);
            ASSERT_EQ(LumaDecodeTable3[code * 256 + p], v) << code << " " << p;
            // Chroma has no window: the same eight levels serve every prediction, and the upper
            // clamp is 240 instead of 235.
            const int c = std::clamp(p + ChromaLevels8[code], 16, 240);
            ASSERT_EQ(ChromaDecodeTable[code * 256 + p], c) << code << " " << p;
        }
    }
    EXPECT_EQ(LumaDecodeTable4[0 * 256 + 255], 16);  // clamped low
    EXPECT_EQ(LumaDecodeTable4[15 * 256 + 0], 235);  // clamped high
    EXPECT_EQ(ChromaDecodeTable[7 * 256 + 128], 240);
}

// Within the studio range the encoder's code always falls inside the window.
TEST(Trq4Format, StudioRangeCodesFitTheWindow) {
    auto index = [](const std::int16_t* thresholds, int n, int r) {
        // The scan stops at n - 1 at the latest, and a difference equal to a threshold stays in
        // the lower interval.
        int k = 0;
        while (k < n - 1 && r > thresholds[k]) ++k;
        return k;
    };
    for (int p = 16; p <= 235; ++p) {
        for (int s = 16; s <= 235; ++s) {
            // Subtracting the base turns the index over all levels into a code; a negative or too
            // large result could not be stored in the code's bits.
            const int c4 = index(LumaThresholds30.data(), 30, s - p) - LumaWindowBase30[p];
            const int c3 = index(LumaThresholds14.data(), 14, s - p) - LumaWindowBase14[p];
            ASSERT_TRUE(c4 >= 0 && c4 <= 15) << p << " " << s;
            ASSERT_TRUE(c3 >= 0 && c3 <= 7) << p << " " << s;
        }
    }
}

}  // namespace
}  // namespace tv
