// SPDX-License-Identifier: MIT
// TRQ4 decompression through DriverProc: round trips with the encoder, destinations of
// both orientations, the field-weaving path, progress stops, malformed frames, and the
// sequence's buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/trq4/decoder.h"
#include "codecs/trq4/encoder.h"
#include "codecs/trq4/decode_kernels.h"
#include "codecs/trq4/frame_decoder.h"
#include "codecs/trq4/frame_format.h"
#include "host/host.h"
#include "platform/services.h"
#include "tavrin/messages.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;

// A decompression begin allocates the lane decoder's block on processors that run it.
const long kLaneBlock = LaneDecodeServes(CpuSimdLevel()) ? 1 : 0;
using host::Format;
using host::RgbHeader;

// A picture with gradients and hard-edged shapes, as 24-bit B, G, R values, top row first.
std::vector<std::uint8_t> Picture(int w, int h, int seed = 0) {
    // Pixels are packed with no row padding, so pixel (x, y) starts at (y * w + x) * 3 and callers
    // can index the picture without a stride.
    std::vector<std::uint8_t> p(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The ramps stay inside a byte for any size used here: r runs from 30 to below 220, g
            // from 40 to below 210, and b from 200 down to above 50, so the casts below never
            // wrap.
            int r = 30 + 190 * x / w, g = 40 + 170 * y / h, b = 200 - 150 * (x + y) / (w + h);
            const int dx = x - w / 3 - seed, dy = y - h / 3;
            // The disc has a radius of about w / 6.3 around (w / 3 + seed, h / 3). At w = 4 the
            // integer division gives 16 / 40 = 0, so no pixel qualifies and only the gradient
            // remains.
            if (dx * dx + dy * dy < (w * w) / 40) r = 230, g = 50, b = 40;
            if (x > w / 2 && x < (4 * w) / 5 && y > h / 2 && y < (5 * h) / 6)
                r = 20, g = 60, b = 220;
            std::uint8_t* px = &p[(std::size_t(y) * w + x) * 3];
            px[0] = std::uint8_t(b);
            px[1] = std::uint8_t(g);
            px[2] = std::uint8_t(r);
        }
    }
    return p;
}

// The picture as a bottom-up BI_RGB bitmap of 8 (palette indices of a grey ramp are not
// meaningful here: 8-bit input reads the fixed palette), 16, 24 or 32 bits.
std::vector<std::uint8_t> Bitmap(const std::vector<std::uint8_t>& pic, int w, int h, int bits) {
    // Rows are padded to the bitmap stride, and the zero fill gives the padding a fixed value so
    // that the input is the same on each run.
    const std::size_t stride = DibStride(w, WORD(bits));
    std::vector<std::uint8_t> out(stride * h, 0);
    for (int y = 0; y < h; ++y) {
        // The picture's top row goes last in memory: y = 0 lands in row h - 1, as a positive
        // biHeight requires.
        std::uint8_t* row = &out[std::size_t(h - 1 - y) * stride];
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = &pic[(std::size_t(y) * w + x) * 3];
            if (bits == 8) {
                // The modulo keeps the index in 0 to 233. The colours it selects have no relation
                // to the picture, so 8-bit input is of no use for checks against the picture
                // itself.
                row[x] = std::uint8_t((px[0] + px[1] + px[2]) % 234);
            } else if (bits == 16) {
                // 16-bit BI_RGB is 5-5-5 with red on top. The disc colour r = 230, g = 50, b = 40
                // becomes 28, 6, 5, hence 0x70C5, stored low byte first as C5 70.
                const unsigned word = (unsigned(px[2] >> 3) << 10) | (unsigned(px[1] >> 3) << 5) |
                                      unsigned(px[0] >> 3);
                row[2 * x] = std::uint8_t(word);
                row[2 * x + 1] = std::uint8_t(word >> 8);
            } else {
                // The picture already holds B, G, R in the order of 24 and 32-bit bitmaps, so the
                // three bytes copy unchanged and only the pixel step differs.
                std::memcpy(row + x * (bits / 8), px, 3);
                if (bits == 32) row[x * 4 + 3] = 0;
            }
        }
    }
    return out;
}

