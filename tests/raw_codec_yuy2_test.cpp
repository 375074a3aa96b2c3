// SPDX-License-Identifier: MIT
// The YUY2 codec's decompression sequences through DriverProc: working memory bounded by
// the frame, decode buffers that live from begin to end, and rejected corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/services.h"
#include "tavrin/messages.h"
#include "raw_test_util.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;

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

}  // namespace
}  // namespace tv
