// SPDX-License-Identifier: MIT
// Decompression into YCbCr destinations (ICM_TAVRIN_YCBCR): TRQ4's planes as the decoder
// reconstructs them, the raw codecs' own layouts as copies, the resampled layouts held to
// a small model of their stated filters, the corner check, the queries' answers with the
// switch on and off, odd sizes and both orientations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "host/host.h"
#include "pixel/converters.h"
#include "pixel/output_stage.h"
#include "platform/bitmap.h"
#include "platform/services.h"
#include "tavrin/messages.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;
using host::Format;
using host::RgbHeader;
using Bytes = std::vector<std::uint8_t>;

// One destination layout. bitCount goes into biBitCount and is the layout's average bits per
// pixel: T4PL at 32x16 has 512 luma and 2 * 64 chroma bytes, 640 in all, which is 10 bits for each
// of its 512 pixels.
struct Layout {
    FOURCC tag;
    WORD bitCount;
    const char* name;
};
constexpr Layout kT4pl{kTagT4pl, 10, "T4PL"};
constexpr Layout kI420{kTagI420, 12, "I420"};
constexpr Layout kYv12{kTagYv12, 12, "YV12"};
constexpr Layout kYuy2{kTagYuy2, 16, "YUY2"};
constexpr Layout kYvu9{kTagYvu9, 9, "YVU9"};
// The order matters: bit k of accepted in QueriesFollowTheSwitch stands for entry k here, and that
// test loops over exactly five entries. A layout that is moved or added needs the masks and the
// loop bound changed with it.
constexpr Layout kLayouts[] = {kT4pl, kI420, kYv12, kYuy2, kYvu9};

// Size of a destination frame. I420, YV12 and YUY2 round odd sizes up, so the last column or row
// still has chroma: 7x5 takes 35 + 2 * 4 * 3 = 59 bytes as I420 and 4 * 4 * 5 = 80 as YUY2. YVU9
// is a plain truncated 9/8 of the pixels, 39 bytes for 7x5. T4PL has one chroma sample for 4
// columns and 2 rows and rounds down.
std::size_t LayoutBytes(FOURCC tag, int w, int h) {
    const std::size_t W = std::size_t(w), H = std::size_t(h);
    if (tag == kTagT4pl) return W * H + 2 * (W / 4) * (H / 2);
    if (tag == kTagYuy2) return 4 * ((W + 1) / 2) * H;
    if (tag == kTagYvu9) return W * H * 9 / 8;
    return W * H + 2 * ((W + 1) / 2) * ((H + 1) / 2);
}

// Builds a header for a source or a destination. The sign of h is kept in biHeight, while the size
// is computed from its magnitude, since a negative height would wrap when LayoutBytes converts it
// to std::size_t.
BITMAPINFOHEADER Header(const Layout& l, LONG w, LONG h) {
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = l.bitCount;
    hd.biCompression = l.tag;
    hd.biSizeImage = DWORD(LayoutBytes(l.tag, w, h < 0 ? -h : h));
    return hd;
}

// The source formats of the raw codecs, as their stored frames are laid out.
struct RawSource {
    FOURCC handler;
    Layout layout;
};
constexpr RawSource kRawSources[] = {
    {kHandlerI420, kI420}, {kHandlerYuy2, kYuy2}, {kHandlerYvu9, kYvu9}};

// Size of a raw codec's stored frame, where odd sizes are not padded: 7x5 is 52 bytes as I420 and
// 70 as YUY2, against 59 and 80 in LayoutBytes. The two functions agree for YVU9 at any size, and
// for I420 and YUY2 when width and height are even. The tag must be one of the three raw source
// layouts; one not named here is sized as YVU9.
std::size_t StoredBytes(FOURCC tag, int w, int h) {
    const std::size_t p = std::size_t(w) * std::size_t(h);
    return tag == kTagI420 ? p * 3 / 2 : (tag == kTagYuy2 ? p * 2 : p * 9 / 8);
}

// Bytes in 16 to 240 (16 plus a remainder of 0 to 224). The seed fixes the sequence, so a failing
// case comes back with the same bytes on the next run.
Bytes RandomFrame(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(16 + rng() % 225);
    return b;
}

// ---- the model of the destinations: the source's chroma at a pixel, then the grids ----

struct Chroma {
    // Held as int so that sums such as k.u + b.u + 1 in RawModel are formed before anything is
    // narrowed to a byte.
    int u, v;
};

