// SPDX-License-Identifier: MIT
// A sequence's working memory through DriverProc: it follows the frame (not the width
// alone) at every SIMD level, the queries refuse what could not fit in 31 bits without
// allocating anything, and raw frames are refused only when shorter than what is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/host.h"
#include "platform/cpu.h"
#include "platform/services.h"
#include "raw_test_util.h"
#include "test_pictures.h"
#include "test_util.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;
using host::Format;
using host::RgbHeader;

// Runs body once for every SIMD level the processor has, with Cpu() limited to it.
template <typename Body>
void AtEveryLevel(Body body) {
    for (int level = 0; level < kSimdLevelCount; ++level) {
        seams::LimitCpuFeatures(level);
        if (CpuSimdLevel() == SimdLevel(level)) body(level);
    }
    seams::LimitCpuFeatures(kSimdLevelCount - 1);
}

BITMAPINFOHEADER Trq4Header(LONG w, LONG h, WORD bits) {
    return testkit::Header(w, h, bits, kTagTrq4);
}

// Bytes a compression begin leaves allocated (the begin must succeed).
long long CompressBeginBytes(const Codec& c, const BITMAPINFOHEADER& in) {
    Format format;
    EXPECT_EQ(c.CompressGetFormat(in, format), ICERR_OK);
    const long long before = seams::LiveGlobalBytes();
    EXPECT_EQ(c.CompressBegin(&in, format.header()), ICERR_OK) << in.biWidth << "x" << in.biHeight;
    const long long used = seams::LiveGlobalBytes() - before;
    EXPECT_EQ(c.CompressEnd(), ICERR_OK);
    return used;
}

// The TRQ4 encoder's memory is a bounded multiple of the coded picture, however wide and
// low it is: a low picture does not pay for the lane coder's 64 lines (the worst case,
// four lines, still pays for the 32 lanes of one batch's steps: about 40 bytes a pixel).
TEST(WorkMemory, Trq4EncoderFollowsThePicture) {
    Driver driver;
    AtEveryLevel([&](int level) {
        Codec c(driver, kHandlerTrq4);
        for (auto [w, h] : {std::pair{1048576, 2}, {65536, 4}, {65536, 6}, {65536, 31},
                            {65536, 32}, {65536, 34}, {65536, 63}, {640, 480}, {1920, 1080},
                            {4, 2}}) {
            const long long used = CompressBeginBytes(c, RgbHeader(w, h, 24));
            EXPECT_LE(used, 48LL * w * h + 65536) << w << "x" << h << " level " << level;
        }
    });
}

// A sequence whose working memory would pass 31 bits is refused by the query, the
// format and the begin alike, before anything is allocated; the same answer at every
// level. Just inside, the query accepts.
TEST(WorkMemory, Trq4EncoderQueryHoldsTheMemoryTo31Bits) {
    Driver driver;
    AtEveryLevel([&](int level) {
        Codec c(driver, kHandlerTrq4);
        // Frames of these fit in 31 bits; their working memory does not.
        for (auto [w, h, bits] : {std::tuple{134217728, 2, 8}, {8388608, 64, 8}}) {
            const BITMAPINFOHEADER in = RgbHeader(w, h, WORD(bits));
            BITMAPINFOHEADER out = Trq4Header(w, h, WORD(bits));
            const long long before = seams::LiveGlobalBytes();
            EXPECT_EQ(c.CompressQuery(&in, nullptr), ICERR_BADFORMAT) << w << "x" << h << " " << level;
            EXPECT_EQ(c.CompressQuery(&in, &out), ICERR_BADFORMAT) << w << "x" << h;
            EXPECT_EQ(c.CompressBegin(&in, &out), ICERR_BADFORMAT) << w << "x" << h;
            EXPECT_EQ(seams::LiveGlobalBytes(), before);
        }
        for (auto [w, h] : {std::pair{16777216, 2}, {1048576, 64}}) {
            const BITMAPINFOHEADER in = RgbHeader(w, h, 8);
            EXPECT_EQ(c.CompressQuery(&in, nullptr), ICERR_OK) << w << "x" << h << " " << level;
        }
    });
}

