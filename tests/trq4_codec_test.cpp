// The TRQ4 codec through DriverProc: state and quality, format negotiation, compression
// sequences, progress and abort, the frames themselves, and the decompression formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/trq4/frame_format.h"
#include "platform/bitmap.h"
#include "host/host.h"
#include "pixel/palette.h"
#include "platform/services.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;
using host::Format;
using host::RgbHeader;

// This is the 32-bit FNV-1a hash: each byte is XORed in before the multiplication, and the
// unsigned product wraps modulo 2^32. An empty vector gives the starting value 2166136261.
// GoldenFrames stores results of this function, so any change here invalidates its table.
std::uint32_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t h = 2166136261u;
    for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// The header and the bits describe one bitmap: DibStride bytes a row and as many rows as the
// absolute value of biHeight. A test that changes biHeight by hand has to keep the number of rows
// in step, because the codec is handed a bare pointer to the bits.
struct Picture {
    BITMAPINFOHEADER header;
    std::vector<std::uint8_t> bits;
};

// A fixed synthetic picture: gradients with a little texture, every depth.
Picture MakePicture(LONG w, LONG h, WORD depth, unsigned seed = 5) {
    // The header keeps the sign of h, but the rows below are filled in memory order whatever the
    // orientation, so heights of 12 and -12 give identical bits that mean vertically mirrored
    // pictures.
    Picture p{RgbHeader(w, h, depth), {}};
    const std::uint32_t stride = DibStride(w, depth);
    const std::uint32_t rows = std::uint32_t(h < 0 ? -h : h);
    // The zero fill also gives the row padding a fixed value. A 24-bit row of 42 pixels holds 126
    // bytes of pixels and 2 of padding.
    p.bits.assign(std::size_t(stride) * rows, 0);
    // The standard fixes the output of mt19937 for a given seed, so the pictures and their
    // checksums repeat on every platform. The draws are ordered: one for r, then one for g, even
    // at 8 bits where neither is used. Adding, removing or reordering a draw changes the pictures.
    std::mt19937 rng(seed);
    for (std::uint32_t y = 0; y < rows; ++y) {
        for (LONG x = 0; x < w; ++x) {
            std::uint8_t* q = p.bits.data() + std::size_t(y) * stride + std::size_t(x) * depth / 8;
            // The masks make the gradients wrap rather than saturate. At x = 70 red starts from
            // 280 and comes out between 24 and 31, which puts a hard edge into pictures wider than
            // 64 pixels. Blue carries no random texture.
            const unsigned r = (unsigned(x) * 4 + rng() % 8) & 255, g = (y * 3 + rng() % 8) & 255,
                           b = (unsigned(x) + y * 2) & 255;
            switch (depth) {
                case 8:
                    // Indices run from 0 to 239 while the fixed palette has 234 entries, so larger
                    // pictures also contain indices without an entry: x = 31, y = 29 gives 31 +
                    // 203 = 234.
                    q[0] = std::uint8_t((x + y * 7) % 240);
                    break;
                case 16: {
                    // Five bits a channel with red on top: r = 255 and g = b = 0 give 0x7C00,
                    // stored low byte first as 00 7C. Bit 15 stays clear, which the 5-5-5 test
                    // further down relies on.
                    const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                    q[0] = std::uint8_t(v);
                    q[1] = std::uint8_t(v >> 8);
                    break;
                }
                default:
                    q[0] = std::uint8_t(b);
                    q[1] = std::uint8_t(g);
                    q[2] = std::uint8_t(r);
                    // The fourth byte takes a third draw for each pixel. This shifts the
                    // generator, so a 32-bit picture has another texture than the 24-bit one of
                    // the same size and their frames are not expected to match.
                    if (depth == 32) q[3] = std::uint8_t(rng());
            }
        }
    }
    return p;
}

struct Frame {
    LRESULT result;
    Format format;
    std::vector<std::uint8_t> bytes;
};

// The result is handed back unchecked so that callers can assert on it. The quality reaches the
// instance and stays there, so a later quality query in the same test reports the value of the
// last frame.
Frame Compress(const Codec& codec, const Picture& p, DWORD quality = 10000) {
    Frame f;
    f.result = codec.Compress(p.header, p.bits.data(), f.format, f.bytes, quality);
    return f;
}

