// SPDX-License-Identifier: MIT
// The compression and decompression brackets every codec shares: implicit begin and
// end around a lone frame, explicit sequences, hurry-up, the destination size written
// back at a begin, failed begins, and a close that ends whatever is open.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "codecs/common/protocol.h"
#include "host/host.h"
#include "platform/services.h"
#include "test_pictures.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;

// At 24 bits a row is 16 * 3 = 48 bytes, already a multiple of 4, so the pictures have no row
// padding and take 384 bytes.
constexpr LONG kW = 16, kH = 8;

// An open YUY2 codec with one frame already compressed, ready to be decompressed. Member order
// matters: initialisers run from top to bottom, so driver must precede codec and dst must precede
// out, which takes its size from it. Destruction runs the other way, closing the codec while the
// driver still exists.
struct Yuy2Sequence {
    Driver driver;
    Codec codec{driver, kHandlerYuy2};
    BITMAPINFOHEADER rgb = host::RgbHeader(kW, kH, 24);
    std::vector<std::uint8_t> picture = testpic::MakeTestPicture(kW, kH, 24);
    host::Format frameFormat;
    std::vector<std::uint8_t> frame;
    BITMAPINFOHEADER dst = host::RgbHeader(kW, kH, 24);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(dst.biSizeImage, 0);

    Yuy2Sequence() { EXPECT_EQ(codec.Compress(rgb, picture.data(), frameFormat, frame), ICERR_OK); }
    // The codec's id is the address of its instance, which lets the tests read the two active
    // marks directly. The pointer is good only while the codec is open.
    InstanceBase* inst() const { return reinterpret_cast<InstanceBase*>(codec.id()); }
};

TEST(Brackets, LoneCompressionFrameLeavesInstanceIdleAndSequenceStaysBegun) {
    Yuy2Sequence s;
    // The constructor has compressed a frame without a begin, so a zero here shows that this frame
    // ended what it had started.
    EXPECT_EQ(s.inst()->compressActive, 0u);
    EXPECT_EQ(s.codec.CompressBegin(&s.rgb, s.frameFormat.header()), ICERR_OK);
    std::vector<std::uint8_t> again;
    host::Format f2;
    EXPECT_EQ(s.codec.Compress(s.rgb, s.picture.data(), f2, again), ICERR_OK);
    EXPECT_EQ(s.inst()->compressActive, 1u);
    EXPECT_EQ(again, s.frame);
    EXPECT_EQ(s.codec.CompressEnd(), ICERR_OK);
    // The first end closed the sequence, so a second has nothing to close and is refused.
    EXPECT_EQ(s.codec.CompressEnd(), ICERR_ERROR);
}

TEST(Brackets, CompressionStoresChunkTypeAndKeyFrameFlag) {
    Yuy2Sequence s;
    // Both start at zero, so the values checked below must have been stored by the codec.
    DWORD ckid = 0, flags = 0;
    host::Format f;
    std::vector<std::uint8_t> frame;
    EXPECT_EQ(s.codec.Compress(s.rgb, s.picture.data(), f, frame, 10000, &ckid, &flags), ICERR_OK);
    EXPECT_EQ(ckid, 0x6364u);
    EXPECT_EQ(flags, AVIIF_KEYFRAME);
}

TEST(Brackets, StatusCallbackSeesStartAndEndUntilSwitchedOff) {
    Yuy2Sequence s;
    // Static because the callback is a lambda without captures and can reach no local variable. It
    // therefore outlives the test and has to be cleared for a repeated run.
    static std::vector<UINT> seen;
    seen.clear();
    s.codec.SetStatusProc(
        [](LPARAM p, UINT m, LONG) -> LONG {
            EXPECT_EQ(p, 42);
            seen.push_back(m);
            return 0;
        },
        42);
    host::Format f;
    std::vector<std::uint8_t> frame;
    s.codec.Compress(s.rgb, s.picture.data(), f, frame);
    EXPECT_EQ(seen, (std::vector<UINT>{ICSTATUS_START, ICSTATUS_END}));
    s.codec.SetStatusProc(nullptr, 0);
    s.codec.Compress(s.rgb, s.picture.data(), f, frame);
    // Still the two messages of the first frame: the second one reported nothing.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Brackets, LoneDecompressionFrameRunsItsOwnBeginAndEnd) {
    Yuy2Sequence s;
    // Counted after the fixture is built, so blocks held by the open codec belong to the baseline.
    const long buffers = seams::LiveGlobalBlocks();
    EXPECT_EQ(s.codec.Decompress(*s.frameFormat.header(), s.frame.data(), s.dst, s.out.data()),
              ICERR_OK);
    EXPECT_EQ(s.inst()->decompressActive, 0u);
    EXPECT_EQ(seams::LiveGlobalBlocks(), buffers);
    EXPECT_EQ(s.codec.DecompressEnd(), ICERR_ERROR);
}

