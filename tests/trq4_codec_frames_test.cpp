// SPDX-License-Identifier: MIT
// The TRQ4 codec through DriverProc: the frames themselves (sizes and headers, golden
// checksums, every orientation and depth of input) and the progress and abort of a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/trq4/frame_format.h"
#include "platform/bitmap.h"
#include "host/host.h"
#include "pixel/palette.h"
#include "test_util.h"

namespace tv {
namespace {

using host::Format;
using testkit::Compress;
using testkit::Frame;
using testkit::MakePicture;
using testkit::Picture;
using Trq4Codec = testkit::CodecTest<kHandlerTrq4>;

std::uint32_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t h = 2166136261u;
    for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

TEST_F(Trq4Codec, FrameSizesAndHeaders) {
    const std::pair<LONG, LONG> sizes[] = {{160, 120}, {176, 144}, {320, 240},
                                           {352, 288}, {640, 480}, {4, 2}};
    for (auto [w, h] : sizes) {
        const Picture p = MakePicture(w, h, 24);
        for (DWORD quality : {10000u, 4999u}) {
            const Frame f = Compress(codec, p, quality);
            ASSERT_EQ(f.result, ICERR_OK);
            const int b = quality >= 5000 ? 4 : 3;
            EXPECT_EQ(f.format.header()->biSizeImage,
                      Trq4FrameSize(std::uint32_t(w), std::uint32_t(h), b));
            EXPECT_EQ(f.bytes.size(), Trq4FrameSize(std::uint32_t(w), std::uint32_t(h), b));
            EXPECT_EQ(f.bytes[0], quality >= 5000 ? 1 : 0);
            EXPECT_EQ(f.bytes[1] | f.bytes[2] | f.bytes[3], 0);
            EXPECT_EQ(f.format.header()->biCompression, kTagTrq4);
            EXPECT_EQ(f.format.header()->biBitCount, 24);
        }
    }
    // The frame's quality stays the instance's.
    const Frame f = Compress(codec, MakePicture(16, 4, 24), 3000);
    DWORD q = 0;
    codec.Send(ICM_GETQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 3000u);
    EXPECT_EQ(f.bytes[0], 0);
}

// A checksum of each frame pins the bitstream of every depth and mode.
TEST_F(Trq4Codec, GoldenFrames) {
    struct Golden {
        WORD depth;
        DWORD quality;
        std::uint32_t fnv;
    };
    const Golden goldens[] = {
        {8, 10000, 3628527967u},  {8, 4000, 995985877u},    {16, 10000, 2718948792u},
        {16, 4000, 3929083731u},  {24, 10000, 2989631157u}, {24, 4000, 2406565576u},
        {32, 10000, 4059876536u}, {32, 4000, 3887345839u},
    };
    for (const Golden& g : goldens) {
        const Picture p = MakePicture(44, 30, g.depth);
        const Frame f = Compress(codec, p, g.quality);
        ASSERT_EQ(f.result, ICERR_OK);
        EXPECT_EQ(Fnv1a(f.bytes), g.fnv) << g.depth << " " << g.quality;
        // The same picture again gives the same bytes, and the input is left as it was.
        const Picture copy = p;
        EXPECT_EQ(Compress(codec, p, g.quality).bytes, f.bytes);
        EXPECT_EQ(p.bits, copy.bits);
    }
}

TEST_F(Trq4Codec, PicturesOfEveryOrientationAndDepth) {
    // Top-down input is the same picture as bottom-up input with its rows reversed.
    const Picture up = MakePicture(40, 12, 24);
    Picture down = up;
    down.header.biHeight = -12;
    const std::uint32_t stride = DibStride(40, 24);
    for (int y = 0; y < 12; ++y) {
        std::memcpy(down.bits.data() + y * stride, up.bits.data() + (11 - y) * stride, stride);
    }
    const Frame a = Compress(codec, up), b = Compress(codec, down);
    ASSERT_EQ(b.result, ICERR_OK);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(b.format.header()->biHeight, 12);

    // Of an odd height the top row is left out: bottom-up, it is the last row in memory;
    // top-down, the first.
    Picture odd = up;
    odd.header.biHeight = 13;
    odd.bits.resize(std::size_t(stride) * 13, 0x5A);
    EXPECT_EQ(Compress(codec, odd).bytes, a.bytes);
    Picture oddDown = down;
    oddDown.header.biHeight = -13;
    oddDown.bits.insert(oddDown.bits.begin(), stride, 0xA5);
    EXPECT_EQ(Compress(codec, oddDown).bytes, a.bytes);

    // A width that is not a multiple of 4 codes the leftmost pixels only.
    Picture wide = MakePicture(42, 12, 24);
    for (int y = 0; y < 12; ++y) {
        std::memcpy(wide.bits.data() + y * DibStride(42, 24), up.bits.data() + y * stride, 40 * 3);
    }
    EXPECT_EQ(Compress(codec, wide).bytes, a.bytes);

    // 8-bit pixels are read through the fixed palette, not the bitmap's colour table, and
    // values without a palette entry read as black. The bitstream does not depend on the
    // depth, so 24-bit pixels of the same colours give the same frame.
    Picture pal = MakePicture(8, 2, 8);
    Picture rgb = MakePicture(8, 2, 24);
    const BYTE indices[16] = {0, 4, 25, 26, 104, 129, 233, 234, 255, 130, 156, 1, 2, 3, 240, 100};
    for (int i = 0; i < 16; ++i) {
        const int row = i / 8, col = i % 8;
        pal.bits[std::size_t(row) * DibStride(8, 8) + col] = indices[i];
        const RGBQUAD c =
            indices[i] < kFixedPaletteSize ? FixedPalette[indices[i]] : RGBQUAD{0, 0, 0, 0};
        std::uint8_t* q = rgb.bits.data() + std::size_t(row) * DibStride(8, 24) + col * 3;
        q[0] = c.rgbBlue;
        q[1] = c.rgbGreen;
        q[2] = c.rgbRed;
    }
    Format palFormat(pal.header, 256);
    palFormat.header()->biClrUsed = 256;
    for (int i = 0; i < 256; ++i) palFormat.colours()[i] = RGBQUAD{BYTE(255 - i), 7, BYTE(i), 0};
    Format outFormat;
    std::vector<std::uint8_t> fromPalette;
    ASSERT_EQ(codec.Compress(*palFormat.header(), pal.bits.data(), outFormat, fromPalette), ICERR_OK);
    EXPECT_EQ(fromPalette, Compress(codec, rgb).bytes);

    // 16-bit words read as 5-5-5 with bit 15 ignored.
    Picture w16 = MakePicture(16, 4, 16);
    Picture w16high = w16;
    for (std::size_t i = 1; i < w16high.bits.size(); i += 2) w16high.bits[i] |= 0x80;
    EXPECT_EQ(Compress(codec, w16).bytes, Compress(codec, w16high).bytes);
}

LONG TV_WINAPI Record(LPARAM param, UINT message, LONG value) {
    auto* calls = reinterpret_cast<std::vector<std::pair<UINT, LONG>>*>(param);
    calls->push_back({message, value});
    return 0;
}

LONG TV_WINAPI StopAtFirstProgress(LPARAM param, UINT message, LONG value) {
    Record(param, message, value);
    return message == ICSTATUS_STATUS ? 1 : 0;
}

TEST_F(Trq4Codec, ProgressAndAbort) {
    std::vector<std::pair<UINT, LONG>> calls;
    codec.SetStatusProc(Record, LPARAM(&calls));
    const Picture p = MakePicture(16, 240, 32);
    const Frame full = Compress(codec, p);
    ASSERT_EQ(full.result, ICERR_OK);
    const LONG expected[] = {6, 13, 20, 26, 33, 40, 46, 53, 60, 66, 73, 80, 86, 93};
    ASSERT_EQ(calls.size(), 2 + std::size(expected));
    EXPECT_EQ(calls.front(), (std::pair<UINT, LONG>{ICSTATUS_START, 0}));
    EXPECT_EQ(calls.back(), (std::pair<UINT, LONG>{ICSTATUS_END, 0}));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(calls[i + 1], (std::pair<UINT, LONG>{ICSTATUS_STATUS, expected[i]}));
    }