class Trq4Codec : public ::testing::Test {
protected:
    // The driver is declared before the codec because the codec is constructed from it, and
    // members are destroyed in reverse order, so the driver also outlives the codec. Each test
    // gets a new pair and therefore starts from the default quality.
    Driver driver;
    Codec codec{driver, kHandlerTrq4};
};

TEST_F(Trq4Codec, StateQualityAndSizeQueries) {
    ASSERT_TRUE(codec.ok());
    EXPECT_EQ(codec.Send(ICM_GETSTATE, 0, 0), 8);
    std::uint8_t block[8] = {};
    // A size of zero is answered with the state's size, 8, even when a block is passed. A size
    // that is given but too small, such as 4, is answered with 0.
    EXPECT_EQ(codec.Send(ICM_GETSTATE, LPARAM(block), 0), 8);
    EXPECT_EQ(codec.Send(ICM_GETSTATE, LPARAM(block), 4), 0);
    EXPECT_EQ(codec.Send(ICM_GETSTATE, LPARAM(block), 8), 8);
    // The state is two 32-bit words, the handler code and then the quality. memcpy moves them out
    // of the byte array without alignment or aliasing trouble.
    DWORD words[2];
    std::memcpy(words, block, 8);
    EXPECT_EQ(words[0], kHandlerTrq4);
    EXPECT_EQ(words[1], 10000u);

    // The code in the first word is compared case by case, so the upper-case spelling is refused,
    // and so is a right code with a size of 7. The quality read back after both is still 10000,
    // which shows that a refused block changes nothing.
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
    // A null state is not an error: it restores the default quality and still answers 8.
    EXPECT_EQ(codec.Send(ICM_SETSTATE, 0, 0), 8);
    codec.Send(ICM_GETQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 10000u);
    codec.Send(ICM_GETDEFAULTQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 10000u);

    // The size query answers for 4-bit codes whatever the quality, so that a buffer sized
    // from it holds a frame of any quality.
    const BITMAPINFOHEADER in = RgbHeader(320, 240, 24);
    // The list straddles the switch between the code sizes at 5000 and includes a value far above
    // 10000, which SetQuality accepts. The size 45604 comes from 320 pixels making 40 groups of 4
    // bytes (160) for an even line and 10 blocks of 22 bytes (220) for an odd one: 120 line pairs
    // of 380 bytes plus the 4-byte mode word.
    for (DWORD quality : {0u, 4999u, 5000u, 10000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(codec.SetQuality(quality), ICERR_OK);
        EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_SIZE, &in, &in), 45604) << quality;
    }
    // The input's own width counts: 322 gives the size of 41 groups.
    const BITMAPINFOHEADER wide = RgbHeader(322, 240, 24);
    EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_SIZE, &wide, nullptr), LRESULT(Trq4FrameSize(322, 240, 4)));
    EXPECT_GT(Trq4FrameSize(322, 240, 4), Trq4FrameSize(320, 240, 4));
}