// A sequence begun for a low picture (no lane block, a block of fewer lines, or one batch
// where the level codes two) codes frames of other heights to the same bytes as a
// sequence begun for them.
TEST(WorkMemory, Trq4FramesOfOtherHeightsThanTheBeginGiveTheSameBytes) {
    Driver driver;
    AtEveryLevel([&](int level) {
        Codec c(driver, kHandlerTrq4);
        const int w = 72;
        for (int depth : {16, 24}) {
            for (int tall : {4, 20, 34, 66, 130}) {
                const BITMAPINFOHEADER in = RgbHeader(w, tall, WORD(depth));
                const std::vector<std::uint8_t> bits = testpic::MakeTestPicture(w, tall, depth);
                Format alone;
                std::vector<std::uint8_t> expected, got;
                ASSERT_EQ(c.Compress(in, bits.data(), alone, expected), ICERR_OK);
                for (int low : {2, 8, 32, 40, 64}) {
                    const BITMAPINFOHEADER first = RgbHeader(w, low, WORD(depth));
                    Format begun;
                    ASSERT_EQ(c.CompressGetFormat(first, begun), ICERR_OK);
                    ASSERT_EQ(c.CompressBegin(&first, begun.header()), ICERR_OK);
                    Format frame;
                    ASSERT_EQ(c.Compress(in, bits.data(), frame, got), ICERR_OK);
                    EXPECT_EQ(got, expected) << low << " then " << tall << " level " << level;
                    EXPECT_EQ(c.CompressEnd(), ICERR_OK);
                }
            }
        }
    });
}

// The extended request of a whole source to a destination bitmap of any size.
ICDECOMPRESSEX WholeSourceTo(BITMAPINFOHEADER* src, BITMAPINFOHEADER* dst) {
    ICDECOMPRESSEX ex{};
    ex.lpbiSrc = src;
    ex.lpbiDst = dst;
    ex.dxSrc = ex.dxDst = src->biWidth;
    ex.dySrc = ex.dyDst = src->biHeight;
    return ex;
}

LRESULT SendEx(const Codec& c, UINT message, ICDECOMPRESSEX& ex) {
    return c.Send(message, &ex, reinterpret_cast<void*>(sizeof ex));
}

// Bytes a decompression begin leaves allocated (the begin must succeed).
long long DecompressExBeginBytes(const Codec& c, BITMAPINFOHEADER src, BITMAPINFOHEADER dst) {
    ICDECOMPRESSEX ex = WholeSourceTo(&src, &dst);
    const long long before = seams::LiveGlobalBytes();
    EXPECT_EQ(SendEx(c, ICM_DECOMPRESSEX_BEGIN, ex), ICERR_OK)
        << src.biWidth << "x" << src.biHeight << " to " << dst.biWidth << "x" << dst.biHeight;
    const long long used = seams::LiveGlobalBytes() - before;
    EXPECT_EQ(c.Send(ICM_DECOMPRESSEX_END), ICERR_OK);
    return used;
}

// The TRQ4 decoder's memory is a small multiple of its destination bitmap on both paths
// and at every depth: within 3 times the destination at 8 bits on the ordinary path and
// 3.5 times on the weaving path to the woven size (W x 2H), plus the lane decoder's
// block (a fixed size a column, under 200 bytes) for pictures of 4 lines or more, where
// it runs.
TEST(WorkMemory, Trq4DecoderFollowsTheDestination) {
    Driver driver;
    AtEveryLevel([&](int level) {
        Codec c(driver, kHandlerTrq4);
        for (int bits : {8, 16, 24, 32}) {
            for (auto [w, h] :
                 {std::pair{1048576, 2}, {65536, 4}, {65536, 32}, {320, 240}, {1920, 1080}}) {
                const BITMAPINFOHEADER src = Trq4Header(w, h, WORD(bits));
                const BITMAPINFOHEADER same = RgbHeader(w, h, WORD(bits));
                const BITMAPINFOHEADER woven = RgbHeader(w, 2 * h, WORD(bits));
                const long long ordinary = DecompressExBeginBytes(c, src, same);
                const long long weaving = DecompressExBeginBytes(c, src, woven);
                const long long lanes = h >= 4 ? 200LL * w : 0;
                EXPECT_LE(ordinary, 3LL * w * h + lanes + 65536) << w << "x" << h << " " << bits;
                EXPECT_LE(weaving, 7LL * w * h + lanes + 65536)
                    << w << "x" << h << " " << bits << " level " << level;
            }
        }
    });
}