// The stored chroma of pixel (row i, column j) as the RGB decode reads it.
Chroma StoredChroma(FOURCC tag, const Bytes& f, int w, int h, int i, int j) {
    const std::size_t luma = std::size_t(w) * h;
    if (tag == kTagI420) {
        const int cw = w / 2, ch = h / 2;
        // With a width or height of 1 the halved planes have no samples, so neutral chroma stands
        // in and the clamps below never see a limit of -1.
        if (cw == 0 || ch == 0) return {128, 128};
        // Odd sizes have a last row or column beyond the stored chroma, which takes the nearest
        // stored sample. In 7x5 (cw 3, ch 2) pixel (4, 6) wants row 2, column 3 and is clamped to
        // row 1, column 2, so at is 5.
        const std::size_t at = std::size_t(std::min(i / 2, ch - 1)) * cw + std::min(j / 2, cw - 1);
        // The second plane starts luma / 4 bytes after the first, not cw * ch. For 7x5 that is 8
        // bytes although 6 samples are read, so V begins at 35 + 8 = 43.
        return {f[luma + at], f[luma + luma / 4 + at]};
    }
    if (tag == kTagYuy2) {
        const std::size_t row = std::size_t(i) * 2 * w, pair = std::size_t(j / 2) * 4;
        // Rows are 2 * w bytes long without padding, so an odd width ends in half a pair that has
        // its U but no V.
        const int u = f[row + pair + 1];
        int v = 128;
        // The V of a cut pair comes from the pair before it. At width 7, pixel 6 has pair 12 and
        // its V would be byte 15 of a 14-byte row, so byte 11 is read instead. At width 1 there is
        // no earlier pair and v stays 128.
        if (pair + 3 < std::size_t(2 * w)) {
            v = f[row + pair + 3];
        } else if (pair > 0) {
            v = f[row + pair - 1];
        }
        return {u, v};
    }
    // YVU9: full bands of 4 rows (w / 4 samples), a short band of 2 or 3 rows after them
    // (w / 8 samples), rows below the bands take the last band.
    const int bands = h / 4;
    std::size_t offset = 0;
    int samples = 0, shift = 2;
    // Traced for 13x6: bands is 1, rows 0 to 3 use 3 samples at offset 0, and rows 4 and 5 form a
    // short band at offset 3 with 13 / 8 = 1 sample for 8 columns each. For 6x9 one row is left
    // over, too few for a short band, so row 8 reuses band 1.
    if (i / 4 < bands) {
        offset = std::size_t(i / 4) * (w / 4), samples = w / 4;
    } else if (h - 4 * bands >= 2) {
        offset = std::size_t(bands) * (w / 4), samples = w / 8, shift = 3;
    } else if (bands > 0) {
        offset = std::size_t(bands - 1) * (w / 4), samples = w / 4;
    }
    // Reached when the picture is too narrow for a sample (under 4 columns in a full band, under 8
    // in a short one) or is a single row high. The clamp below relies on samples being at least 1.
    if (samples == 0) return {128, 128};
    const std::size_t at = offset + std::size_t(std::min(j >> shift, samples - 1));
    // V is stored ahead of U here, the reverse of I420, and U starts luma / 16 bytes later. For
    // 13x6, luma is 78, so V starts at 78 and U at 82.
    return {f[luma + luma / 16 + at], f[luma + at]};
}

// The destination of a raw source as the filters state it.
Bytes RawModel(FOURCC src, const Bytes& f, int w, int h, FOURCC dst) {
    // This branch returns the stored bytes unchanged, so it holds only for a YVU9 source. The
    // caller skips the other sources for this destination.
    if (dst == kTagYvu9) return Bytes(f.begin(), f.begin() + std::ptrdiff_t(StoredBytes(src, w, h)));
    auto luma = [&](int i, int j) {
        return src == kTagYuy2 ? f[(std::size_t(i) * w + j) * 2] : f[std::size_t(i) * w + j];
    };
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    Bytes out(LayoutBytes(dst, w, h));
    if (dst == kTagYuy2) {
        for (int i = 0; i < h; ++i) {
            for (int c = 0; c < cw; ++c) {
                const Chroma k = StoredChroma(src, f, w, h, i, 2 * c);
                std::uint8_t* p = &out[std::size_t(i) * 4 * cw + 4 * c];
                p[0] = luma(i, 2 * c);
                p[1] = std::uint8_t(k.u);
                // An odd width repeats the last luma to fill its pair: at width 7, c = 3 asks for
                // column 7 and gets column 6 again.
                p[2] = luma(i, std::min(2 * c + 1, w - 1));
                p[3] = std::uint8_t(k.v);
            }
        }
        return out;
    }
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) out[std::size_t(i) * w + j] = luma(i, j);
    std::uint8_t* u = &out[std::size_t(w) * h];
    std::uint8_t* v = u + std::size_t(cw) * ch;
    // YV12 differs from I420 only in having V first, so exchanging the two write pointers is
    // enough and the loop below stays the same.
    if (dst == kTagYv12) std::swap(u, v);
    for (int r = 0; r < ch; ++r) {
        for (int c = 0; c < cw; ++c) {
            // For I420 and YVU9 sources the sample is taken at the top left pixel of each 2x2
            // block, with no averaging.
            Chroma k = StoredChroma(src, f, w, h, 2 * r, 2 * c);
            if (src == kTagYuy2) {  // 4:2:2 to 4:2:0: rounded mean of the two rows
                // For an odd height the last row is paired with itself, so its mean is its own
                // value: with h = 5 and r = 2, both reads are of row 4. Halves round up, so 100
                // and 101 give 101.
                const Chroma b = StoredChroma(src, f, w, h, std::min(2 * r + 1, h - 1), 2 * c);
                k = {(k.u + b.u + 1) >> 1, (k.v + b.v + 1) >> 1};
            }
            u[std::size_t(r) * cw + c] = std::uint8_t(k.u);
            v[std::size_t(r) * cw + c] = std::uint8_t(k.v);
        }
    }
    return out;
}

