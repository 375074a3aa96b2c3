// SPDX-License-Identifier: MIT
// The TRQ4 codec through DriverProc: the state block and quality, the compression and
// decompression format queries, the palette, and the queries of information, drawing and
// opening.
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

using host::Codec;
using host::Format;
using host::RgbHeader;
using Trq4Codec = testkit::CodecTest<kHandlerTrq4>;

// The fixture is built anew for each test, so the quality starts at its default of 10000. The
// state block is two DWORDs, the handler code and then the quality.
TEST_F(Trq4Codec, StateQualityAndSizeQueries) {
    ASSERT_TRUE(codec.ok());
    EXPECT_EQ(codec.Send(ICM_GETSTATE, 0, 0), 8);
    std::uint8_t block[8] = {};
    // A size of 0 answers 8 with or without a block, while 4, which is non-zero but too short,
    // answers 0.
    EXPECT_EQ(codec.Send(ICM_GETSTATE, LPARAM(block), 0), 8);
    EXPECT_EQ(codec.Send(ICM_GETSTATE, LPARAM(block), 4), 0);
    EXPECT_EQ(codec.Send(ICM_GETSTATE, LPARAM(block), 8), 8);
    DWORD words[2];
    std::memcpy(words, block, 8);
    EXPECT_EQ(words[0], kHandlerTrq4);
    EXPECT_EQ(words[1], 10000u);

    // Two refusals in a row, one for the upper-case code and one for a block a byte short. Reading
    // the quality afterwards shows that neither stored the 100.
    const DWORD upper[2] = {MakeFourCC('T', 'R', 'Q', '4'), 100};
    EXPECT_EQ(codec.Send(ICM_SETSTATE, LPARAM(upper), 8), 0);
    const DWORD low[2] = {kHandlerTrq4, 100};
    EXPECT_EQ(codec.Send(ICM_SETSTATE, LPARAM(low), 7), 0);
    DWORD q = 0;
    codec.Send(ICM_GETQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 10000u);
    EXPECT_EQ(codec.Send(ICM_SETSTATE, LPARAM(low), 8), 8);
    codec.Send(ICM_GETQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 100u);
    // A null block of size 0 is accepted and puts the default quality back, undoing the 100 set
    // just before.
    EXPECT_EQ(codec.Send(ICM_SETSTATE, 0, 0), 8);
    codec.Send(ICM_GETQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 10000u);
    codec.Send(ICM_GETDEFAULTQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 10000u);

    // The size query answers for 4-bit codes whatever the quality, so that a buffer sized
    // from it holds a frame of any quality.
    const BITMAPINFOHEADER in = RgbHeader(320, 240, 24);
    // 4999 and 5000 lie on either side of the switch from 3-bit to 4-bit codes, and the last value
    // lies far above 10000 yet is accepted. 45604 is the 4 leading bytes plus 120 row pairs of 380
    // bytes.
    for (DWORD quality : {0u, 4999u, 5000u, 10000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(codec.SetQuality(quality), ICERR_OK);
        EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_SIZE, &in, &in), 45604) << quality;
    }
    // The input's own width counts: 322 gives the size of 41 groups.
    const BITMAPINFOHEADER wide = RgbHeader(322, 240, 24);
    // 322 pixels are rounded up to 41 groups of 8 here, although the coded width is rounded down
    // to 320.
    EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_SIZE, &wide, nullptr), LRESULT(Trq4FrameSize(322, 240, 4)));
    // Without this, a size function that rounded 322 down to 320 would satisfy the comparison
    // above.
    EXPECT_GT(Trq4FrameSize(322, 240, 4), Trq4FrameSize(320, 240, 4));
}

