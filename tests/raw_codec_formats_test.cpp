// SPDX-License-Identifier: MIT
// The I420, YUY2 and YVU9 codecs through DriverProc: the compressed and decompressed
// formats and their queries, the state block, headers of extreme sizes, and the frame
// size a compression stores. The RawCodecs suite is instantiated here for every file.
#include <gtest/gtest.h>

#include <string>

#include "raw_test_util.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;
using host::Format;
using rawtest::RawCodecInfo;
using rawtest::RawCodecs;

// Runs the negotiation messages of each listed codec and compares the answers with worked sizes
// and error codes. Each test takes its tag, handler and bit count from the parameter and opens its
// own Driver and Codec, so none depends on an earlier test. On the compression side an RGB header
// goes in, the codec fills a Format, and that header then feeds the size, the query or the frame
// message. Refusals are mostly shown by spoiling one field of a header that would otherwise pass.
INSTANTIATE_TEST_SUITE_P(All, RawCodecs, ::testing::ValuesIn(rawtest::kRawCodecs),
                         [](const auto& param) { return std::string(param.param.name); });

// The coded width is the input width rounded down to a multiple of 4, and the coded height is the
// absolute height rounded down to an even number. So 322 x -241 becomes 320 x 240, and 5 x 1
// becomes 4 x 0, a format of no rows that the query still accepts.
TEST_P(RawCodecs, CompressedFormatAndQuery) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    ASSERT_TRUE(codec.ok());

    struct Case {
        LONG w, h;
        LONG cw, ch;
    } cases[] = {{320, 240, 320, 240}, {321, 241, 320, 240}, {322, -241, 320, 240}, {5, 1, 4, 0}};
    for (const Case& k : cases) {
        for (WORD bits : {16, 24, 32}) {
            const BITMAPINFOHEADER in = host::RgbHeader(k.w, k.h, bits);
            Format out;
            ASSERT_EQ(codec.CompressGetFormat(in, out), ICERR_OK) << k.w << "x" << k.h;
            const BITMAPINFOHEADER& f = *out.header();
            EXPECT_EQ(f.biSize, 40u);
            EXPECT_EQ(f.biWidth, k.cw);
            EXPECT_EQ(f.biHeight, k.ch);
            EXPECT_EQ(f.biBitCount, c.bitCount);
            EXPECT_EQ(f.biCompression, c.tag);
            EXPECT_EQ(f.biSizeImage, rawtest::FrameBytes(c.tag, k.cw, k.ch));
            EXPECT_EQ(codec.CompressGetSize(in, f), LRESULT(f.biSizeImage));
            EXPECT_EQ(codec.CompressQuery(&in, &f), ICERR_OK);
            BITMAPINFOHEADER wrong = f;
            wrong.biHeight = -f.biHeight;
            // Negating a height of 0 changes nothing, so for the 5 x 1 case the header would still
            // match and be accepted.
            if (f.biHeight != 0) {
                EXPECT_EQ(codec.CompressQuery(&in, &wrong), ICERR_BADFORMAT);
            }
            wrong = f;
            wrong.biWidth = k.w;
            // At an input width of 320 the coded width is the same, which leaves nothing wrong to
            // refuse. At 321 the input's own width is refused as an output width.
            if (k.w != k.cw) {
                EXPECT_EQ(codec.CompressQuery(&in, &wrong), ICERR_BADFORMAT);
            }
        }
    }
    // A format keeps the colour table and asks for its room.
    Format withTable(host::RgbHeader(64, 48, 24), 3);
    withTable.header()->biClrUsed = 3;
    for (int i = 0; i < 3; ++i) withTable.colours()[i] = RGBQUAD{BYTE(i), 2, 3, 4};
    // With no output buffer the message answers the bytes needed: a 40-byte header plus three
    // colours of 4 bytes, 52 in all.
    EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, withTable.header(), nullptr), 40 + 12);
    Format out;
    ASSERT_EQ(codec.CompressGetFormat(*withTable.header(), out), ICERR_OK);
    // The blue byte of each entry was set to its index, so a 2 here shows that the last entry
    // arrived in its own place.
    EXPECT_EQ(out.colours()[2].rgbBlue, 2);
    EXPECT_EQ(out.header()->biClrUsed, 3u);

    BITMAPINFOHEADER eight = host::RgbHeader(64, 48, 8);
    BITMAPINFOHEADER fields = host::RgbHeader(64, 48, 16);
    // 16 bits are accepted as BI_RGB, so the compression field alone causes this refusal.
    fields.biCompression = BI_BITFIELDS;
    EXPECT_EQ(codec.CompressQuery(&eight, nullptr), ICERR_BADFORMAT);
    EXPECT_EQ(codec.CompressQuery(&fields, nullptr), ICERR_BADFORMAT);
    EXPECT_EQ(codec.CompressQuery(nullptr, nullptr), ICERR_BADFORMAT);
    // Headers whose colour table could not be a bitmap's.
    BITMAPINFOHEADER odd = host::RgbHeader(64, 48, 24);
    // One more than the 256 colours an 8-bit palette can hold.
    odd.biClrUsed = 257;
    EXPECT_EQ(codec.CompressQuery(&odd, nullptr), ICERR_BADFORMAT);
    // The colour count is put back so that only the short header size is left to refuse.
    odd.biClrUsed = 0;
    odd.biSize = 12;
    EXPECT_EQ(codec.CompressQuery(&odd, nullptr), ICERR_BADFORMAT);
}