// The output stage's chroma widening of one row of n samples to 2n.
Bytes WidenModel(const std::uint8_t* s, int n) {
    Bytes d(2 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const int prev = s[std::max(i - 1, 0)], cur = s[i], next = s[std::min(i + 1, n - 1)];
        d[2 * i] = std::uint8_t((prev + 3 * cur) >> 2);
        d[2 * i + 1] = std::uint8_t((3 * cur + next) >> 2);
    }
    return d;
}

// The I420, YV12 or YUY2 destination of TRQ4 planes given as a T4PL frame.
Bytes Trq4Model(const Bytes& t4pl, int W, int H, FOURCC dst) {
    const int n = W / 4;
    const std::uint8_t* y = t4pl.data();
    const std::uint8_t* u = y + std::size_t(W) * H;
    const std::uint8_t* v = u + std::size_t(n) * (H / 2);
    Bytes out;
    if (dst == kTagYuy2) {
        for (int i = 0; i < H; ++i) {
            const Bytes wu = WidenModel(u + std::size_t(i / 2) * n, n);
            const Bytes wv = WidenModel(v + std::size_t(i / 2) * n, n);
            for (int c = 0; c < W / 2; ++c) {
                out.insert(out.end(), {y[std::size_t(i) * W + 2 * c], wu[c],
                                       y[std::size_t(i) * W + 2 * c + 1], wv[c]});
            }
        }
        return out;
    }
    out.assign(y, y + std::size_t(W) * H);
    Bytes cu, cv;
    for (int r = 0; r < H / 2; ++r) {
        const Bytes a = WidenModel(u + std::size_t(r) * n, n);
        const Bytes b = WidenModel(v + std::size_t(r) * n, n);
        cu.insert(cu.end(), a.begin(), a.end());
        cv.insert(cv.end(), b.begin(), b.end());
    }
    // The planes are collected in I420 order, and YV12 needs V ahead of U.
    if (dst == kTagYv12) std::swap(cu, cv);
    out.insert(out.end(), cu.begin(), cu.end());
    out.insert(out.end(), cv.begin(), cv.end());
    return out;
}

// ---- helpers through the driver ----

// A picture of gradients and shapes as a bottom-up 24-bit bitmap.
Bytes Picture24(int w, int h, int seed) {
    const std::size_t stride = DibStride(w, 24);
    Bytes out(stride * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int r = 30 + 190 * x / w, g = 40 + 170 * y / h, b = 200 - 150 * (x + y) / (w + h);
            const int dx = x - w / 3 - seed, dy = y - h / 3;
            if (dx * dx + dy * dy < (w * w) / 40) r = 230, g = 50, b = 40;
            // Row y goes to line h - 1 - y because a bottom-up bitmap stores its lowest row first.
            // Pixels are in B, G, R order.
            std::uint8_t* px = &out[std::size_t(h - 1 - y) * stride + 3 * std::size_t(x)];
            px[0] = std::uint8_t(b), px[1] = std::uint8_t(g), px[2] = std::uint8_t(r);
        }
    }
    return out;
}

struct Trq4Frame {
    Format format;
    Bytes frame;
};

// Returns the compressed frame together with the format that Compress produced; the tests pass
// that format's header as the source when decompressing. A failed compress is recorded as a test
// failure, but the function still returns.
Trq4Frame EncodeTrq4(const Driver& d, int w, int h, DWORD quality, int seed = 0) {
    Codec c(d, kHandlerTrq4);
    Trq4Frame f;
    const Bytes bmp = Picture24(w, h, seed);
    EXPECT_EQ(c.Compress(RgbHeader(w, h, 24), bmp.data(), f.format, f.frame, quality), ICERR_OK);
    return f;
}