// A compressed frame with the format that describes it. The two travel together because a
// decompression call needs the header as well as the bytes.
struct Encoded {
    Format format;
    std::vector<std::uint8_t> frame;
};

// Draws, converts and compresses one picture. The check is an EXPECT because ASSERT macros need a
// function returning void; after a failure the caller carries on with whatever the result holds.
Encoded Encode(const Codec& c, int w, int h, int bits, DWORD quality, int seed = 0) {
    const auto pic = Picture(w, h, seed);
    const auto bmp = Bitmap(pic, w, h, bits);
    const BITMAPINFOHEADER in = RgbHeader(w, h, WORD(bits));
    Encoded e;
    EXPECT_EQ(c.Compress(in, bmp.data(), e.format, e.frame, quality), ICERR_OK);
    return e;
}

// An independent reading of a frame: codes bit by bit, reconstruction from the level
// tables and code windows (not the decode tables), predictors by position.
struct Reference {
    // Luma is W by H. Each chroma plane is W / 4 by H / 2, so one chroma sample covers four pixels
    // across and two lines down.
    std::vector<std::uint8_t> y, u, v;
};

// Rebuilds the planes sample by sample. Each predictor reads samples already reconstructed and
// clamped, so one wrong sample spreads to the right and downwards, and an exact match with the
// decoder's planes is a strict test.
Reference ReferenceDecode(const std::vector<std::uint8_t>& f, int W, int H) {
    const bool high = (f[0] & 0xFF) != 0;
    // Luma codes have 4 bits when the first byte is nonzero and 3 bits otherwise; chroma codes
    // have 3 bits in both modes.
    const int b = high ? 4 : 3;
    Reference r;
    r.y.assign(std::size_t(W) * H, 0);
    r.u.assign(std::size_t(W / 4) * (H / 2), 0);
    r.v.assign(r.u.size(), 0);
    // Eight codes share a group of `bits` bytes, read as one little-endian number with code 0 in
    // the lowest bits. With 3 bits, the bytes 88 C6 FA give 0xFAC688, whose codes are 0, 1, 2 up
    // to 7; code 5 is (0xFAC688 >> 15) & 7 = 5.
    auto code = [&](std::size_t groupAt, int k, int bits) {
        std::uint32_t w = 0;
        for (int j = 0; j < bits; ++j) w |= std::uint32_t(f[groupAt + j]) << (8 * j);
        return int((w >> (k * bits)) & ((1u << bits) - 1));
    };
    // The first line starts from 128 and then repeats its left neighbour. Elsewhere the usual case
    // weighs the left sample twice: above right 100, left 120 and above 104 give 444 >> 2 = 111.
    // The last column has no sample above right, so it averages two. The x == 0 test must come
    // before the x == L - 1 test, because in a line of one sample line[L - 2] would lie before its
    // start.
    auto predict = [](std::uint8_t* line, const std::uint8_t* above, int x, int L) {
        if (above == nullptr) return x == 0 ? 128 : int(line[x - 1]);
        if (x == 0) return int(above[0]);
        if (x == L - 1) return (above[L - 1] + line[L - 2]) >> 1;
        return (above[x + 1] + 2 * line[x - 1] + above[x]) >> 2;
    };
    // The caller supplies the address of each group of eight codes, since even and odd lines are
    // laid out differently. The line above is always the previous luma line, so lines must be
    // decoded in order from the top.
    auto luma = [&](int line, auto groupAddress) {
        std::uint8_t* out = &r.y[std::size_t(line) * W];
        const std::uint8_t* above = line == 0 ? nullptr : out - W;
        for (int x = 0; x < W; ++x) {
            const int P = predict(out, above, x, W);
            const int c = code(groupAddress(x / 8), x % 8, b);
            // The predictor picks a window in the level table and the code picks an entry within
            // that window, so the same code can mean different steps at different brightness.
            const int index = c + (high ? LumaWindowBase30[P] : LumaWindowBase14[P]);
            const int s = P + (high ? LumaLevels30[index] : LumaLevels14[index]);
            // The clamp is part of the reconstruction, not only of the output: the clamped sample
            // feeds the next predictors. With P = 230 and a level of 10, the sample is 235 and not
            // 240.
            out[x] = std::uint8_t(s < 16 ? 16 : (s > 235 ? 235 : s));
        }
    };
    // Chroma codes sit inside the odd line's segment. Each block there holds four luma groups (32
    // pixels) followed by 3 bytes of U and 3 of V, which are the 8 samples of each that those
    // pixels need. With b = 4 a block has 22 bytes, so sample x = 10 lies in block 1, with its U
    // group at 22 + 16 = 38 and its V group at 41.
    auto chroma = [&](std::vector<std::uint8_t>& plane, int row, std::size_t seg, int offset) {
        const int C = W / 4;
        std::uint8_t* out = &plane[std::size_t(row) * C];
        const std::uint8_t* above = row == 0 ? nullptr : out - C;
        for (int x = 0; x < C; ++x) {
            const int P = predict(out, above, x, C);
            const int c = code(seg + std::size_t(x / 8) * (4 * b + 6) + 4 * b + offset, x % 8, 3);
            const int s = P + ChromaLevels8[c];
            out[x] = std::uint8_t(s < 16 ? 16 : (s > 240 ? 240 : s));
        }
    };
    // The codes begin after a 4-byte header, the same offset DecodePlanesOf applies to the frame.
    std::size_t pos = 4;
    const std::size_t even = EvenSegmentBytes(W, b), odd = OddSegmentBytes(W, b);
    for (int k = 0; k < H / 2; ++k) {
        const std::size_t e = pos, o = pos + even;
        luma(2 * k, [&](int g) { return e + std::size_t(g) * b; });
        // Odd-line luma groups must step over the chroma bytes between blocks. With b = 4, group 5
        // is the second group of block 1, at 22 + 4 = 26.
        luma(2 * k + 1, [&](int g) { return o + std::size_t(g / 4) * (4 * b + 6) + (g % 4) * b; });
        chroma(r.u, k, o, 0);
        chroma(r.v, k, o, 3);
        pos += even + odd;
    }
    // The segments must use up the frame exactly, so a wrong segment size shows here even if the
    // samples happen to look plausible.
    EXPECT_EQ(pos, f.size());
    return r;
}