TEST_F(Trq4Codec, CompressionCheck) {
    struct Case {
        LONG w, h;
        WORD bits;
        DWORD compression;
        LRESULT expected;
    };
    // The smallest accepted picture is 4x2. A width of 3 or a height of 1 leaves nothing after
    // rounding down to multiples of 4 and 2, and the sign of the height makes no difference.
    // 16-bit input must be BI_RGB.
    const Case inputs[] = {
        {3, 2, 24, BI_RGB, ICERR_BADFORMAT},  {4, 1, 24, BI_RGB, ICERR_BADFORMAT},
        {4, -1, 24, BI_RGB, ICERR_BADFORMAT}, {8, 8, 15, BI_RGB, ICERR_BADFORMAT},
        {8, 8, 4, BI_RGB, ICERR_BADFORMAT},   {8, 8, 16, BI_BITFIELDS, ICERR_BADFORMAT},
        {5, 3, 24, BI_RGB, ICERR_OK},         {4, -2, 8, BI_RGB, ICERR_OK},
        {4, 2, 16, BI_RGB, ICERR_OK},         {4, 2, 32, BI_RGB, ICERR_OK},
    };
    for (const Case& c : inputs) {
        BITMAPINFOHEADER in = RgbHeader(c.w, c.h, c.bits);
        in.biCompression = c.compression;
        EXPECT_EQ(codec.CompressQuery(&in, nullptr), c.expected)
            << c.w << "x" << c.h << " " << c.bits;
    }
    EXPECT_EQ(codec.CompressQuery(nullptr, nullptr), ICERR_BADFORMAT);

    // The output must carry the coded size: width to a multiple of 4, a positive even
    // height (a top-down input is coded upright), the same depth, trq4, biSize 40.
    struct Out {
        LONG inW, inH, outW, outH;
        LRESULT expected;
    };
    // 5x3 becomes 4x2 and 322x241 becomes 320x240. A height of -3 becomes 2, so the sign is
    // dropped before the rounding.
    const Out outputs[] = {
        {5, 3, 4, 2, ICERR_OK},          {5, 3, 8, 2, ICERR_BADFORMAT},
        {5, 3, 4, 4, ICERR_BADFORMAT},   {8, -3, 8, 2, ICERR_OK},
        {8, -3, 8, -4, ICERR_BADFORMAT}, {8, -4, 8, 4, ICERR_OK},
        {322, 241, 320, 240, ICERR_OK},
    };
    for (const Out& o : outputs) {
        const BITMAPINFOHEADER in = RgbHeader(o.inW, o.inH, 24);
        BITMAPINFOHEADER out = RgbHeader(o.outW, o.outH, 24);
        out.biCompression = kTagTrq4;
        EXPECT_EQ(codec.CompressQuery(&in, &out), o.expected) << o.inW << "x" << o.inH;
    }
    const BITMAPINFOHEADER in = RgbHeader(8, 8, 24);
    BITMAPINFOHEADER out = RgbHeader(8, 8, 24);
    out.biCompression = kTagTrq4;
    // The unspoiled header must pass first, so that each refusal below can only come from the one
    // field changed.
    ASSERT_EQ(codec.CompressQuery(&in, &out), ICERR_OK);
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one braced list.
    for (auto spoil :
         {+[](BITMAPINFOHEADER& h) { h.biBitCount = 32; },
          +[](BITMAPINFOHEADER& h) { h.biSize = 44; },
          +[](BITMAPINFOHEADER& h) { h.biCompression = MakeFourCC('T', 'R', 'Q', '4'); }}) {
        BITMAPINFOHEADER bad = out;
        spoil(bad);
        EXPECT_EQ(codec.CompressQuery(&in, &bad), ICERR_BADFORMAT);
    }
}

TEST_F(Trq4Codec, CompressGetFormat) {
    // Width, height and orientation all need adjusting in this input, and its table has just three
    // colours.
    Format in(RgbHeader(322, -241, 8), 3);
    in.header()->biClrUsed = 3;
    in.header()->biXPelsPerMeter = 77;
    for (int i = 0; i < 3; ++i) in.colours()[i] = RGBQUAD{BYTE(i), BYTE(i + 10), BYTE(i + 20), 0};
    EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, in.header(), nullptr), 40 + 4 * 3);
    // Room for the header, three colours and 4 guard bytes. The byte at offset 52 must still be
    // 0xCC afterwards, which shows that the table is written no longer than biClrUsed says.
    std::vector<std::uint8_t> out(40 + 12 + 4, 0xCC);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(out.data());
    ASSERT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, in.header(), out.data()), ICERR_OK);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, 320);
    EXPECT_EQ(h->biHeight, 240);  // top-down input, coded upright
    EXPECT_EQ(h->biBitCount, 8);
    EXPECT_EQ(h->biCompression, kTagTrq4);
    // The size is computed from the input's 322x241, not from the 320x240 written in the same
    // header.
    EXPECT_EQ(h->biSizeImage, Trq4FrameSize(322, 241, 4));
    EXPECT_EQ(h->biXPelsPerMeter, 77);
    EXPECT_EQ(h->biClrUsed, 3u);
    EXPECT_EQ(0, std::memcmp(out.data() + 40, in.colours(), 12));
    EXPECT_EQ(out[52], 0xCC);
    // The format it writes passes the check.
    EXPECT_EQ(codec.CompressQuery(in.header(), h), ICERR_OK);

    BITMAPINFOHEADER bad = RgbHeader(3, 8, 24);
    EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, &bad, out.data()), ICERR_BADFORMAT);
}