TEST_P(RawCodecs, DecompressionQueriesAndFormats) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    BITMAPINFOHEADER src = rawtest::YuvHeader(c.tag, c.bitCount, 320, 240);
    BITMAPINFOHEADER dst = host::RgbHeader(320, 240, 24);
    EXPECT_EQ(codec.DecompressQuery(&src, &dst), ICERR_OK);
    EXPECT_EQ(codec.DecompressQuery(&src, nullptr), ICERR_OK);
    BITMAPINFOHEADER topDown = host::RgbHeader(320, -240, 24);
    EXPECT_EQ(codec.DecompressQuery(&src, &topDown), ICERR_OK);
    // Decoding writes 24 bits only, although compression also reads 16 and 32.
    for (WORD bits : {8, 16, 32}) {
        BITMAPINFOHEADER other = host::RgbHeader(320, 240, bits);
        EXPECT_EQ(codec.DecompressQuery(&src, &other), ICERR_BADFORMAT) << bits;
    }
    BITMAPINFOHEADER bad = src;
    bad.biSize = 44;
    EXPECT_EQ(codec.DecompressQuery(&bad, &dst), ICERR_BADFORMAT);
    // Starts again from the good header, so the size of 44 cannot hide the effect of the foreign
    // tag.
    bad = src;
    bad.biCompression = kTagI420 == c.tag ? kTagYuy2 : kTagI420;
    EXPECT_EQ(codec.DecompressQuery(&bad, &dst), ICERR_BADFORMAT);

    // Rectangles: only the whole source; destination x, y are not looked at; a bitmap of
    // another size is refused whatever the rectangle says.
    BITMAPINFOHEADER bigger = host::RgbHeader(640, 480, 24);
    // A -1 extent stands for the whole bitmap. A wrong source rectangle answers ICERR_BADPARAM,
    // while a destination size unlike the source's answers ICERR_BADFORMAT.
    struct Case {
        int xSrc, dxSrc, xDst, dxDst;
        BITMAPINFOHEADER* dst;
        LRESULT expected;
    } cases[] = {
        {0, -1, 0, -1, &dst, ICERR_OK},         {8, -1, 0, -1, &dst, ICERR_BADPARAM},
        {0, 160, 0, -1, &dst, ICERR_BADPARAM},  {0, -1, 8, -1, &dst, ICERR_OK},
        {0, -1, 0, 160, &dst, ICERR_BADFORMAT}, {0, -1, 0, 320, &bigger, ICERR_BADFORMAT},
    };
    for (const Case& k : cases) {
        // Zeroing leaves both y offsets at 0 and the pixel pointers null; the query has to answer
        // from headers and rectangles alone.
        ICDECOMPRESSEX ex{};
        ex.lpbiSrc = &src;
        ex.lpbiDst = k.dst;
        ex.xSrc = k.xSrc;
        ex.dxSrc = k.dxSrc;
        ex.dySrc = k.dxSrc == -1 ? -1 : 240;
        ex.xDst = k.xDst;
        ex.dxDst = k.dxDst;
        ex.dyDst = k.dxDst == -1 ? -1 : 240;
        EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), k.expected)
            << k.xSrc << " " << k.dxSrc << " " << k.xDst << " " << k.dxDst;
    }

    Format out;
    ASSERT_EQ(codec.DecompressGetFormat(src, out), ICERR_OK);
    EXPECT_EQ(out.header()->biBitCount, 24);
    EXPECT_EQ(out.header()->biCompression, BI_RGB);
    // A row of 320 pixels takes 960 bytes, already a multiple of 4, so no padding enters the size.
    EXPECT_EQ(out.header()->biSizeImage, 320u * 240u * 3u);
    EXPECT_EQ(out.header()->biWidth, 320);
    BITMAPINFO palette{};
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_GET_PALETTE, &src, &palette), ICERR_BADFORMAT);
    // The source here still has the foreign tag; the answer is the same as for a good source.
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_GET_PALETTE, &bad, &palette), ICERR_BADFORMAT);
}

// The state is the four bytes of the handler code as they lie in memory. SetState answers 4 when
// it accepts a block and 0 when it refuses one.
TEST_P(RawCodecs, StateBlockIsTheOwnHandler) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    EXPECT_EQ(codec.GetState(),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&c.handler),
                                        reinterpret_cast<const std::uint8_t*>(&c.handler) + 4));
    EXPECT_EQ(codec.SetState(&c.tag, 4), 0);  // upper case is another FourCC
    EXPECT_EQ(codec.SetState(&c.handler, 3), 0);
    EXPECT_EQ(codec.SetState(&c.handler, 4), 4);
    // A null block of length 0 is accepted too, so the answer is not simply the length passed in.
    EXPECT_EQ(codec.SetState(nullptr, 0), 4);
    std::uint8_t small[2];
    // The second parameter carries the buffer size, not an address. Two bytes cannot hold the
    // four-byte state, so the answer is 0.
    EXPECT_EQ(codec.Send(ICM_GETSTATE, small, reinterpret_cast<void*>(2)), 0);
}