// Same plane sizes as Reference, so the two can be compared vector by vector.
struct Planes {
    std::vector<std::uint8_t> y, u, v;
};

// Runs the plane decoder directly, without a driver or colour conversion, so a mismatch points to
// the decoding of codes rather than to later stages.
Planes DecodePlanesOf(const std::vector<std::uint8_t>& f, int W, int H, std::uint32_t variant) {
    Planes p;
    p.y.assign(std::size_t(W) * H, 0);
    p.u.assign(std::size_t(W / 4) * (H / 2), 0);
    p.v.assign(p.u.size(), 0);
    std::vector<std::uint8_t> lg(2 * LumaGatherHalf(W)), ug(2 * ChromaGatherHalf(W)), vg(ug.size());
    // The initialiser is positional and must follow the field order of PlaneJob. The job holds
    // bare pointers into the frame, the planes and the gather vectors, all of which have to
    // outlive the DecodePlanes call.
    PlaneJob job{f.data() + 4,
                 std::uint32_t(W),
                 std::uint32_t(H),
                 f[0] & 0xFFu,
                 variant,
                 p.y.data(),
                 p.u.data(),
                 p.v.data(),
                 lg.data(),
                 ug.data(),
                 vg.data(),
                 nullptr,
                 0,
                 &Trq4DecodeTableOfLevel(CpuSimdLevel())};
    EXPECT_EQ(DecodePlanes(job, nullptr), 0);
    return p;
}