TEST_F(Trq4Codec, CompressionCheck) {
    struct Case {
        LONG w, h;
        WORD bits;
        DWORD compression;
        LRESULT expected;
    };
    // The refused rows lie just outside the limits: a width under 4, a height under 2 in either
    // orientation, depths of 15 and 4, and 16-bit pixels with bit masks. The accepted rows include
    // the smallest picture, 4 by 2, and a size that is not a multiple of anything, 5 by 3.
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
    // Width and height are rounded down, never up: 5 by 3 must be offered as 4 by 2, and 322 by
    // 241 as 320 by 240. For a top-down input the sign is dropped before the height is rounded, so
    // -3 becomes 2.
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
    // The unspoiled pair has to pass first. Otherwise the refusals below could come from something
    // other than the one field that was changed.
    ASSERT_EQ(codec.CompressQuery(&in, &out), ICERR_OK);
    // The unary plus turns each lambda into a plain function pointer. Without it the three
    // closures would have different types and the braced list could not be deduced.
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
    Format in(RgbHeader(322, -241, 8), 3);
    in.header()->biClrUsed = 3;
    in.header()->biXPelsPerMeter = 77;
    for (int i = 0; i < 3; ++i) in.colours()[i] = RGBQUAD{BYTE(i), BYTE(i + 10), BYTE(i + 20), 0};
    // With a null output the message answers the bytes needed: a 40-byte header and three 4-byte
    // colours, 52 in all. With an output it answers ICERR_OK instead.
    EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, in.header(), nullptr), 40 + 4 * 3);
    // Four guard bytes follow the 52 that should be written. The check of out[52] catches a colour
    // table copied one entry too far.
    std::vector<std::uint8_t> out(40 + 12 + 4, 0xCC);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(out.data());
    ASSERT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, in.header(), out.data()), ICERR_OK);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, 320);
    EXPECT_EQ(h->biHeight, 240);  // top-down input, coded upright
    EXPECT_EQ(h->biBitCount, 8);
    EXPECT_EQ(h->biCompression, kTagTrq4);
    // The size is worked out from the input's 322 by 241, although the header announces 320 by
    // 240. It is a buffer size for the caller; Compress later replaces it with the size of the
    // actual frame.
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
    // The rows sit on both sides of the limits: header sizes 39 and 125 are refused while 40 and
    // 124 pass, and 257 colours are refused while 256 pass. The huge size would place the table
    // 256 MB past the header.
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
        // The block never gets smaller than 40 bytes because a whole BITMAPINFOHEADER is copied
        // into it, even when biSize claims 12 or 39.
        std::vector<std::uint8_t> in(std::max<std::size_t>(bytes, 40), 0);
        BITMAPINFOHEADER h = RgbHeader(64, 48, 8);
        h.biSize = k.size;
        h.biClrUsed = k.colours;
        std::memcpy(in.data(), &h, 40);
        // The filler makes each byte tell its own offset, modulo 256. With a 124-byte header the
        // table starts with the value 124, so a table wrongly taken from offset 40 would show up
        // in the comparison.
        for (std::size_t i = 40; i < in.size(); ++i) in[i] = std::uint8_t(i);
        std::vector<std::uint8_t> out(40 + 4 * 256, 0xCC);
        const LRESULT need = codec.Send(ICM_COMPRESS_GET_FORMAT, in.data(), nullptr);
        // The output header is always counted as 40 bytes, whatever the input header's size: 124
        // bytes with 2 colours need 48. The largest accepted case, 256 colours, needs 1064 bytes,
        // which is exactly the size of out.
        EXPECT_EQ(need, k.expected == ICERR_OK ? LRESULT(40 + 4 * k.colours) : k.expected) << k.size;
        EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, in.data(), out.data()), k.expected)
            << k.size << " " << k.colours;
        if (k.expected == ICERR_OK && k.colours > 0) {
            EXPECT_EQ(0, std::memcmp(out.data() + 40, in.data() + k.size, 4 * k.colours));
        }
    }
    // A state block of 2 bytes, in a block of 2 bytes: refused by its size alone.
    for (LPARAM size : {LPARAM(2), LPARAM(0), LPARAM(-1)}) {
        std::vector<std::uint8_t> small{'t', 'r'};
        EXPECT_EQ(codec.Send(ICM_SETSTATE, LPARAM(small.data()), size), 0) << size;
    }
    DWORD q = 0;
    codec.Send(ICM_GETQUALITY, LPARAM(&q), 0);
    EXPECT_EQ(q, 10000u);
}