// The decoder's query holds the working memory to 31 bits too: a source of the largest
// plane it decodes is accepted to its own size, refused (ICERR_BADPARAM) to a destination
// whose blocks would take the sequence past 31 bits; nothing is allocated.
TEST(WorkMemory, Trq4DecoderQueryHoldsTheMemoryTo31Bits) {
    Driver driver;
    AtEveryLevel([&](int level) {
        Codec c(driver, kHandlerTrq4);
        BITMAPINFOHEADER src = Trq4Header(4194304, 64, 24);
        BITMAPINFOHEADER same = RgbHeader(4194304, 64, 24);
        BITMAPINFOHEADER other = RgbHeader(4194304, 32, 24);
        const long long before = seams::LiveGlobalBytes();
        ICDECOMPRESSEX toSame = WholeSourceTo(&src, &same);
        ICDECOMPRESSEX toOther = WholeSourceTo(&src, &other);
        EXPECT_EQ(SendEx(c, ICM_DECOMPRESSEX_QUERY, toSame), ICERR_OK) << level;
        EXPECT_EQ(SendEx(c, ICM_DECOMPRESSEX_QUERY, toOther), ICERR_BADPARAM) << level;
        EXPECT_EQ(SendEx(c, ICM_DECOMPRESSEX_BEGIN, toOther), ICERR_BADPARAM) << level;
        EXPECT_EQ(seams::LiveGlobalBytes(), before);
    });
}

// A raw frame is refused only when its biSizeImage is below what the conversion reads,
// which for sizes of partial chroma blocks is below the header formula: a writer that
// stores the planes' own size is read. The buffer holds exactly biSizeImage bytes.
TEST(WorkMemory, RawFramesAreRefusedOnlyBelowWhatIsRead) {
    Driver driver;
    struct Case {
        FOURCC handler, tag;
        WORD bitCount;
        LONG w, h;
        std::uint32_t read;  // the planes the conversion reads
    } cases[] = {
        {kHandlerYvu9, kTagYvu9, 9, 12, 2, 26},     // formula 27
        {kHandlerYvu9, kTagYvu9, 9, 13, 9, 130},    // formula 131
        {kHandlerYvu9, kTagYvu9, 9, 20, 6, 134},    // formula 135: a short band of 2 samples
        {kHandlerYvu9, kTagYvu9, 9, 64, 32, 2304},  // whole blocks: the formula
        {kHandlerI420, kTagI420, 12, 13, 9, 170},   // formula 175
        {kHandlerI420, kTagI420, 12, 3, 3, 12},     // formula 13
        {kHandlerYuy2, kTagYuy2, 16, 13, 9, 234},
    };
    for (const Case& k : cases) {
        Codec codec(driver, k.handler);
        for (std::uint32_t size : {k.read - 1, k.read}) {
            BITMAPINFOHEADER src = rawtest::YuvHeader(k.tag, k.bitCount, k.w, k.h);
            src.biSizeImage = size;
            const std::vector<std::uint8_t> frame(size, 120);
            std::vector<std::uint8_t> rgb;
            const LRESULT expected = size < k.read ? ICERR_BADFORMAT : ICERR_OK;
            EXPECT_EQ(rawtest::DecompressFrame(codec, src, frame, &rgb), expected)
                << host::FourCCString(k.tag) << " " << k.w << "x" << k.h << " " << size;
            const bool untouched = rgb == std::vector<std::uint8_t>(rgb.size(), 0xCD);
            EXPECT_EQ(untouched, expected != ICERR_OK) << k.w << "x" << k.h << " " << size;
        }
    }
}

}  // namespace
}  // namespace tv