// Headers whose colour table could lie anywhere, and state blocks shorter than the
// state, are refused without reading past what the caller gave.
TEST_F(Trq4Codec, ColourTablesAndStateBlocksAreReadOnlyWithinTheirBytes) {
    // The colour table starts biSize bytes into the header, so biSize decides where the codec
    // reads. The cases pin the limits: 39 and 125 are refused, 40 and 124 accepted, and 256
    // colours pass where 257 do not.
    struct Case {
        DWORD size, colours;
        LRESULT expected;
    } cases[] = {
        {0x10000000, 0, ICERR_BADFORMAT},
        {0x10000000, 2, ICERR_BADFORMAT},
        {12, 0, ICERR_BADFORMAT},
        {39, 0, ICERR_BADFORMAT},
        {125, 0, ICERR_BADFORMAT},
        {40, 257, ICERR_BADFORMAT},
        {124, 2, ICERR_OK},
        {40, 256, ICERR_OK},
    };
    for (const Case& k : cases) {
        // The header and the table it describes, in a block of exactly that size when
        // the header is a real one.
        const std::size_t bytes = k.size <= 124 ? k.size + 4 * k.colours : 40;
        // At least 40 bytes, because a whole BITMAPINFOHEADER is copied in even when biSize claims
        // 12 or 39.
        std::vector<std::uint8_t> in(std::max<std::size_t>(bytes, 40), 0);
        BITMAPINFOHEADER h = RgbHeader(64, 48, 8);
        h.biSize = k.size;
        h.biClrUsed = k.colours;
        std::memcpy(in.data(), &h, 40);
        // Each byte holds its own offset, so a table wrongly taken from offset 40 instead of 124
        // would differ in the comparison below.
        for (std::size_t i = 40; i < in.size(); ++i) in[i] = std::uint8_t(i);
        std::vector<std::uint8_t> out(40 + 4 * 256, 0xCC);
        const LRESULT need = codec.Send(ICM_COMPRESS_GET_FORMAT, in.data(), nullptr);
        EXPECT_EQ(need, k.expected == ICERR_OK ? LRESULT(40 + 4 * k.colours) : k.expected) << k.size;
        EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, in.data(), out.data()), k.expected)
            << k.size << " " << k.colours;
        if (k.expected == ICERR_OK && k.colours > 0) {
            // The table moves from k.size in the input to offset 40 in the output, as the output
            // header is always 40 bytes.
            EXPECT_EQ(0, std::memcmp(out.data() + 40, in.data() + k.size, 4 * k.colours));
        }
    }
    // A state block of 2 bytes, in a block of 2 bytes: refused by its size alone.
    for (LPARAM size : {LPARAM(2), LPARAM(0), LPARAM(-1)}) {
        // -1 would pass for a huge size if compared as unsigned. Size 0 is refused here because a
        // block is given, unlike the null block that restores the default.
        std::vector<std::uint8_t> small{'t', 'r'};
        EXPECT_EQ(codec.Send(ICM_SETSTATE, LPARAM(small.data()), size), 0) << size;
    }
    DWORD q = 0;
    codec.Send(ICM_GETQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 10000u);
}