// Headers of extreme sizes are answered without overflowing any size computation (the
// sanitizer build traps one), and a bitmap of no coded columns is refused rather than
// walked row by row.
TEST_P(RawCodecs, ExtremeHeadersAreRefusedAtTheQuery) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    // The negative of kMin does not fit in a LONG, so this height also tests how the absolute
    // value is taken.
    constexpr LONG kMax = 0x7FFFFFFF, kMin = -kMax - 1;
    // Width decides the small cases: 3 rounds down to no coded columns and is refused, while 4 x 1
    // has columns but no coded rows and is accepted.
    struct Case {
        LONG w, h;
        LRESULT expected;
    } cases[] = {
        {kMax, kMax, ICERR_BADFORMAT},
        {kMax, kMin, ICERR_BADFORMAT},
        {kMax, 2, ICERR_BADFORMAT},
        {0, 2147483646, ICERR_BADFORMAT},
        {3, 8, ICERR_BADFORMAT},
        {0, 0, ICERR_BADFORMAT},
        {4, 1, ICERR_OK},
        {4, 2, ICERR_OK},
    };
    for (const Case& k : cases) {
        for (WORD bits : {16, 24, 32}) {
            const BITMAPINFOHEADER in = host::RgbHeader(k.w, k.h, bits);
            EXPECT_EQ(codec.CompressQuery(&in, nullptr), k.expected) << k.w << "x" << k.h;
            // Asking for the format's size must agree with the query: 40 bytes for an accepted
            // header, otherwise the same error.
            EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, &in, nullptr),
                      k.expected == ICERR_OK ? 40 : k.expected);
        }
        BITMAPINFOHEADER src = rawtest::YuvHeader(c.tag, c.bitCount, k.w, k.h);
        // Only the huge widths are checked as sources, because rounding to 4 columns is a rule of
        // compression; a YUV frame 3 pixels wide can be decoded.
        if (k.w == kMax) {
            EXPECT_EQ(codec.DecompressQuery(&src, nullptr), ICERR_BADFORMAT);
        }
    }
    // A frame message for a bitmap of no coded columns answers at once, writing nothing.
    BITMAPINFOHEADER in = host::RgbHeader(0, 2147483646, 24);
    BITMAPINFOHEADER out = rawtest::YuvHeader(c.tag, c.bitCount, 0, 2147483646);
    // Small real buffers keep the pointers valid, so the refusal must come from the headers.
    std::uint8_t pixel[4] = {}, frame[4] = {};
    ICCOMPRESS cc{};
    cc.lpbiInput = &in;
    cc.lpInput = pixel;
    cc.lpbiOutput = &out;
    cc.lpOutput = frame;
    EXPECT_EQ(codec.Send(ICM_COMPRESS, &cc, nullptr), ICERR_BADFORMAT);
}

// ICM_COMPRESS stores the frame's size in the output header, where hosts read it.
TEST_P(RawCodecs, CompressionStoresTheFrameSize) {
    const RawCodecInfo c = GetParam();
    Driver driver;
    Codec codec(driver, c.handler);
    // The second size is rounded both ways and is top-down: 70 x -37 codes as 68 x 36.
    for (auto [w, h] : {std::pair{64, 48}, {70, -37}}) {
        const BITMAPINFOHEADER in = host::RgbHeader(w, h, 24);
        // The picture helper takes a positive row count and a separate top-down flag, so the sign
        // of the height is split off here.
        const auto bits = testpic::MakeTestPicture(w, h < 0 ? -h : h, 24, h < 0);
        Format format;
        ASSERT_EQ(codec.CompressGetFormat(in, format), ICERR_OK);
        const DWORD expected = format.header()->biSizeImage;
        // A stale value, so the later comparison fails if the codec leaves the field alone. The
        // promised size must be saved before this line.
        format.header()->biSizeImage = 12345;
        // The buffer is exactly as large as the negotiated size, with no room for a longer frame.
        std::vector<std::uint8_t> out(expected);
        ICCOMPRESS cc{};
        cc.lpbiInput = const_cast<BITMAPINFOHEADER*>(&in);
        cc.lpInput = const_cast<std::uint8_t*>(bits.data());
        cc.lpbiOutput = format.header();
        cc.lpOutput = out.data();
        ASSERT_EQ(codec.Send(ICM_COMPRESS, &cc, nullptr), ICERR_OK);
        EXPECT_EQ(format.header()->biSizeImage, expected) << w << "x" << h;
        EXPECT_EQ(expected, rawtest::FrameBytes(c.tag, w & ~3, (h < 0 ? -h : h) & ~1));
    }
}

}  // namespace
}  // namespace tv
