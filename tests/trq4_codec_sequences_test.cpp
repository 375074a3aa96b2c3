// SPDX-License-Identifier: MIT
// The TRQ4 codec through DriverProc: compression sequences and their buffers, allocation
// failures at the begin, compression and decompression side by side, and the hurry-up flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/bitmap.h"
#include "host/host.h"
#include "platform/services.h"
#include "test_util.h"

namespace tv {
namespace {

using host::Format;
using host::RgbHeader;
using testkit::Compress;
using testkit::Frame;
using testkit::MakePicture;
using testkit::Picture;
using Trq4Codec = testkit::CodecTest<kHandlerTrq4>;

TEST_F(Trq4Codec, CompressionSequences) {
    const Picture p = MakePicture(32, 8, 24);
    Format out;
    ASSERT_EQ(codec.CompressGetFormat(p.header, out), ICERR_OK);
    // A lone frame leaves no sequence open.
    const Frame lone = Compress(codec, p);
    ASSERT_EQ(lone.result, ICERR_OK);
    EXPECT_EQ(codec.CompressEnd(), ICERR_ERROR);

    const long blocks = seams::LiveGlobalBlocks();
    ASSERT_EQ(codec.CompressBegin(&p.header, out.header()), ICERR_OK);
    // A second begin ends the first sequence rather than leaving its buffers behind.
    const long open = seams::LiveGlobalBlocks();
    ASSERT_EQ(codec.CompressBegin(&p.header, out.header()), ICERR_OK);
    EXPECT_EQ(seams::LiveGlobalBlocks(), open);
    std::vector<std::uint8_t> frame(out.header()->biSizeImage);
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c =
        testkit::CompressCall(p.header, p.bits.data(), out.header(), frame.data(), &ckid, &flags);
    EXPECT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_OK);
    EXPECT_EQ(ckid, CKTYPE_DIB_COMPRESSED);
    EXPECT_EQ(flags, AVIIF_KEYFRAME);
    frame.resize(out.header()->biSizeImage);
    EXPECT_EQ(frame, lone.bytes);

    // A frame of another width than the sequence's is refused.
    const Picture other = MakePicture(64, 8, 24);
    Format otherOut;
    ASSERT_EQ(codec.CompressGetFormat(other.header, otherOut), ICERR_OK);
    std::vector<std::uint8_t> big(otherOut.header()->biSizeImage);
    c.lpbiOutput = otherOut.header();
    c.lpOutput = big.data();
    c.lpbiInput = const_cast<BITMAPINFOHEADER*>(&other.header);
    c.lpInput = const_cast<std::uint8_t*>(other.bits.data());
    EXPECT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_BADFORMAT);

    EXPECT_EQ(codec.CompressEnd(), ICERR_OK);
    EXPECT_EQ(codec.CompressEnd(), ICERR_ERROR);
    EXPECT_EQ(seams::LiveGlobalBlocks(), blocks);
}

TEST_F(Trq4Codec, AllocationFailureAtBeginLeavesNothingBehind) {
    const Picture p = MakePicture(32, 8, 24);
    Format out;
    ASSERT_EQ(codec.CompressGetFormat(p.header, out), ICERR_OK);
    const long blocks = seams::LiveGlobalBlocks();
    bool sawFailure = false;
    for (int n = 1; n <= 20; ++n) {
        seams::FailNthAllocation(n);
        const LRESULT r = codec.CompressBegin(&p.header, out.header());
        seams::FailNthAllocation(0);
        if (r == ICERR_OK) {
            EXPECT_EQ(codec.CompressEnd(), ICERR_OK);
            break;
        }
        sawFailure = true;
        EXPECT_EQ(r, ICERR_MEMORY) << n;
        EXPECT_EQ(codec.CompressEnd(), ICERR_ERROR) << n;
        EXPECT_EQ(seams::LiveGlobalBlocks(), blocks) << n;
    }
    EXPECT_TRUE(sawFailure);
    EXPECT_EQ(seams::LiveGlobalBlocks(), blocks);
    EXPECT_EQ(Compress(codec, p).result, ICERR_OK);
}