TEST(Trq4DecodeRoundTrip, PlanesMatchAnIndependentReadingAndFollowThePicture) {
    Driver driver;
    Codec c(driver, kHandlerTrq4);
    ASSERT_TRUE(c.ok());
    // All widths are multiples of 4, as chroma needs. Widths such as 12, 36, 100, 180 and 356 end
    // in a half-filled group of eight codes, and 80 and 176 end in half a block of 32 pixels, so
    // the line ends are covered along with the whole blocks of 352 and 640.
    const int widths[] = {4, 12, 36, 80, 100, 176, 180, 352, 356, 640};
    for (int bits : {8, 16, 24, 32}) {
        for (DWORD quality : {10000u, 3000u}) {
            for (int W : widths) {
                const int H = W == 4 ? 2 : (W < 100 ? 10 : 40);
                const Encoded e = Encode(c, W, H, bits, quality);
                // Of the two qualities tried, 10000 yields 4-bit luma codes and 3000 yields 3-bit
                // ones.
                ASSERT_EQ(e.frame.size(), Trq4FrameSize(W, H, quality >= 5000 ? 4 : 3));
                const Reference ref = ReferenceDecode(e.frame, W, H);
                // Both variants are held to the same reference, so they must also agree with each
                // other bit for bit.
                for (std::uint32_t variant = 0; variant < 2; ++variant) {
                    const Planes p = DecodePlanesOf(e.frame, W, H, variant);
                    ASSERT_EQ(p.y, ref.y) << W << "x" << H << " bits " << bits << " q " << quality;
                    ASSERT_EQ(p.u, ref.u) << W << "x" << H << " bits " << bits << " q " << quality;
                    ASSERT_EQ(p.v, ref.v) << W << "x" << H << " bits " << bits << " q " << quality;
                }
                // The 24-bit bitmap carries the picture's values unchanged. The 8-bit one has
                // unrelated colours, the 16-bit one has lost low bits, and the 32-bit one would
                // only repeat this measurement.
                if (bits != 24) continue;
                // The decoded luma follows the picture's: a decoder out of step with the
                // encoder's reconstruction drifts far from it.
                const auto pic = Picture(W, H);
                long long err = 0;
                for (int i = 0; i < W * H; ++i) {
                    const std::uint8_t* px = &pic[std::size_t(i) * 3];
                    err += std::abs(RgbToYCbCr(px[2], px[1], px[0]).y - int(ref.y[i]));
                }
                // The limit is a mean error per luma sample, and is looser for 3-bit codes, which
                // have fewer levels to choose from.
                EXPECT_LT(double(err) / (W * H), quality >= 5000 ? 6.0 : 10.0) << W << "x" << H;
            }
        }
    }
}

// A negative dstHeight asks for a top-down bitmap. The MMX override is global to the services, so
// it is cleared before returning; the decode uses EXPECT so that a failure cannot skip that step.
std::vector<std::uint8_t> DecodeRgb(const Codec& c, Encoded& e, LONG dstHeight, bool mmx) {
    seams::PretendNoMmx(!mmx);
    BITMAPINFOHEADER out = RgbHeader(e.format.header()->biWidth, dstHeight, 24);
    std::vector<std::uint8_t> bits(out.biSizeImage, 0xCD);
    EXPECT_EQ(c.Decompress(*e.format.header(), e.frame.data(), out, bits.data()), ICERR_OK);
    seams::PretendNoMmx(false);
    return bits;
}

TEST(Trq4DecodeDriver, BottomUpAndTopDownDestinationsHoldTheSamePicture) {
    Driver driver;
    for (bool mmx : {false, true}) {
        // Each pass needs its own instance: one that has begun without MMX keeps the portable
        // variants afterwards, so a codec shared by both passes would never reach the MMX path in
        // the second.
        Codec c(driver, kHandlerTrq4);
        for (int W : {352, 640, 100}) {
            const int H = 48;
            Encoded e = Encode(c, W, H, 24, 10000);
            const auto up = DecodeRgb(c, e, H, mmx);
            const auto down = DecodeRgb(c, e, -H, mmx);
            const std::size_t stride = DibStride(W, 24);
            const auto pic = Picture(W, H);
            long long err = 0;
            for (int y = 0; y < H; ++y) {
                // Picture row y is row H - 1 - y of the bottom-up bitmap and row y of the top-down
                // one. The top-down copy is then measured against the source, as both start with
                // the top row.
                ASSERT_EQ(0, std::memcmp(&up[std::size_t(H - 1 - y) * stride],
                                         &down[std::size_t(y) * stride], std::size_t(W) * 3))
                    << "row " << y << " W " << W;
                for (int x = 0; x < W * 3; ++x)
                    err += std::abs(int(down[std::size_t(y) * stride + x]) -
                                    int(pic[std::size_t(y) * W * 3 + x]));
            }
            EXPECT_LT(double(err) / (W * H * 3), 12.0) << "W " << W << " mmx " << mmx;
        }
    }
}