// Opens a codec with YCbCr destinations switched on. The corner check is turned off unless the
// caller asks for it, because a refused picture leaves the destination untouched while still
// answering ICERR_OK, and a comparison with a model would then fail for the wrong reason. The
// check's message is not sent to the I420 and YVU9 codecs.
Codec Open(const Driver& d, FOURCC handler, bool corners = false) {
    Codec c(d, handler);
    EXPECT_EQ(c.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON), ICERR_OK);
    if (!corners && handler != kHandlerI420 && handler != kHandlerYvu9) {
        EXPECT_EQ(c.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF), ICERR_OK);
    }
    return c;
}

// Decompresses into a destination of the layout (guard bytes after it, checked).
Bytes DecodeTo(const Codec& c, BITMAPINFOHEADER src, const Bytes& frame, const Layout& l, LONG h,
               LRESULT* result = nullptr, std::uint8_t fill = 0xA5) {
    BITMAPINFOHEADER dst = Header(l, src.biWidth, h);
    const std::size_t n = LayoutBytes(l.tag, src.biWidth, h < 0 ? -h : h);
    // The fill has two jobs: the 64 bytes past the layout's end show an overrun, and callers can
    // tell an undrawn destination by its bytes still being the fill. Only the layout's own bytes
    // are returned, and the result code is not checked here, so a caller that cares must pass
    // result.
    Bytes out(n + 64, fill);
    const LRESULT r = c.Decompress(src, frame.data(), dst, out.data());
    if (result != nullptr) *result = r;
    EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(n), out.end(),
                            [&](std::uint8_t b) { return b == fill; }))
        << "written past the destination";
    out.resize(n);
    return out;
}

class YcbcrDecompress : public ::testing::Test {
protected:
    // The pretended processor state lives outside the fixture, so it is put back after each test,
    // including one that an ASSERT cut short.
    void TearDown() override { seams::PretendNoMmx(false); }
    Driver driver;
};

// TRQ4's planes are the decoder's reconstruction: drawn by the output stage they give the
// RGB decode's bytes, for both variants and both modes.
TEST_F(YcbcrDecompress, Trq4PlanesAreWhatTheRgbRoadDraws) {
    const int W = 96, H = 38;
    for (const DWORD quality : {10000u, 2000u}) {
        const Trq4Frame f = EncodeTrq4(driver, W, H, quality);
        for (const bool mmx : {false, true}) {
            SCOPED_TRACE(testing::Message() << "quality " << quality << " mmx " << mmx);
            // Set before the codec is opened, so that the codec's whole life falls under the
            // chosen variant.
            seams::PretendNoMmx(!mmx);
            Codec c = Open(driver, kHandlerTrq4);
            BITMAPINFOHEADER src = *f.format.header();
            Bytes planes = DecodeTo(c, src, f.frame, kT4pl, H);
            BITMAPINFOHEADER rgb = RgbHeader(W, H, 24);
            Bytes viaDriver(DibStride(W, 24) * H, 0);
            ASSERT_EQ(c.Decompress(src, f.frame.data(), rgb, viaDriver.data()), ICERR_OK);

            OutputOptions options;
            SetOutputOptionsDefaults(options);
            options.words[kUseMmxWord] = mmx;
            // Must match Open, which turned the check off in the driver. With different settings
            // one road could draw a picture that the other refuses.
            options.words[kCornerCheckOffWord] = 1;
            Bytes work(std::size_t(W) * H * 3 / 2);
            // The stage is given its own copy of the luma, while U and V are pointers into planes.
            Bytes y(planes.begin(), planes.begin() + W * H);
            const std::uint8_t* u = planes.data() + W * H;
            Bytes viaStage(viaDriver.size(), 0);
            ASSERT_EQ(RunOutputStage(
                          y.data(), u, u + (W / 4) * (H / 2), options,
                          OutputBuffers{work.data(), nullptr, PixelTableOfLevel(CpuSimdLevel())},
                          src, rgb, viaStage.data(), 0, 0),
                      kOutputWritten);
            EXPECT_EQ(viaStage, viaDriver);
        }
    }
}