TEST_F(Trq4Codec, FrameSizesAndHeaders) {
    // The list ends with the smallest picture the codec accepts, a single line pair of one chroma
    // column.
    const std::pair<LONG, LONG> sizes[] = {{160, 120}, {176, 144}, {320, 240},
                                           {352, 288}, {640, 480}, {4, 2}};
    for (auto [w, h] : sizes) {
        const Picture p = MakePicture(w, h, 24);
        for (DWORD quality : {10000u, 4999u}) {
            const Frame f = Compress(codec, p, quality);
            ASSERT_EQ(f.result, ICERR_OK);
            // Quality 5000 is the border: from there up luma codes have 4 bits, below it 3. The
            // value 4999 tests the last step before the switch.
            const int b = quality >= 5000 ? 4 : 3;
            // Compress shrinks biSizeImage to the real frame, so a 3-bit frame reports its own
            // size here and not the 4-bit size that the format query announced.
            EXPECT_EQ(f.format.header()->biSizeImage,
                      Trq4FrameSize(std::uint32_t(w), std::uint32_t(h), b));
            EXPECT_EQ(f.bytes.size(), Trq4FrameSize(std::uint32_t(w), std::uint32_t(h), b));
            // The frame opens with a 32-bit little-endian mode word: 1 for 4-bit codes, 0 for
            // 3-bit codes, with the upper three bytes zero.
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
    // The numbers belong to MakePicture with its default seed at 44 by 30. They change with the
    // generator, the hash or the encoder, so a mismatch in all rows at once points to the first
    // two.
    const Golden goldens[] = {
        {8, 10000, 3628527967u},  {8, 4000, 995985877u},    {16, 10000, 2718948792u},
        {16, 4000, 3929083731u},  {24, 10000, 2989631157u}, {24, 4000, 2406565576u},
        {32, 10000, 4059876536u}, {32, 4000, 3887345839u},
    };
    for (const Golden& g : goldens) {
        // A width of 44 is neither a multiple of 8 nor of 32, so the last group and the last block
        // of each line are partly filled and their padding bits count in the checksum.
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
    // Row y of the top-down copy is row 11 - y of the original. Together with the negative height
    // this describes the same picture, so the frames have to be identical.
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
    // The extra rows hold 0x5A here and 0xA5 below. An encoder that took the wrong end of the
    // picture would code one of them and produce other bytes.
    odd.bits.resize(std::size_t(stride) * 13, 0x5A);
    EXPECT_EQ(Compress(codec, odd).bytes, a.bytes);
    Picture oddDown = down;
    oddDown.header.biHeight = -13;
    oddDown.bits.insert(oddDown.bits.begin(), stride, 0xA5);
    EXPECT_EQ(Compress(codec, oddDown).bytes, a.bytes);

    // A width that is not a multiple of 4 codes the leftmost pixels only.
    Picture wide = MakePicture(42, 12, 24);
    for (int y = 0; y < 12; ++y) {
        // Rows are 128 bytes apart in the wide bitmap and 120 in the narrow one, so they are
        // copied one at a time. Columns 40 and 41 keep their own pixels. As the vectors are
        // compared with their lengths, the frame is also sized for 40 columns.
        std::memcpy(wide.bits.data() + y * DibStride(42, 24), up.bits.data() + y * stride, 40 * 3);
    }
    EXPECT_EQ(Compress(codec, wide).bytes, a.bytes);

    // 8-bit pixels are read through the fixed palette, not the bitmap's colour table, and
    // values without a palette entry read as black. The bitstream does not depend on the
    // depth, so 24-bit pixels of the same colours give the same frame.
    Picture pal = MakePicture(8, 2, 8);
    Picture rgb = MakePicture(8, 2, 24);
    // Index 233 is the last with a palette entry and 234 the first without one. With 240 and 255
    // it has to read as black, which the 24-bit twin below spells out as zeros.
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
    // This colour table disagrees with the fixed palette on purpose. An encoder that looked
    // colours up in it would not reproduce the frame of the 24-bit picture.
    for (int i = 0; i < 256; ++i) palFormat.colours()[i] = RGBQUAD{BYTE(255 - i), 7, BYTE(i), 0};
    Format outFormat;
    std::vector<std::uint8_t> fromPalette;
    ASSERT_EQ(codec.Compress(*palFormat.header(), pal.bits.data(), outFormat, fromPalette), ICERR_OK);
    EXPECT_EQ(fromPalette, Compress(codec, rgb).bytes);

    // 16-bit words read as 5-5-5 with bit 15 ignored.
    Picture w16 = MakePicture(16, 4, 16);
    Picture w16high = w16;
    // Odd offsets hold the high bytes of the little-endian words, so 0x80 there sets bit 15 of
    // each pixel and leaves the three channels alone.
    for (std::size_t i = 1; i < w16high.bits.size(); i += 2) w16high.bits[i] |= 0x80;
    EXPECT_EQ(Compress(codec, w16).bytes, Compress(codec, w16high).bytes);
}

// The callback parameter carries the address of the vector that collects the calls, so the vector
// has to outlive the registration. Returning 0 lets the codec carry on.
LONG TV_WINAPI Record(LPARAM param, UINT message, LONG value) {
    auto* calls = reinterpret_cast<std::vector<std::pair<UINT, LONG>>*>(param);
    calls->push_back({message, value});
    return 0;
}

// It returns non-zero for progress calls alone. The start call is answered with 0, so the encoder
// gets as far as its first progress report before it is stopped.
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
    // A call comes after each 16 lines with the percentage rounded down: 16 of 240 lines give 6,
    // 32 give 13 and 224 give 93. The last 16 lines are reported by the end call, so 100 never
    // appears and there are 14 values.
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
    // The fill value marks bytes the encoder never reached, and the odd 12345 put into biSizeImage
    // next shows whether an aborted frame still updates it.
    std::vector<std::uint8_t> frame(out.header()->biSizeImage, 0xEE);
    out.header()->biSizeImage = 12345;
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c{};
    c.lpbiOutput = out.header();
    c.lpOutput = frame.data();
    c.lpbiInput = const_cast<BITMAPINFOHEADER*>(&p.header);
    c.lpInput = const_cast<std::uint8_t*>(p.bits.data());
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    c.dwQuality = 10000;
    EXPECT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_ABORT);
    EXPECT_EQ(out.header()->biSizeImage, 12345u);
    EXPECT_EQ(ckid, CKTYPE_DIB_COMPRESSED);
    EXPECT_EQ(flags, AVIIF_KEYFRAME);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], (std::pair<UINT, LONG>{ICSTATUS_STATUS, 6}));
    EXPECT_EQ(calls[2].first, ICSTATUS_END);
    // What is written by then is the 4-byte mode word and eight line pairs, each made of an even
    // and an odd segment. That prefix has to match the complete frame, and the byte after it must
    // still hold the fill.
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