// Both rectangles start at 0, 0 and take the size of the compressed frame, whatever the size of
// dst. The result only points at e, dst and bits, so these must stay alive while it is used.
ICDECOMPRESSEX Ex(Encoded& e, BITMAPINFOHEADER& dst, void* bits) {
    ICDECOMPRESSEX ex{};
    ex.lpbiSrc = e.format.header();
    ex.lpSrc = e.frame.data();
    ex.lpbiDst = &dst;
    ex.lpDst = bits;
    ex.dxDst = e.format.header()->biWidth;
    ex.dyDst = e.format.header()->biHeight;
    ex.dxSrc = ex.dxDst;
    ex.dySrc = ex.dyDst;
    return ex;
}

TEST(Trq4DecodeDriver, FieldWeavingDrawsEverySecondFrame) {
    Driver driver;
    Codec c(driver, kHandlerTrq4);
    const int W = 64, H = 32;
    Encoded e = Encode(c, W, H, 24, 10000);
    // The bitmap is 64 lines high while Ex leaves dyDst at the frame's 32; this doubled height is
    // what the weaving works with.
    BITMAPINFOHEADER dst = RgbHeader(W, 2 * H, 24);
    std::vector<std::uint8_t> bits(dst.biSizeImage);
    ICDECOMPRESSEX ex = Ex(e, dst, bits.data());
    const long before = seams::LiveGlobalBlocks();
    ASSERT_EQ(c.Send(ICM_DECOMPRESSEX_BEGIN, &ex, reinterpret_cast<void*>(sizeof ex)), ICERR_OK);
    // The record, set A and the gathers (6), set B (3), the woven planes (3) and the lane
    // decoder's block where it runs: a destination of the woven size takes no resampled
    // frame.
    EXPECT_EQ(seams::LiveGlobalBlocks() - before, 13 + kLaneBlock);
    std::vector<bool> drawn;
    std::vector<std::uint8_t> pictures[4];
    for (int frame = 0; frame < 4; ++frame) {
        // Refilling before each call lets the probes tell a drawn frame from a skipped one, since
        // both answer ICERR_OK. The same compressed frame is sent each time, so any difference
        // comes from the sequence's state.
        std::fill(bits.begin(), bits.end(), 0xCD);
        ASSERT_EQ(c.DecompressEx(ex), ICERR_OK);
        drawn.push_back(bits[0] != 0xCD || bits[bits.size() / 2] != 0xCD);
        pictures[frame] = bits;
    }
    EXPECT_EQ(drawn, (std::vector<bool>{true, false, true, false}));
    // The first picture, made before the waiting field was ever filled, weaves the frame
    // with itself: the same picture as two identical frames give.
    EXPECT_EQ(pictures[0], pictures[2]);
    // The woven picture of two identical fields: its rows follow the picture's rows.
    std::fill(bits.begin(), bits.end(), 0xCD);
    // This is the fifth frame of the sequence, and so one of those that are drawn.
    ASSERT_EQ(c.DecompressEx(ex), ICERR_OK);
    const auto pic = Picture(W, H);
    const std::size_t stride = DibStride(W, 24);
    long long err = 0;
    // Two woven rows stand for one picture row: rows 10 and 11 from the top are both compared with
    // picture row 5. The bitmap is bottom-up, hence the index 2 * H - 1 - y.
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < W * 3; ++x)
            err += std::abs(int(bits[std::size_t(2 * H - 1 - y) * stride + x]) -
                            int(pic[std::size_t(y / 2) * W * 3 + x]));
    EXPECT_LT(double(err) / (W * 2 * H * 3), 16.0);
    EXPECT_EQ(c.DecompressEnd(), ICERR_OK);
    EXPECT_EQ(seams::LiveGlobalBlocks(), before);
}

// A nonzero answer from a status procedure asks the codec to stop, here at the first call.
LONG TV_WINAPI StopAtOnce(LPARAM, UINT, LONG) { return 1; }