TEST_F(YcbcrDecompress, Trq4StandardLayoutsWidenTheChromaOfThePlanes) {
    // The widths are multiples of 4, as the planes require. Width 4 is the edge case of a single
    // chroma sample per row, where both neighbours in WidenModel are the sample itself.
    for (const int W : {4, 8, 36, 100, 1032}) {
        const int H = W == 1032 ? 4 : 14;
        const Trq4Frame f = EncodeTrq4(driver, W, H, 10000, W % 7);
        for (const bool mmx : {false, true}) {
            seams::PretendNoMmx(!mmx);
            Codec c = Open(driver, kHandlerTrq4);
            const BITMAPINFOHEADER src = *f.format.header();
            const Bytes planes = DecodeTo(c, src, f.frame, kT4pl, H);
            for (const Layout& l : {kI420, kYv12, kYuy2}) {
                SCOPED_TRACE(testing::Message() << l.name << " " << W << "x" << H << " mmx " << mmx);
                // The model is fed with the planes the same codec just produced, so this test
                // checks the widening and the layout; whether the planes themselves are right is
                // the matter of the test before it.
                EXPECT_EQ(DecodeTo(c, src, f.frame, l, H), Trq4Model(planes, W, H, l.tag));
                // Always top-down, whatever the sign of the height.
                EXPECT_EQ(DecodeTo(c, src, f.frame, l, -H), Trq4Model(planes, W, H, l.tag));
            }
        }
    }
}

TEST_F(YcbcrDecompress, RawSourcesCopyTheirOwnLayoutAndResampleOthers) {
    // The small and odd sizes reach the special cases of StoredChroma: 1x1, 2x1 and 1x2 have no
    // stored I420 chroma, 7x5 cuts a YUY2 pair, 13x6 and 12x10 have a short YVU9 band, and 5x3 and
    // 3x7 have no YVU9 chroma samples to read.
    const int sizes[][2] = {{8, 4}, {16, 12}, {7, 5}, {5, 3}, {1, 1}, {2, 1}, {1, 2},
                            {3, 7}, {13, 6}, {12, 10}, {6, 9}, {1030, 3}};
    for (const RawSource& s : kRawSources) {
        Codec c = Open(driver, s.handler);
        for (const auto& sz : sizes) {
            const int w = sz[0], h = sz[1];
            const Bytes frame = RandomFrame(StoredBytes(s.layout.tag, w, h), unsigned(w * 31 + h));
            for (const Layout& l : {kI420, kYv12, kYuy2, kYvu9}) {
                if (l.tag == kTagYvu9 && s.layout.tag != kTagYvu9) continue;
                SCOPED_TRACE(testing::Message() << s.layout.name << " to " << l.name << " " << w
                                                << "x" << h);
                for (const LONG srcH : {LONG(h), LONG(-h)}) {
                    BITMAPINFOHEADER src = Header(s.layout, w, srcH);
                    // Header filled in the padded destination size, which is more than a stored
                    // frame of odd size holds: for a 7x5 I420 source it says 59 where the frame
                    // has 52 bytes.
                    src.biSizeImage = DWORD(frame.size());
                    // One model serves all four sign combinations, so neither the source's nor the
                    // destination's sign may flip the picture.
                    const Bytes model = RawModel(s.layout.tag, frame, w, h, l.tag);
                    EXPECT_EQ(DecodeTo(c, src, frame, l, h), model);
                    EXPECT_EQ(DecodeTo(c, src, frame, l, -h), model);
                }
            }
        }
    }
}

// Compares with the input itself and not with RawModel, so a mistake in the model cannot hide one
// in the copy. It needs even sizes, where stored and destination sizes are equal.
TEST_F(YcbcrDecompress, OwnLayoutOfEvenSizeIsTheStoredFrame) {
    for (const RawSource& s : kRawSources) {
        Codec c = Open(driver, s.handler);
        const Bytes frame = RandomFrame(StoredBytes(s.layout.tag, 64, 48), 7);
        const Bytes out = DecodeTo(c, Header(s.layout, 64, 48), frame, s.layout, 48);
        EXPECT_EQ(out, frame) << s.layout.name;
    }
}