TEST_F(Trq4Codec, CompressionSequences) {
    const Picture p = MakePicture(32, 8, 24);
    Format out;
    ASSERT_EQ(codec.CompressGetFormat(p.header, out), ICERR_OK);
    // A lone frame leaves no sequence open.
    const Frame lone = Compress(codec, p);
    ASSERT_EQ(lone.result, ICERR_OK);
    EXPECT_EQ(codec.CompressEnd(), ICERR_ERROR);

    // The count of live global blocks is taken before the sequence opens and compared after it
    // ends. The lone frame above has already released its own buffers by then.
    const long blocks = seams::LiveGlobalBlocks();
    ASSERT_EQ(codec.CompressBegin(&p.header, out.header()), ICERR_OK);
    // A second begin ends the first sequence rather than leaving its buffers behind.
    const long open = seams::LiveGlobalBlocks();
    ASSERT_EQ(codec.CompressBegin(&p.header, out.header()), ICERR_OK);
    EXPECT_EQ(seams::LiveGlobalBlocks(), open);
    std::vector<std::uint8_t> frame(out.header()->biSizeImage);
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c{};
    c.lpbiOutput = out.header();
    c.lpOutput = frame.data();
    c.lpbiInput = const_cast<BITMAPINFOHEADER*>(&p.header);
    c.lpInput = const_cast<std::uint8_t*>(p.bits.data());
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    c.dwQuality = 10000;
    EXPECT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_OK);
    EXPECT_EQ(ckid, CKTYPE_DIB_COMPRESSED);
    EXPECT_EQ(flags, AVIIF_KEYFRAME);
    // The buffer was sized from the format query, so it is cut to the size Compress reported
    // before the comparison with the lone frame.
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
    // The 64-pixel formats agree with each other, so the refusal comes from the sequence having
    // been opened for 32. It does not close that sequence: the end that follows still succeeds.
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
    // Failing the first, second, third and later allocation in turn walks through each exit of
    // begin. The loop stops at the first n beyond the number of allocations, where begin succeeds.
    for (int n = 1; n <= 20; ++n) {
        seams::FailNthAllocation(n);
        const LRESULT r = codec.CompressBegin(&p.header, out.header());
        // The failure is switched off before anything else runs, so it cannot hit an allocation
        // outside begin.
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

TEST_F(Trq4Codec, DecompressionFormats) {
    BITMAPINFOHEADER frame16 = RgbHeader(320, 240, 16);
    frame16.biCompression = kTagTrq4;
    BITMAPINFOHEADER rgb24 = RgbHeader(320, 240, 24);
    BITMAPINFOHEADER rgb16 = RgbHeader(320, 240, 16);
    BITMAPINFOHEADER topDown = RgbHeader(320, -240, 16);
    // The depths of frame and destination have to agree: a 16-bit frame is refused for a 24-bit
    // bitmap but accepted for a 16-bit one in either orientation.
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
    ex.xSrc = 2;
    ex.dxSrc = ex.dySrc = ex.dxDst = ex.dyDst = -1;
    EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), ICERR_BADPARAM);
    ex.xSrc = 0;
    EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), ICERR_OK);
    ex.dxDst = 640;
    // Asking for 640 columns from a 320-pixel frame is refused as a format, while a shifted source
    // is refused as a parameter.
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
    // Both counts are cleared first so that the values checked below must come from the call. It
    // writes to the source header too, setting its count to 256, while the destination gets 234.
    frame8.biClrUsed = 0;
    ph->biClrUsed = 0;
    ASSERT_EQ(codec.Send(ICM_DECOMPRESS_GET_PALETTE, &frame8, pal.data()), ICERR_OK);
    EXPECT_EQ(ph->biClrUsed, 234u);
    EXPECT_EQ(ph->biSize, 40u);
    EXPECT_EQ(frame8.biClrUsed, 256u);
    EXPECT_EQ(0, std::memcmp(pal.data() + 40, FixedPalette, 4 * 234));
    EXPECT_EQ(pal[40 + 4 * 234], 0xCC);
}