TEST(Brackets, HurryUpOnlyActsThroughTheExtendedMessage) {
    Yuy2Sequence s;
    // ICM_DECOMPRESS ignores the record's flags and converts.
    EXPECT_EQ(s.codec.Decompress(*s.frameFormat.header(), s.frame.data(), s.dst, s.out.data(),
                                 ICDECOMPRESS_HURRYUP),
              ICERR_OK);
    std::vector<std::uint8_t> converted = s.out;
    // The output began as zeros, so any other content proves that the frame was converted despite
    // the flag.
    EXPECT_NE(converted, std::vector<std::uint8_t>(s.out.size(), 0));

    std::vector<std::uint8_t> untouched(s.out.size(), 0xEE);
    ICDECOMPRESSEX ex{};
    ex.dwFlags = ICDECOMPRESS_HURRYUP;
    ex.lpbiSrc = s.frameFormat.header();
    ex.lpSrc = s.frame.data();
    ex.lpbiDst = &s.dst;
    ex.lpDst = untouched.data();
    ex.dxSrc = ex.dySrc = ex.dxDst = ex.dyDst = -1;
    EXPECT_EQ(s.codec.DecompressEx(ex), ICERR_OK);
    // Success is reported, yet the fill is intact: the frame was skipped, not drawn.
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(s.out.size(), 0xEE));
    // The implicit begin stays in force until an end.
    EXPECT_EQ(s.inst()->decompressActive, 1u);
    // Ends the sequence the extended message opened by itself; a lone ICM_DECOMPRESS leaves none
    // open.
    EXPECT_EQ(s.codec.Send(ICM_DECOMPRESSEX_END), ICERR_OK);
}

TEST(Brackets, BeginWritesTheDestinationSizeOnlyWhenZero) {
    Yuy2Sequence s;
    BITMAPINFOHEADER dst = s.dst;
    dst.biSizeImage = 0;
    EXPECT_EQ(s.codec.DecompressBegin(s.frameFormat.header(), &dst), ICERR_OK);
    // 48 bytes by 8 rows, 384.
    EXPECT_EQ(dst.biSizeImage, DibStride(kW, 24) * kH);
    EXPECT_EQ(s.codec.DecompressEnd(), ICERR_OK);
    // Not the size of this picture, but not zero either, so the begin must accept it and leave it
    // alone.
    dst.biSizeImage = 12345;
    EXPECT_EQ(s.codec.DecompressBegin(s.frameFormat.header(), &dst), ICERR_OK);
    EXPECT_EQ(dst.biSizeImage, 12345u);
    EXPECT_EQ(s.codec.DecompressEnd(), ICERR_OK);
}

TEST(Brackets, FailedBeginLeavesTheInstanceAsItWas) {
    Yuy2Sequence s;
    const long buffers = seams::LiveGlobalBlocks();
    // Makes the first, second, third and fourth allocation fail in turn. At n = 4 three have
    // already succeeded, and the block count shows that they were given back.
    for (int n = 1; n <= 4; ++n) {
        seams::FailNthAllocation(n);
        EXPECT_EQ(s.codec.DecompressBegin(s.frameFormat.header(), &s.dst), ICERR_MEMORY) << n;
        // Disarms the failure before anything else allocates.
        seams::FailNthAllocation(0);
        EXPECT_EQ(s.inst()->decompressActive, 0u);
        EXPECT_EQ(seams::LiveGlobalBlocks(), buffers);
    }
    BITMAPINFOHEADER bad = s.dst;
    bad.biBitCount = 16;
    EXPECT_EQ(s.codec.DecompressBegin(s.frameFormat.header(), &bad), ICERR_BADFORMAT);
    EXPECT_EQ(s.inst()->decompressActive, 0u);
}

TEST(Brackets, SecondBeginAndCloseReleaseTheBuffers) {
    // Taken before the fixture exists, unlike in the tests above, because here the fixture's own
    // blocks must be gone as well.
    const long buffers = seams::LiveGlobalBlocks();
    {
        Yuy2Sequence s;
        EXPECT_EQ(s.codec.DecompressBegin(s.frameFormat.header(), &s.dst), ICERR_OK);
        const long open = seams::LiveGlobalBlocks();
        EXPECT_GT(open, buffers);
        EXPECT_EQ(s.codec.DecompressBegin(s.frameFormat.header(), &s.dst), ICERR_OK);
        // A begin on an open sequence replaces its buffers; an unchanged count shows that the old
        // ones were released.
        EXPECT_EQ(seams::LiveGlobalBlocks(), open);
        EXPECT_EQ(s.codec.CompressBegin(&s.rgb, s.frameFormat.header()), ICERR_OK);
        EXPECT_EQ(s.inst()->compressActive, 1u);
        // One after two begins: the mark does not count them, so a single end is enough.
        EXPECT_EQ(s.inst()->decompressActive, 1u);
    }  // DRV_CLOSE ends both sequences
    EXPECT_EQ(seams::LiveGlobalBlocks(), buffers);
}

TEST(Brackets, NullRecordsAreRefusedNotFollowed) {
    Driver driver;
    for (FOURCC handler : {kHandlerTrq4, kHandlerI420, kHandlerYuy2, kHandlerYvu9}) {
        Codec codec(driver, handler);
        EXPECT_EQ(codec.Send(ICM_COMPRESS, 0, 0), ICERR_BADPARAM);
        EXPECT_EQ(codec.Send(ICM_DECOMPRESS, 0, 0), ICERR_BADPARAM);
        EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX, 0, 0), ICERR_BADPARAM);
        EXPECT_EQ(codec.Send(ICM_SET_STATUS_PROC, 0, 0), ICERR_BADPARAM);
        // The queries judge a format, so a missing one is answered as a bad format, not as a bad
        // parameter.
        EXPECT_EQ(codec.Send(ICM_COMPRESS_QUERY, 0, 0), ICERR_BADFORMAT);
        EXPECT_EQ(codec.Send(ICM_DECOMPRESS_QUERY, 0, 0), ICERR_BADFORMAT);
    }
}

}  // namespace
}  // namespace tv