// The switch off: every query answers as without it; on: exactly the stated pairs, and the
// decompressed format offered is still RGB.
TEST_F(YcbcrDecompress, QueriesFollowTheSwitch) {
    const Trq4Frame f = EncodeTrq4(driver, 32, 16, 10000);
    struct Source {
        FOURCC handler;
        BITMAPINFOHEADER header;
        // Read from the lowest bit: 0b01111 is T4PL, I420, YV12 and YUY2, 0b01110 drops T4PL, and
        // 0b11110 drops T4PL but adds YVU9.
        unsigned accepted;  // bit per kLayouts entry
    };
    const Source sources[] = {
        {kHandlerTrq4, *f.format.header(), 0b01111},
        {kHandlerI420, Header(kI420, 32, 16), 0b01110},
        {kHandlerYuy2, Header(kYuy2, 32, 16), 0b01110},
        {kHandlerYvu9, Header(kYvu9, 32, 16), 0b11110},
    };
    for (const Source& s : sources) {
        Codec c(driver, s.handler);
        BITMAPINFOHEADER src = s.header;
        Format before, after;
        // Taken before the switch message is first sent, to be compared byte for byte with the
        // format offered once the switch is on.
        ASSERT_EQ(c.DecompressGetFormat(src, before), ICERR_OK);
        for (int on = 0; on < 2; ++on) {
            // The loop value is itself the message's parameter, 0 for off and 1 for on. The two
            // sends at the end of the test show that other values are refused.
            ASSERT_EQ(c.Send(ICM_TAVRIN_YCBCR, on), ICERR_OK);
            for (int k = 0; k < 5; ++k) {
                BITMAPINFOHEADER dst = Header(kLayouts[k], 32, 16);
                const bool ok = on && ((s.accepted >> k) & 1);
                EXPECT_EQ(c.DecompressQuery(&src, &dst), ok ? ICERR_OK : ICERR_BADFORMAT)
                    << host::FourCCString(s.handler) << " to " << kLayouts[k].name << " on " << on;
                // Begin has to give the same verdict as the query. End follows in both cases, so a
                // begun sequence is closed before the next layout is tried.
                EXPECT_EQ(c.DecompressBegin(&src, &dst), ok ? ICERR_OK : ICERR_BADFORMAT);
                c.DecompressEnd();
            }
        }
        ASSERT_EQ(c.DecompressGetFormat(src, after), ICERR_OK);
        EXPECT_EQ(before.bytes, after.bytes);
        EXPECT_EQ(after.header()->biCompression, DWORD(BI_RGB));
    }
    Codec c(driver, kHandlerI420);
    EXPECT_EQ(c.Send(ICM_TAVRIN_YCBCR, 2), ICERR_BADPARAM);
    EXPECT_EQ(c.Send(ICM_TAVRIN_YCBCR, -1), ICERR_BADPARAM);
}

TEST_F(YcbcrDecompress, DestinationsOfAnotherShapeAreRefused) {
    const Trq4Frame f = EncodeTrq4(driver, 32, 16, 10000);
    struct Case {
        FOURCC handler;
        BITMAPINFOHEADER src;
    };
    const Case cases[] = {{kHandlerTrq4, *f.format.header()},
                          {kHandlerI420, Header(kI420, 32, 16)},
                          {kHandlerYuy2, Header(kYuy2, 32, 16)},
                          {kHandlerYvu9, Header(kYvu9, 32, 16)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(host::FourCCString(k.handler));
        Codec c = Open(driver, k.handler);
        BITMAPINFOHEADER src = k.src;
        // Every call starts from a fresh, acceptable header and applies a single change, so a
        // refusal can be put down to that one field. The first, empty change proves that the
        // starting header is accepted.
        auto query = [&](auto change) {
            BITMAPINFOHEADER dst = Header(kI420, 32, 16);
            change(dst);
            return c.DecompressQuery(&src, &dst);
        };
        EXPECT_EQ(query([](BITMAPINFOHEADER&) {}), ICERR_OK);
        EXPECT_EQ(query([](BITMAPINFOHEADER& d) { d.biBitCount = 16; }), ICERR_BADFORMAT);
        EXPECT_EQ(query([](BITMAPINFOHEADER& d) { d.biSize = 44; }), ICERR_BADFORMAT);
        EXPECT_EQ(query([](BITMAPINFOHEADER& d) { d.biWidth = 64; }), ICERR_BADFORMAT);
        EXPECT_EQ(query([](BITMAPINFOHEADER& d) { d.biHeight = 32; }), ICERR_BADFORMAT);
        EXPECT_EQ(query([](BITMAPINFOHEADER& d) { d.biSizeImage -= 1; }), ICERR_BADFORMAT);
        // Zero counts as a size not given and passes, whereas 767 in place of the layout's 768
        // bytes is refused.
        EXPECT_EQ(query([](BITMAPINFOHEADER& d) { d.biSizeImage = 0; }), ICERR_OK);
        EXPECT_EQ(query([](BITMAPINFOHEADER& d) { d.biCompression = MakeFourCC('N', 'V', '1', '2'); }),
                  ICERR_BADFORMAT);
    }
}

TEST_F(YcbcrDecompress, ExtendedMessagesTakeOnlyTheWholePicture) {
    const Trq4Frame f = EncodeTrq4(driver, 32, 16, 10000);
    const Bytes raw = RandomFrame(StoredBytes(kTagYuy2, 32, 16), 3);
    struct Case {
        FOURCC handler;
        BITMAPINFOHEADER src;
        const Bytes* frame;
    };
    const Case cases[] = {{kHandlerTrq4, *f.format.header(), &f.frame},
                          {kHandlerYuy2, Header(kYuy2, 32, 16), &raw}};
    for (const Case& k : cases) {
        SCOPED_TRACE(host::FourCCString(k.handler));
        Codec c = Open(driver, k.handler);
        BITMAPINFOHEADER src = k.src;
        // The reference comes from the ordinary message, so the extended one must yield the same
        // bytes for a whole picture.
        const Bytes plain = DecodeTo(c, src, *k.frame, kYuy2, 16);
        struct Rect {
            int xs, ys, dxs, dys, xd, yd, dxd, dyd;
            LRESULT expected;
        };
        // Extents of -1 are accepted as the whole picture, and a negative destination height
        // changes nothing in the output. A partial source or a shifted destination answers
        // ICERR_BADPARAM, while a destination extent other than the picture's size answers
        // ICERR_BADFORMAT.
        const Rect rects[] = {
            {0, 0, -1, -1, 0, 0, -1, -1, ICERR_OK},   {0, 0, 32, 16, 0, 0, 32, 16, ICERR_OK},
            {0, 0, 32, 16, 0, 0, 32, -16, ICERR_OK},  {4, 0, 28, 16, 0, 0, 32, 16, ICERR_BADPARAM},
            {0, 0, 32, 16, 4, 0, 32, 16, ICERR_BADPARAM}, {0, 0, 32, 16, 0, 2, 32, 16, ICERR_BADPARAM},
            {0, 0, 32, 16, 0, 0, 16, 16, ICERR_BADFORMAT}, {0, 0, 32, 16, 0, 0, 32, 8, ICERR_BADFORMAT},
        };
        for (const Rect& r : rects) {
            BITMAPINFOHEADER dst = Header(kYuy2, 32, 16);
            Bytes out(LayoutBytes(kTagYuy2, 32, 16), 0x5A);
            ICDECOMPRESSEX ex{};
            ex.lpbiSrc = &src;
            ex.lpSrc = const_cast<std::uint8_t*>(k.frame->data());
            ex.lpbiDst = &dst;
            ex.lpDst = out.data();
            ex.xSrc = r.xs, ex.ySrc = r.ys, ex.dxSrc = r.dxs, ex.dySrc = r.dys;
            ex.xDst = r.xd, ex.yDst = r.yd, ex.dxDst = r.dxd, ex.dyDst = r.dyd;
            // The query takes the structure's size as its second parameter, passed through a
            // pointer-typed argument. It must agree with what DecompressEx answers for the same
            // rectangles.
            EXPECT_EQ(c.Send(ICM_DECOMPRESSEX_QUERY, &ex, reinterpret_cast<void*>(sizeof ex)),
                      r.expected);
            EXPECT_EQ(c.DecompressEx(ex), r.expected);
            if (r.expected == ICERR_OK) {
                EXPECT_EQ(out, plain);
            } else {
                // A refusal must come before any output is written, so the fill has to be intact.
                EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x5A; }));
            }
        }
    }
}