    // A frame of 16 lines makes no progress call.
    calls.clear();
    Compress(codec, MakePicture(16, 16, 32));
    EXPECT_EQ(calls.size(), 2u);

    // Stopping at the first call leaves pairs 0 to 7 written and biSizeImage alone; the
    // end call, ckid and flags still come, and the implicit sequence is still ended.
    calls.clear();
    codec.SetStatusProc(StopAtFirstProgress, LPARAM(&calls));
    Format out;
    ASSERT_EQ(codec.CompressGetFormat(p.header, out), ICERR_OK);
    std::vector<std::uint8_t> frame(out.header()->biSizeImage, 0xEE);
    out.header()->biSizeImage = 12345;
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c =
        testkit::CompressCall(p.header, p.bits.data(), out.header(), frame.data(), &ckid, &flags);
    EXPECT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_ABORT);
    EXPECT_EQ(out.header()->biSizeImage, 12345u);
    EXPECT_EQ(ckid, CKTYPE_DIB_COMPRESSED);
    EXPECT_EQ(flags, AVIIF_KEYFRAME);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], (std::pair<UINT, LONG>{ICSTATUS_STATUS, 6}));
    EXPECT_EQ(calls[2].first, ICSTATUS_END);
    const std::size_t written = 4 + 8 * (EvenSegmentBytes(16, 4) + OddSegmentBytes(16, 4));
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + written, full.bytes.begin()));
    EXPECT_EQ(frame[written], 0xEE);
    EXPECT_EQ(codec.CompressEnd(), ICERR_ERROR);

    // A null callback makes no calls.
    codec.SetStatusProc(nullptr, 0);
    calls.clear();
    EXPECT_EQ(Compress(codec, p).result, ICERR_OK);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace tv