TEST(Trq4DecodeDriver, StopAndCornerRejectionDrawNothingAndAnswerOk) {
    Driver driver;
    Codec c(driver, kHandlerTrq4);
    Encoded e = Encode(c, 352, 288, 24, 10000);
    BITMAPINFOHEADER out = RgbHeader(352, 288, 24);
    std::vector<std::uint8_t> bits(out.biSizeImage, 0xCD);
    ASSERT_EQ(c.SetStatusProc(StopAtOnce, 0), ICERR_OK);
    EXPECT_EQ(c.Decompress(*e.format.header(), e.frame.data(), out, bits.data()), ICERR_OK);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0xCD), std::ptrdiff_t(bits.size()));
    ASSERT_EQ(c.SetStatusProc(nullptr, 0), ICERR_OK);
    // A frame whose codes make every corner strongly coloured fails the corner check.
    std::vector<std::uint8_t> green(e.frame.size(), 0);
    // The mode byte stays that of 4-bit codes, matching the size of the quality 10000 frame, so
    // the frame passes the size and mode checks and is turned down only for its content.
    green[0] = 1;
    EXPECT_EQ(c.Decompress(*e.format.header(), green.data(), out, bits.data()), ICERR_OK);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0xCD), std::ptrdiff_t(bits.size()));

    // With the corner check off the same frame is drawn, through a sequence begun later
    // too; turned on again, it is refused again. Other values are refused.
    EXPECT_EQ(c.Send(ICM_TAVRIN_CORNER_CHECK, 2), ICERR_BADPARAM);
    ASSERT_EQ(c.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF), ICERR_OK);
    EXPECT_EQ(c.Decompress(*e.format.header(), green.data(), out, bits.data()), ICERR_OK);
    // A drawn picture may contain 0xCD by chance, so a small share is allowed: fewer than 19008 of
    // the 304128 bytes.
    EXPECT_LT(std::count(bits.begin(), bits.end(), 0xCD), std::ptrdiff_t(bits.size() / 16));
    std::vector<std::uint8_t> drawn = bits;
    std::fill(bits.begin(), bits.end(), 0xCD);
    ASSERT_EQ(c.DecompressBegin(e.format.header(), &out), ICERR_OK);
    EXPECT_EQ(c.Decompress(*e.format.header(), green.data(), out, bits.data()), ICERR_OK);
    EXPECT_EQ(bits, drawn);
    EXPECT_EQ(c.DecompressEnd(), ICERR_OK);
    ASSERT_EQ(c.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_ON), ICERR_OK);
    std::fill(bits.begin(), bits.end(), 0xCD);
    EXPECT_EQ(c.Decompress(*e.format.header(), green.data(), out, bits.data()), ICERR_OK);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0xCD), std::ptrdiff_t(bits.size()));
    // A new instance starts with the check on.
    Codec fresh(driver, kHandlerTrq4);
    EXPECT_EQ(fresh.Decompress(*e.format.header(), green.data(), out, bits.data()), ICERR_OK);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0xCD), std::ptrdiff_t(bits.size()));
}