// A sequence keeps the formats of its begin: the switch turned off inside it changes
// nothing, and the next begin refuses the YCbCr destination. A begin fills a missing
// biSizeImage with the destination's size.
TEST_F(YcbcrDecompress, SequencesKeepTheFormatsOfTheirBegin) {
    Codec c = Open(driver, kHandlerI420);
    const int w = 7, h = 5;
    const Bytes frame = RandomFrame(StoredBytes(kTagI420, w, h), 11);
    BITMAPINFOHEADER src = Header(kI420, w, h);
    BITMAPINFOHEADER dst = Header(kYuy2, w, h);
    dst.biSizeImage = 0;
    ASSERT_EQ(c.DecompressBegin(&src, &dst), ICERR_OK);
    // Begin writes into the caller's header: 0 becomes 80 for 7x5. The buffer below is sized from
    // this value, so the begin has to come first.
    EXPECT_EQ(dst.biSizeImage, LayoutBytes(kTagYuy2, w, h));
    ASSERT_EQ(c.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_OFF), ICERR_OK);
    Bytes out(dst.biSizeImage);
    EXPECT_EQ(c.Decompress(src, frame.data(), dst, out.data()), ICERR_OK);
    EXPECT_EQ(out, RawModel(kTagI420, frame, w, h, kTagYuy2));
    EXPECT_EQ(c.DecompressEnd(), ICERR_OK);
    EXPECT_EQ(c.DecompressBegin(&src, &dst), ICERR_BADFORMAT);
    // A frame whose destination says it holds less than the layout is refused.
    ASSERT_EQ(c.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON), ICERR_OK);
    ASSERT_EQ(c.DecompressBegin(&src, &dst), ICERR_OK);
    // The begin accepted 80 bytes, and the frame now claims 79. The size is therefore checked for
    // each frame and not just at the begin.
    dst.biSizeImage -= 1;
    EXPECT_EQ(c.Decompress(src, frame.data(), dst, out.data()), ICERR_BADFORMAT);
}