// Compression and decompression sequences of one instance live side by side, each with
// its own buffers, and the frame made by one decodes through the other.
TEST_F(Trq4Codec, CompressAndDecompressTogether) {
    // A smooth picture, so that the decoded one stays close to it.
    Picture p{RgbHeader(176, 16, 24), std::vector<std::uint8_t>(176 * 3 * 16)};
    // A 24-bit row of 176 pixels is 528 bytes, already a multiple of 4, so the pixels can be
    // addressed without a stride. The channels stay between 60 and 200, away from the clamping
    // limits.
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
    ICCOMPRESS c{};
    c.lpbiOutput = out.header();
    c.lpOutput = frame.data();
    c.lpbiInput = const_cast<BITMAPINFOHEADER*>(&p.header);
    c.lpInput = const_cast<std::uint8_t*>(p.bits.data());
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    c.dwQuality = 10000;
    ASSERT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_OK);
    std::vector<std::uint8_t> picture(dst.biSizeImage, 0);
    ASSERT_EQ(codec.Decompress(*out.header(), frame.data(), dst, picture.data()), ICERR_OK);
    long error = 0;
    for (std::size_t i = 0; i < picture.size(); ++i)
        error += std::abs(int(picture[i]) - int(p.bits[i]));
    // The bound is on the mean difference over all 8448 channel bytes.
    EXPECT_LT(error / long(picture.size()), 24);  // a coarse check: the picture came through
    // Compressing again after a decode: the decoder left the encoder's buffers alone.
    std::vector<std::uint8_t> again(out.header()->biSizeImage);
    c.lpOutput = again.data();
    ASSERT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_OK);
    EXPECT_EQ(again, frame);
    // Both ends succeed, which shows that neither the frames nor the other end closed the
    // sequence.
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

    // The same flag sent with the plain message is ignored: the picture is drawn, and the implicit
    // sequence is closed again, so the end below finds nothing open.
    ASSERT_EQ(codec.Decompress(src, f.bytes.data(), dst, picture.data(), ICDECOMPRESS_HURRYUP),
              ICERR_OK);
    EXPECT_FALSE(
        std::all_of(picture.begin(), picture.end(), [](std::uint8_t v) { return v == 0x77; }));
    EXPECT_EQ(codec.DecompressEnd(), ICERR_ERROR);
}

TEST_F(Trq4Codec, QueriesDrawingAndOpen) {
    // A parameter of -1 asks whether the dialog exists without opening it: there is an about box
    // but nothing to configure.
    EXPECT_EQ(codec.Send(ICM_CONFIGURE, -1, 0), ICERR_UNSUPPORTED);
    EXPECT_EQ(codec.Send(ICM_ABOUT, -1, 0), ICERR_OK);
    EXPECT_EQ(codec.Send(ICM_DRAW, 0, 0), ICERR_ERROR);
    EXPECT_EQ(codec.Send(ICM_DRAW_BEGIN, 0, 0), ICERR_UNSUPPORTED);
    ICINFO info{};
    // ICINFO takes 568 bytes, so 567 is one byte short and the answer is 0.
    EXPECT_EQ(codec.Send(ICM_GETINFO, &info, reinterpret_cast<void*>(567)), 0);
    ASSERT_TRUE(codec.GetInfo(info));
    EXPECT_EQ(info.dwFlags, VIDCF_QUALITY);
    Codec upper(driver, MakeFourCC('T', 'R', 'Q', '4'));
    EXPECT_FALSE(upper.ok());
}

}  // namespace
}  // namespace tv