TEST(Trq4DecodeDriver, MalformedFramesAreRefusedAndDrawNothing) {
    Driver driver;
    Codec c(driver, kHandlerTrq4);
    Encoded e = Encode(c, 176, 144, 24, 10000);
    BITMAPINFOHEADER out = RgbHeader(176, 144, 24);
    std::vector<std::uint8_t> bits(out.biSizeImage, 0xCD);
    // The buffer is filled once and never reset, so each refusal is checked against all earlier
    // ones too. The decode that succeeds has to come last.
    auto untouched = [&] {
        return std::count(bits.begin(), bits.end(), 0xCD) == std::ptrdiff_t(bits.size());
    };

    std::vector<std::uint8_t> badMode = e.frame;
    // ReferenceDecode takes any nonzero byte as 4-bit mode, but the driver is stricter and refuses
    // the value 2.
    badMode[0] = 2;
    EXPECT_EQ(c.Decompress(*e.format.header(), badMode.data(), out, bits.data()), ICERR_BADFORMAT);
    EXPECT_TRUE(untouched());

    BITMAPINFOHEADER shortHeader = *e.format.header();
    // The size in the header is what falls short by one byte; the buffer itself is still complete.
    shortHeader.biSizeImage = DWORD(e.frame.size() - 1);
    EXPECT_EQ(c.Decompress(shortHeader, e.frame.data(), out, bits.data()), ICERR_BADFORMAT);
    EXPECT_TRUE(untouched());
    // A 4-bit frame's size is too short once its ModeWord says 4-bit codes.
    Encoded low = Encode(c, 176, 144, 24, 3000);
    std::vector<std::uint8_t> relabelled = low.frame;
    relabelled[0] = 1;
    EXPECT_EQ(c.Decompress(*low.format.header(), relabelled.data(), out, bits.data()),
              ICERR_BADFORMAT);
    EXPECT_TRUE(untouched());

    // Inside a sequence, a frame with other headers than the begin's.
    ASSERT_EQ(c.DecompressBegin(e.format.header(), &out), ICERR_OK);
    Encoded other = Encode(c, 80, 144, 24, 10000);
    BITMAPINFOHEADER out80 = RgbHeader(80, 144, 24);
    // Frame and destination agree with each other, so the refusal can only come from the mismatch
    // with the open sequence. The sequence survives it: the next frame with the original headers
    // is drawn and the end still answers ICERR_OK.
    EXPECT_EQ(c.Decompress(*other.format.header(), other.frame.data(), out80, bits.data()),
              ICERR_BADFORMAT);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(c.Decompress(*e.format.header(), e.frame.data(), out, bits.data()), ICERR_OK);
    EXPECT_FALSE(untouched());
    EXPECT_EQ(c.DecompressEnd(), ICERR_OK);
}

TEST(Trq4DecodeDriver, FormatRulesOfTheDecoder) {
    BITMAPINFOHEADER s = RgbHeader(352, 288, 24);
    s.biCompression = kTagTrq4;
    BITMAPINFOHEADER d = RgbHeader(352, 288, 24);
    DecompressRequest r{0, &s, nullptr, 0, 0, -1, -1, &d, nullptr, 0, 0, -1, -1};
    EXPECT_EQ(Trq4CheckDecodeFormats(r), ICERR_OK);
    // Without a destination only the source format is judged.
    r.dst = nullptr;
    EXPECT_EQ(Trq4CheckDecodeFormats(r), ICERR_OK);
    // Each pair breaks a rule of the source: a width that is not a positive multiple of 4, or a
    // height that is odd, negative or zero.
    for (auto [w, h] : {std::pair{350, 288}, {352, 287}, {352, -288}, {352, 0}, {0, 288}, {2, 2}}) {
        s.biWidth = w;
        s.biHeight = h;
        EXPECT_EQ(Trq4CheckDecodeFormats(r), ICERR_BADFORMAT) << w << "x" << h;
    }
    // The source is made valid again so that the next answers come from the destination alone.
    // Faults there give ICERR_BADPARAM, where a bad source gives ICERR_BADFORMAT.
    s.biWidth = 352;
    s.biHeight = 288;
    r.dst = &d;
    d.biWidth = 0;
    EXPECT_EQ(Trq4CheckDecodeFormats(r), ICERR_BADPARAM);
    d.biWidth = 352;
    r.yDst = 10;
    EXPECT_EQ(Trq4CheckDecodeFormats(r), ICERR_BADPARAM);
}

TEST(Trq4DecodeDriver, BeginAllocatesTheSlotsAndReleasesThemOnEveryFailure) {
    Driver driver;
    Codec c(driver, kHandlerTrq4);
    Encoded e = Encode(c, 352, 288, 24, 10000);
    BITMAPINFOHEADER out = RgbHeader(352, 288, 24);
    const long base = seams::LiveGlobalBlocks();
    ASSERT_EQ(c.DecompressBegin(e.format.header(), &out), ICERR_OK);
    // The record and slots 0 to 5, and the lane decoder's block where it runs.
    const long blocks = 7 + kLaneBlock;
    EXPECT_EQ(seams::LiveGlobalBlocks() - base, blocks);
    // A second begin ends the first sequence.
    ASSERT_EQ(c.DecompressBegin(e.format.header(), &out), ICERR_OK);
    EXPECT_EQ(seams::LiveGlobalBlocks() - base, blocks);
    EXPECT_EQ(c.DecompressEnd(), ICERR_OK);
    EXPECT_EQ(seams::LiveGlobalBlocks(), base);
    // Failing each allocation in turn shows that the begin cannot do without any of them, and that
    // whatever was obtained before the failure is released. The failure is disarmed after each
    // attempt so that it cannot hit a later allocation, and the end answers ICERR_ERROR because no
    // sequence was left half open.
    for (int n = 1; n <= blocks; ++n) {  // the record, then each slot
        seams::FailNthAllocation(n);
        EXPECT_EQ(c.DecompressBegin(e.format.header(), &out), ICERR_MEMORY) << n;
        seams::FailNthAllocation(0);
        EXPECT_EQ(seams::LiveGlobalBlocks(), base) << n;
        EXPECT_EQ(c.DecompressEnd(), ICERR_ERROR);
    }
}