// The corner check decides as on the RGB road: a picture the RGB decode does not draw
// leaves a YCbCr destination as it was, and the message still answers ICERR_OK.
TEST_F(YcbcrDecompress, CornerCheckDecidesAsOnTheRgbRoad) {
    std::mt19937 rng(5);
    const int sizes[][2] = {{16, 8}, {8, 2}, {12, 6}, {7, 5}, {10, 3}, {4, 4}};
    // Both counters must end above zero. If all pictures were drawn, or all refused, the two roads
    // would agree without the check having been put to the test.
    int drawn = 0, refused = 0;
    for (const bool mmx : {false, true}) {
        seams::PretendNoMmx(!mmx);
        Codec c = Open(driver, kHandlerYuy2, true);
        for (const auto& sz : sizes) {
            const int w = sz[0], h = sz[1];
            for (int t = 0; t < 24; ++t) {
                // Strong colours with chroma near the check's bands.
                Bytes frame(StoredBytes(kTagYuy2, w, h));
                // One base colour per picture, with a spread of -4 to 4 around it. The chroma
                // stays within 56 to 243, so it fits a byte without wrapping.
                const int u = 60 + int(rng() % 150), v = 60 + int(rng() % 180);
                for (std::size_t k = 0; k < frame.size(); k += 2) {
                    frame[k] = std::uint8_t(16 + rng() % 220);
                    const int base = (k / 2) % 2 == 0 ? u : v;
                    frame[k + 1] = std::uint8_t(base + int(rng() % 9) - 4);
                }
                BITMAPINFOHEADER src = Header(kYuy2, w, h);
                BITMAPINFOHEADER rgb = RgbHeader(w, h, 24);
                Bytes bmp(DibStride(w, 24) * h, 0x33);
                ASSERT_EQ(c.Decompress(src, frame.data(), rgb, bmp.data()), ICERR_OK);
                // The result code cannot tell a drawn picture from a refused one, as both answer
                // ICERR_OK, so a byte that differs from the fill is the evidence.
                const bool rgbDrawn = std::any_of(bmp.begin(), bmp.end(), [](std::uint8_t b) { return b != 0x33; });
                LRESULT result = 0;
                const Bytes out = DecodeTo(c, src, frame, kI420, h, &result, 0x33);
                EXPECT_EQ(result, ICERR_OK);
                const bool ycbcrDrawn =
                    std::any_of(out.begin(), out.end(), [](std::uint8_t b) { return b != 0x33; });
                EXPECT_EQ(ycbcrDrawn, rgbDrawn) << w << "x" << h << " mmx " << mmx;
                (rgbDrawn ? drawn : refused) += 1;
            }
        }
    }
    EXPECT_GT(drawn, 0);
    EXPECT_GT(refused, 0);

    // TRQ4: a picture red at its corners is refused on both roads, and drawn with the
    // check off.
    const int W = 32, H = 8;
    Bytes red(DibStride(W, 24) * H);
    // A row of 32 pixels is 96 bytes, already a multiple of 4, so there is no padding and the loop
    // can step by 3 across row ends. The third byte of a pixel is red.
    for (std::size_t k = 0; k < red.size(); k += 3) red[k] = 0, red[k + 1] = 0, red[k + 2] = 255;
    Codec enc(driver, kHandlerTrq4);
    Format format;
    Bytes frame;
    ASSERT_EQ(enc.Compress(RgbHeader(W, H, 24), red.data(), format, frame), ICERR_OK);
    Codec c = Open(driver, kHandlerTrq4, true);
    BITMAPINFOHEADER src = *format.header();
    BITMAPINFOHEADER rgb = RgbHeader(W, H, 24);
    Bytes bmp(DibStride(W, 24) * H, 0x33);
    ASSERT_EQ(c.Decompress(src, frame.data(), rgb, bmp.data()), ICERR_OK);
    // Confirms that the RGB road refuses this picture; without that, the untouched YCbCr
    // destinations below would prove nothing about the two roads agreeing.
    ASSERT_TRUE(std::all_of(bmp.begin(), bmp.end(), [](std::uint8_t b) { return b == 0x33; }));
    for (const Layout& l : {kT4pl, kI420, kYuy2}) {
        LRESULT result = 0;
        const Bytes out = DecodeTo(c, src, frame, l, H, &result, 0x33);
        EXPECT_EQ(result, ICERR_OK);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x33; }))
            << l.name;
    }
    // Sent to the codec that has just refused the frame, so the setting takes effect on an open
    // codec and the same frame is now drawn.
    ASSERT_EQ(c.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF), ICERR_OK);
    const Bytes out = DecodeTo(c, src, frame, kT4pl, H, nullptr, 0x33);
    EXPECT_FALSE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x33; }));
}

}  // namespace
}  // namespace tv