// Compression and decompression sequences of one instance live side by side, each with
// its own buffers, and the frame made by one decodes through the other.
TEST_F(Trq4Codec, CompressAndDecompressTogether) {
    // A smooth picture, so that the decoded one stays close to it.
    Picture p{RgbHeader(176, 16, 24), std::vector<std::uint8_t>(176 * 3 * 16)};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 176; ++x) {
            std::uint8_t* q = p.bits.data() + (y * 176 + x) * 3;
            q[0] = std::uint8_t(60 + x / 2);
            q[1] = std::uint8_t(80 + 4 * y);
            q[2] = std::uint8_t(200 - x / 2);
        }
    }
    Format out;
    ASSERT_EQ(codec.CompressGetFormat(p.header, out), ICERR_OK);
    ASSERT_EQ(codec.CompressBegin(&p.header, out.header()), ICERR_OK);
    BITMAPINFOHEADER dst = RgbHeader(176, 16, 24);
    ASSERT_EQ(codec.DecompressBegin(out.header(), &dst), ICERR_OK);

    std::vector<std::uint8_t> frame(out.header()->biSizeImage);
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c =
        testkit::CompressCall(p.header, p.bits.data(), out.header(), frame.data(), &ckid, &flags);
    ASSERT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_OK);
    std::vector<std::uint8_t> picture(dst.biSizeImage, 0);
    ASSERT_EQ(codec.Decompress(*out.header(), frame.data(), dst, picture.data()), ICERR_OK);
    long error = 0;
    for (std::size_t i = 0; i < picture.size(); ++i)
        error += std::abs(int(picture[i]) - int(p.bits[i]));
    EXPECT_LT(error / long(picture.size()), 24);  // a coarse check: the picture came through
    // Compressing again after a decode: the decoder left the encoder's buffers alone.
    std::vector<std::uint8_t> again(out.header()->biSizeImage);
    c.lpOutput = again.data();
    ASSERT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_OK);
    EXPECT_EQ(again, frame);
    EXPECT_EQ(codec.CompressEnd(), ICERR_OK);
    EXPECT_EQ(codec.DecompressEnd(), ICERR_OK);
}

// The hurry-up flag skips the decode only through the extended message, and an implicit
// begin made by such a frame stays open.
TEST_F(Trq4Codec, HurryUpOnlyThroughTheExtendedMessage) {
    const Picture p = MakePicture(32, 8, 24);
    const Frame f = Compress(codec, p);
    ASSERT_EQ(f.result, ICERR_OK);
    BITMAPINFOHEADER src = *f.format.header();
    BITMAPINFOHEADER dst = RgbHeader(32, 8, 24);
    std::vector<std::uint8_t> picture(dst.biSizeImage, 0x77);
    ICDECOMPRESSEX ex{};
    ex.dwFlags = ICDECOMPRESS_HURRYUP;
    ex.lpbiSrc = &src;
    ex.lpSrc = const_cast<std::uint8_t*>(f.bytes.data());
    ex.lpbiDst = &dst;
    ex.lpDst = picture.data();
    ex.dxSrc = ex.dySrc = ex.dxDst = ex.dyDst = -1;
    EXPECT_EQ(codec.DecompressEx(ex), ICERR_OK);
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](std::uint8_t v) { return v == 0x77; }));
    EXPECT_EQ(codec.DecompressEnd(), ICERR_OK);  // the implicit begin stayed open
    EXPECT_EQ(codec.DecompressEnd(), ICERR_ERROR);

    ASSERT_EQ(codec.Decompress(src, f.bytes.data(), dst, picture.data(), ICDECOMPRESS_HURRYUP),
              ICERR_OK);
    EXPECT_FALSE(
        std::all_of(picture.begin(), picture.end(), [](std::uint8_t v) { return v == 0x77; }));
    EXPECT_EQ(codec.DecompressEnd(), ICERR_ERROR);
}

}  // namespace
}  // namespace tv