TEST(Trq4DecodeDriver, WithoutMmxOnceThePortableVariantsStay) {
    // The reduced-precision converter writes channels that are multiples of 4 (or 255);
    // the portable one does not.
    auto reduced = [](const std::vector<std::uint8_t>& bits) {
        return std::all_of(bits.begin(), bits.end(),
                           [](std::uint8_t v) { return v % 4 == 0 || v == 255; });
    };
    Driver driver;
    Codec c(driver, kHandlerTrq4);
    Encoded e = Encode(c, 64, 16, 24, 10000);
    BITMAPINFOHEADER out = RgbHeader(64, 16, 24);
    std::vector<std::uint8_t> bits(out.biSizeImage);
    ASSERT_EQ(c.Decompress(*e.format.header(), e.frame.data(), out, bits.data()), ICERR_OK);
    EXPECT_TRUE(reduced(bits));
    seams::PretendNoMmx(true);
    // An empty sequence is enough to fix the choice: no frame is decoded while MMX is hidden, yet
    // the decode after it returns still uses the portable converter.
    ASSERT_EQ(c.DecompressBegin(e.format.header(), &out), ICERR_OK);
    EXPECT_EQ(c.DecompressEnd(), ICERR_OK);
    seams::PretendNoMmx(false);
    ASSERT_EQ(c.Decompress(*e.format.header(), e.frame.data(), out, bits.data()), ICERR_OK);
    EXPECT_FALSE(reduced(bits));
}

TEST(Trq4DecodeDriver, QueriesRefuseWhatTheDecoderCannotServe) {
    Driver driver;
    Codec c(driver, kHandlerTrq4);
    // Taken before any query, so the final check covers the refused begins, the compression and
    // the refused decodes together.
    const long base = seams::LiveGlobalBlocks();
    BITMAPINFOHEADER s = RgbHeader(64, 16, 24);
    s.biCompression = kTagTrq4;
    for (auto [w, h] : {std::pair{62, 16}, {64, 15}, {64, -16}, {64, 0}, {2, 2}}) {
        s.biWidth = w;
        s.biHeight = h;
        BITMAPINFOHEADER d = RgbHeader(w, h, 24);
        EXPECT_EQ(c.DecompressQuery(&s, nullptr), ICERR_BADFORMAT) << w << "x" << h;
        EXPECT_EQ(c.DecompressBegin(&s, &d), ICERR_BADFORMAT) << w << "x" << h;
    }
    Encoded e = Encode(c, 64, 16, 24, 10000);
    BITMAPINFOHEADER d = RgbHeader(64, 16, 24);
    std::vector<std::uint8_t> bits(d.biSizeImage);
    ICDECOMPRESSEX ex = Ex(e, d, bits.data());
    // 8 + 64 = 72 exceeds the bitmap's width of 64. The query and the decode must give the same
    // answer.
    ex.xDst = 8;  // the picture would leave the bitmap
    EXPECT_EQ(c.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), ICERR_BADPARAM);
    EXPECT_EQ(c.DecompressEx(ex), ICERR_BADPARAM);
    // The offset is put back first, so that the empty rectangle is the only thing left to refuse.
    // Any error code will do here.
    ex.xDst = 0;
    ex.dxDst = 0;  // an empty destination rectangle
    BITMAPINFOHEADER empty = RgbHeader(0, 16, 24);
    ex.lpbiDst = &empty;
    EXPECT_NE(c.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr), ICERR_OK);
    EXPECT_EQ(seams::LiveGlobalBlocks(), base);
}

}  // namespace
}  // namespace tv