TEST_F(Trq4Codec, DecompressionFormats) {
    BITMAPINFOHEADER frame16 = RgbHeader(320, 240, 16);
    frame16.biCompression = kTagTrq4;
    BITMAPINFOHEADER rgb24 = RgbHeader(320, 240, 24);
    BITMAPINFOHEADER rgb16 = RgbHeader(320, 240, 16);
    BITMAPINFOHEADER topDown = RgbHeader(320, -240, 16);
    // Frames are not converted between depths: a 16-bit frame decompresses to 16 bits, either way
    // up.
    EXPECT_EQ(codec.DecompressQuery(&frame16, &rgb24), ICERR_BADFORMAT);
    EXPECT_EQ(codec.DecompressQuery(&frame16, &rgb16), ICERR_OK);
    EXPECT_EQ(codec.DecompressQuery(&frame16, &topDown), ICERR_OK);
    EXPECT_EQ(codec.DecompressQuery(&frame16, nullptr), ICERR_OK);
    EXPECT_EQ(codec.DecompressQuery(&rgb16, nullptr), ICERR_BADFORMAT);  // not a TRQ4 frame
    BITMAPINFOHEADER size44 = frame16;
    size44.biSize = 44;
    EXPECT_EQ(codec.DecompressQuery(&size44, nullptr), ICERR_BADFORMAT);
    ICDECOMPRESSEX ex{};
    ex.lpbiSrc = &frame16;
    ex.lpbiDst = &rgb16;
    // The same record passes once xSrc is 0, so the offset alone causes ICERR_BADPARAM. Asking for
    // a width of 640 from 320 is refused as a format instead.
    ex.xSrc = 2;
    ex.dxSrc = ex.dySrc = ex.dxDst = ex.dyDst = -1;
    EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), ICERR_BADPARAM);
    ex.xSrc = 0;
    EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), ICERR_OK);
    ex.dxDst = 640;
    EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), ICERR_BADFORMAT);

    // The decompressed format: RGB of the frame's depth, rows rounded to 4 pixels.
    BITMAPINFOHEADER frame24 = RgbHeader(322, 240, 24);
    frame24.biCompression = kTagTrq4;
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_GET_FORMAT, &frame24, nullptr), 40);
    Format d;
    ASSERT_EQ(codec.DecompressGetFormat(frame24, d), ICERR_OK);
    EXPECT_EQ(d.header()->biCompression, BI_RGB);
    EXPECT_EQ(d.header()->biBitCount, 24);
    // Decompression rounds the width up, where compression rounds it down: 322 becomes 324 pixels,
    // or 972 bytes a row.
    EXPECT_EQ(d.header()->biSizeImage, 324u * 240 * 3);

    // The palette: only between 8-bit frames and 8-bit destinations.
    std::vector<std::uint8_t> pal(40 + 4 * 256, 0xCC);
    auto* ph = reinterpret_cast<BITMAPINFOHEADER*>(pal.data());
    *ph = RgbHeader(320, 240, 8);
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_GET_PALETTE, &frame16, pal.data()), ICERR_BADFORMAT);
    BITMAPINFOHEADER frame8 = RgbHeader(320, 240, 8);
    frame8.biCompression = kTagTrq4;
    // Both counts are cleared so that the values checked below must come from the call. It writes
    // to the source header too, setting 256 there and 234 in the destination.
    frame8.biClrUsed = 0;
    ph->biClrUsed = 0;
    ASSERT_EQ(codec.Send(ICM_DECOMPRESS_GET_PALETTE, &frame8, pal.data()), ICERR_OK);
    EXPECT_EQ(ph->biClrUsed, 234u);
    EXPECT_EQ(ph->biSize, 40u);
    EXPECT_EQ(frame8.biClrUsed, 256u);
    EXPECT_EQ(0, std::memcmp(pal.data() + 40, FixedPalette, 4 * 234));
    // The first byte after the 234 entries is untouched, although the buffer has room for 256.
    EXPECT_EQ(pal[40 + 4 * 234], 0xCC);
}

TEST_F(Trq4Codec, QueriesDrawingAndOpen) {
    // A first parameter of -1 asks whether the dialog exists without showing it.
    EXPECT_EQ(codec.Send(ICM_CONFIGURE, -1, 0), ICERR_UNSUPPORTED);
    EXPECT_EQ(codec.Send(ICM_ABOUT, -1, 0), ICERR_OK);
    EXPECT_EQ(codec.Send(ICM_DRAW, 0, 0), ICERR_ERROR);
    EXPECT_EQ(codec.Send(ICM_DRAW_BEGIN, 0, 0), ICERR_UNSUPPORTED);
    ICINFO info{};
    // 567 is one byte short of a Win32 ICINFO, which has six 4-byte fields and 272 two-byte
    // characters, 568 bytes in all.
    EXPECT_EQ(codec.Send(ICM_GETINFO, &info, reinterpret_cast<void*>(567)), 0);
    ASSERT_TRUE(codec.GetInfo(info));
    EXPECT_EQ(info.dwFlags, VIDCF_QUALITY);
    // Opening compares the handler's case as well, just as ICM_SETSTATE does.
    Codec upper(driver, MakeFourCC('T', 'R', 'Q', '4'));
    EXPECT_FALSE(upper.ok());
}

}  // namespace
}  // namespace tv
