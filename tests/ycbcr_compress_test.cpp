// SPDX-License-Identifier: MIT
// Compression from YCbCr sources (ICM_TAVRIN_YCBCR on): the raw codecs' copies and
// resampling against a per-pixel model, TRQ4's frames against the reference line coders
// run on the model's planes at every instruction-set level, and the headers refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/common/ycbcr_source.h"
#include "codecs/trq4/bit_writer.h"
#include "codecs/trq4/encoder.h"
#include "codecs/trq4/trq4_instance.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/reference_coder.h"
#include "host/host.h"
#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "tavrin/messages.h"

namespace tv {
namespace {

struct LayoutInfo {
    YcbcrLayout layout;
    FOURCC tag;
    WORD bitCount;
    const char* name;
};
constexpr LayoutInfo kLayouts[] = {
    {YcbcrLayout::kI420, kTagI420, 12, "I420"}, {YcbcrLayout::kYv12, kTagYv12, 12, "YV12"},
    {YcbcrLayout::kYuy2, kTagYuy2, 16, "YUY2"}, {YcbcrLayout::kYvu9, kTagYvu9, 9, "YVU9"},
    {YcbcrLayout::kT4pl, kTagT4pl, 10, "T4PL"},
};

// A source picture of random bytes (any value, also outside the studio ranges).
struct Source {
    LayoutInfo info;
    int w, h;
    std::vector<std::uint8_t> bytes;
    BITMAPINFOHEADER header;
};

Source MakeSource(const LayoutInfo& info, int w, int h, unsigned seed, LONG signedHeight = 0) {
    Source s{info, w, h, {}, {}};
    s.bytes.resize(YcbcrSourceBytes(info.layout, w, h));
    std::mt19937 rng(seed);
    for (auto& b : s.bytes) b = std::uint8_t(rng());
    s.header.biSize = 40;
    s.header.biWidth = w;
    s.header.biHeight = signedHeight != 0 ? signedHeight : h;
    s.header.biPlanes = 1;
    s.header.biBitCount = info.bitCount;
    s.header.biCompression = info.tag;
    s.header.biSizeImage = std::uint32_t(s.bytes.size());
    return s;
}

// ---- the model: each pixel's luma and chroma, by the layouts' own definitions ----------

int Luma(const Source& s, int x, int y) {
    const int cw = (s.w + 1) / 2, t4 = (s.w + 3) & ~3;
    switch (s.info.layout) {
        case YcbcrLayout::kYuy2:
            return s.bytes[std::size_t(y) * 4 * cw + 2 * std::size_t(x)];
        case YcbcrLayout::kT4pl:
            return s.bytes[std::size_t(y) * t4 + std::size_t(x)];
        default:
            return s.bytes[std::size_t(y) * s.w + std::size_t(x)];
    }
}

int Chroma(const Source& s, int x, int y, bool cr) {
    const std::size_t w = std::size_t(s.w), h = std::size_t(s.h);
    switch (s.info.layout) {
        case YcbcrLayout::kI420:
        case YcbcrLayout::kYv12: {
            const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
            const bool second = cr == (s.info.layout == YcbcrLayout::kI420);
            return s.bytes[w * h + (second ? cw * ch : 0) + std::size_t(y / 2) * cw + std::size_t(x / 2)];
        }
        case YcbcrLayout::kYuy2: {
            const std::size_t cw = (w + 1) / 2;
            return s.bytes[std::size_t(y) * 4 * cw + 4 * std::size_t(x / 2) + (cr ? 3 : 1)];
        }
        case YcbcrLayout::kT4pl: {
            const std::size_t cw = (w + 3) & ~std::size_t(3), ch = (h + 1) & ~std::size_t(1);
            const std::size_t plane = (cw / 4) * (ch / 2);
            return s.bytes[cw * ch + (cr ? plane : 0) + std::size_t(y / 2) * (cw / 4) + std::size_t(x / 4)];
        }
        case YcbcrLayout::kYvu9: {
            // V then U; bands of 4 rows of w / 4 samples, then 2 or 3 rows of w / 8 samples
            // of 8 x 2 pixels; rows below the bands take the last band's chroma.
            const int full = s.h / 4, fs = s.w / 4, ss = s.h - 4 * full >= 2 ? s.w / 8 : 0;
            const std::size_t base = w * h + (cr ? 0 : w * h / 16);
            const int band = y / 4;
            if (band < full && fs > 0) return s.bytes[base + std::size_t(band * fs + std::min(x / 4, fs - 1))];
            if (band >= full && ss > 0) return s.bytes[base + std::size_t(full * fs + std::min(x / 8, ss - 1))];
            if (full > 0 && fs > 0) return s.bytes[base + std::size_t((full - 1) * fs + std::min(x / 4, fs - 1))];
            return 128;
        }
        default:
            return 128;
    }
}

// The mean of the chroma of a block of pixels, rounded half up.
int BlockMean(const Source& s, int x0, int y0, int bw, int bh, bool cr) {
    int sum = 0;
    for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x) sum += Chroma(s, x, y, cr);
    const int n = bw * bh;
    return (sum + n / 2) / n;
}

// The raw codecs' frames of the model, with their coded sizes.
struct Frame {
    int W, H;
    std::vector<std::uint8_t> bytes;
};

Frame ModelI420(const Source& s) {
    Frame f{s.w & ~1, s.h & ~1, {}};
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x) f.bytes.push_back(std::uint8_t(Luma(s, x, y)));
    for (bool cr : {false, true})
        for (int r = 0; r < f.H / 2; ++r)
            for (int j = 0; j < f.W / 2; ++j) f.bytes.push_back(std::uint8_t(BlockMean(s, 2 * j, 2 * r, 2, 2, cr)));
    return f;
}

Frame ModelYuy2(const Source& s) {
    Frame f{s.w & ~1, s.h, {}};
    for (int y = 0; y < f.H; ++y) {
        for (int j = 0; j < f.W / 2; ++j) {
            f.bytes.push_back(std::uint8_t(Luma(s, 2 * j, y)));
            f.bytes.push_back(std::uint8_t(BlockMean(s, 2 * j, y, 2, 1, false)));
            f.bytes.push_back(std::uint8_t(Luma(s, 2 * j + 1, y)));
            f.bytes.push_back(std::uint8_t(BlockMean(s, 2 * j, y, 2, 1, true)));
        }
    }
    return f;
}

Frame ModelYvu9(const Source& s) {
    Frame f{s.w & ~3, s.h & ~1, {}};
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x) f.bytes.push_back(std::uint8_t(Luma(s, x, y)));
    const std::size_t q = std::size_t(f.W) * f.H / 16;
    for (bool cr : {true, false}) {  // V, then U
        std::vector<std::uint8_t> plane;
        for (int band = 0; band < f.H / 4; ++band)
            for (int j = 0; j < f.W / 4; ++j) plane.push_back(std::uint8_t(BlockMean(s, 4 * j, 4 * band, 4, 4, cr)));
        if (f.H % 4 == 2)
            for (int j = 0; j < f.W / 8; ++j) plane.push_back(std::uint8_t(BlockMean(s, 8 * j, f.H - 2, 8, 2, cr)));
        plane.resize(q, 0);  // the frame's plane; what the bands leave is not written
        f.bytes.insert(f.bytes.end(), plane.begin(), plane.end());
    }
    f.bytes.resize(std::size_t(f.W) * f.H * 9 / 8, 0);  // the frame's size rounds up
    return f;
}

host::Codec OpenWithYcbcr(const host::Driver& driver, FOURCC handler) {
    host::Codec codec(driver, handler);
    EXPECT_TRUE(codec.ok());
    EXPECT_EQ(codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0), ICERR_OK);
    return codec;
}

struct RawCase {
    FOURCC handler;
    Frame (*model)(const Source&);
    const char* name;
};
constexpr RawCase kRaw[] = {
    {kHandlerI420, ModelI420, "I420"},
    {kHandlerYuy2, ModelYuy2, "YUY2"},
    {kHandlerYvu9, ModelYvu9, "YVU9"},
};

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{4, 2}, {8, 4}, {6, 6}, {7, 5}, {13, 9}, {16, 10}, {34, 18}, {64, 48}, {33, 35}};

// Every source layout into every raw codec, odd sizes too: the frame is the model's, its
// header the coded size; the same source layout as the codec's is a straight copy.
TEST(YcbcrCompress, RawCodecsMatchThePixelModel) {
    host::Driver driver;
    for (const RawCase& rc : kRaw) {
        host::Codec codec = OpenWithYcbcr(driver, rc.handler);
        for (const LayoutInfo& info : kLayouts) {
            for (const Size& size : kSizes) {
                if (rc.handler == kHandlerYvu9 && size.w < 4) continue;
                const Source s = MakeSource(info, size.w, size.h, unsigned(size.w * 97 + size.h));
                const Frame model = rc.model(s);
                host::Format format;
                std::vector<std::uint8_t> out;
                ASSERT_EQ(codec.Compress(s.header, s.bytes.data(), format, out), ICERR_OK)
                    << rc.name << " from " << info.name << " " << size.w << "x" << size.h;
                EXPECT_EQ(format.header()->biWidth, model.W);
                EXPECT_EQ(format.header()->biHeight, model.H);
                ASSERT_EQ(out.size(), model.bytes.size());
                // A YVU9 frame's chroma planes may end in bytes no band covers.
                if (rc.handler == kHandlerYvu9) {
                    const std::size_t y = std::size_t(model.W) * model.H, q = y / 16;
                    const std::size_t covered = std::size_t(model.H / 4) * (model.W / 4) +
                                                (model.H % 4 == 2 ? std::size_t(model.W / 8) : 0);
                    for (std::size_t plane = 0; plane < 2; ++plane)
                        for (std::size_t i = y + plane * q + covered; i < y + (plane + 1) * q; ++i) out[i] = 0;
                    for (std::size_t i = y + 2 * q; i < out.size(); ++i) out[i] = 0;
                }
                EXPECT_EQ(out, model.bytes) << rc.name << " from " << info.name << " " << size.w
                                            << "x" << size.h;
            }
        }
    }
}

// The codec's own layout, at a size it holds, is the source byte for byte (YV12 with
// its chroma planes swapped).
TEST(YcbcrCompress, OwnLayoutIsACopy) {
    host::Driver driver;
    struct Case {
        FOURCC handler;
        LayoutInfo source;
        int w, h;
    } cases[] = {
        {kHandlerI420, kLayouts[0], 642, 480}, {kHandlerI420, kLayouts[0], 2, 2},
        {kHandlerI420, kLayouts[1], 64, 34},   {kHandlerYuy2, kLayouts[2], 642, 481},
        {kHandlerYvu9, kLayouts[3], 64, 48},   {kHandlerYvu9, kLayouts[3], 64, 50},
    };
    for (const Case& c : cases) {
        host::Codec codec = OpenWithYcbcr(driver, c.handler);
        const Source s = MakeSource(c.source, c.w, c.h, 7);
        host::Format format;
        std::vector<std::uint8_t> out;
        ASSERT_EQ(codec.Compress(s.header, s.bytes.data(), format, out), ICERR_OK);
        std::vector<std::uint8_t> expect = s.bytes;
        if (c.source.layout == YcbcrLayout::kYv12) {
            const std::size_t y = std::size_t(c.w) * c.h, q = y / 4;
            std::swap_ranges(expect.begin() + std::ptrdiff_t(y), expect.begin() + std::ptrdiff_t(y + q),
                             expect.begin() + std::ptrdiff_t(y + q));
        }
        if (c.handler == kHandlerYvu9) expect.resize(out.size());
        EXPECT_EQ(out, expect) << c.source.name << " " << c.w << "x" << c.h;
    }
}

// A source compressed and decompressed back into its own layout (the same instance, the
// switch on) is the source, byte for byte, at the sizes the codec's frames hold.
TEST(YcbcrCompress, RoundTripsThroughTheSameLayout) {
    host::Driver driver;
    struct Case {
        FOURCC handler;
        LayoutInfo layout;
        int w, h;
    } cases[] = {
        {kHandlerI420, kLayouts[0], 640, 480}, {kHandlerI420, kLayouts[0], 642, 34},
        {kHandlerI420, kLayouts[1], 66, 50},   {kHandlerYuy2, kLayouts[2], 642, 481},
        {kHandlerYuy2, kLayouts[2], 2, 3},     {kHandlerYvu9, kLayouts[3], 64, 48},
        {kHandlerYvu9, kLayouts[3], 68, 50},
    };
    for (const Case& c : cases) {
        host::Codec codec = OpenWithYcbcr(driver, c.handler);
        const Source s = MakeSource(c.layout, c.w, c.h, unsigned(c.w + c.h));
        host::Format format;
        std::vector<std::uint8_t> frame;
        ASSERT_EQ(codec.Compress(s.header, s.bytes.data(), format, frame), ICERR_OK) << c.layout.name;
        BITMAPINFOHEADER dst = s.header;
        std::vector<std::uint8_t> back(s.bytes.size(), 0xEE);
        ASSERT_EQ(codec.Decompress(*format.header(), frame.data(), dst, back.data()), ICERR_OK)
            << c.layout.name << " " << c.w << "x" << c.h;
        EXPECT_EQ(back, s.bytes) << c.layout.name << " " << c.w << "x" << c.h;
    }
}

// ---- TRQ4 ---------------------------------------------------------------------------

// The frame the reference line coders make of these planes (Y of W x H, Cb and Cr of
// W/4 x H/2), line pair by line pair as the format describes.
std::vector<std::uint8_t> ReferenceFrame(const std::vector<std::uint8_t>& Y,
                                         const std::vector<std::uint8_t>& Cb,
                                         const std::vector<std::uint8_t>& Cr, std::uint32_t W,
                                         std::uint32_t H, DWORD mode) {
    std::vector<std::uint8_t> frame(Trq4FrameSize(W, H, 4) + 16, 0);
    for (int i = 0; i < 4; ++i) frame[std::size_t(i)] = std::uint8_t(mode >> (8 * i));
    const int b = LumaCodeBits(mode);
    const bool high = b == 4;
    BitWriter w;
    BitWriterInit(w, frame.data());
    std::vector<std::uint8_t> l0(W + 64), l1(W + 64), cr0(W + 64), cr1(W + 64), cb0(W + 64),
        cb1(W + 64), lc(W + 64), crc(W + 64), cbc(W + 64);
    LineCoder even, odd, crA, crB, cbA, cbB;
    const LumaQuantise q = high ? Quantise30 : Quantise14;
    const LumaReconstruct r = high ? Reconstruct30 : Reconstruct14;
    LineCoderInit(even, l0.data(), l1.data(), 1, W, b, q, r, lc.data(), &w);
    LineCoderInit(odd, l1.data(), l0.data(), 1, W, b, q, r, lc.data(), &w);
    LineCoderInit(crA, cr0.data(), cr1.data(), 4, W / 4, 3, nullptr, nullptr, crc.data(), &w);
    LineCoderInit(crB, cr1.data(), cr0.data(), 4, W / 4, 3, nullptr, nullptr, crc.data(), &w);
    LineCoderInit(cbA, cb0.data(), cb1.data(), 4, W / 4, 3, nullptr, nullptr, cbc.data(), &w);
    LineCoderInit(cbB, cb1.data(), cb0.data(), 4, W / 4, 3, nullptr, nullptr, cbc.data(), &w);
    LineCoder* cr = &crA;
    LineCoder* cb = &cbA;
    for (std::uint32_t y = 0; y < H; y += 2) {
        if (y > 0) {
            cr = cr == &crA ? &crB : &crA;
            cb = cb == &cbA ? &cbB : &cbA;
        }
        LineCoderReset(even);
        std::memcpy(even.lineStart, &Y[std::size_t(y) * W], W);
        CodeLumaLine(even, y == 0);
        WriteEvenLine(even);
        LineCoderReset(odd);
        LineCoderReset(*cr);
        LineCoderReset(*cb);
        std::memcpy(odd.lineStart, &Y[std::size_t(y + 1) * W], W);
        for (std::uint32_t j = 0; j < W / 4; ++j) {  // slots hold the sum of the block's 8 values
            const std::uint32_t cbSum = 8u * Cb[std::size_t(y / 2) * (W / 4) + j];
            const std::uint32_t crSum = 8u * Cr[std::size_t(y / 2) * (W / 4) + j];
            std::memcpy(cb->lineStart + 4 * j, &cbSum, 4);
            std::memcpy(cr->lineStart + 4 * j, &crSum, 4);
        }
        CodeLumaLine(odd, false);
        CodeChromaRows(*cr, *cb, y == 0);
        WriteOddLine(odd, *cr, *cb);
    }
    BitWriterFinish(w);
    frame.resize(BitWriterFrameBytes(w));
    return frame;
}

// The model's TRQ4 planes of a source: luma as it stands, each 4 x 2 block's chroma the
// rounded mean over the block, both limited to the studio ranges.
std::vector<std::uint8_t> ModelTrq4(const Source& s, DWORD mode) {
    const std::uint32_t W = std::uint32_t(s.w) & ~3u, H = std::uint32_t(s.h) & ~1u;
    std::vector<std::uint8_t> Y, Cb, Cr;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) Y.push_back(std::uint8_t(std::clamp(Luma(s, int(x), int(y)), 16, 235)));
    for (std::uint32_t k = 0; k < H / 2; ++k) {
        for (std::uint32_t j = 0; j < W / 4; ++j) {
            Cb.push_back(std::uint8_t(std::clamp(BlockMean(s, int(4 * j), int(2 * k), 4, 2, false), 16, 240)));
            Cr.push_back(std::uint8_t(std::clamp(BlockMean(s, int(4 * j), int(2 * k), 4, 2, true), 16, 240)));
        }
    }
    return ReferenceFrame(Y, Cb, Cr, W, H, mode);
}

// Every layout, odd sizes, both modes, at every level the processor has (pair coder,
// lane coder in blocks of 32 and 64 lines): the reference coder's bytes, and a frame
// that decodes like any other (24-bit, ICERR_OK).
TEST(YcbcrCompress, Trq4FramesAreTheReferenceCodersOnTheSourcePlanes) {
    host::Driver driver;
    constexpr Size sizes[] = {{4, 2}, {12, 6}, {37, 19}, {64, 66}, {176, 130}, {203, 141}};
    for (int level = 0; level < kSimdLevelCount; ++level) {
        // Limited first: a level above the limit in force reads as missing.
        seams::LimitCpuFeatures(level);
        if (CpuSimdLevel() != SimdLevel(level)) continue;
        host::Codec codec = OpenWithYcbcr(driver, kHandlerTrq4);
        for (const LayoutInfo& info : kLayouts) {
            for (const Size& size : sizes) {
                const Source s = MakeSource(info, size.w, size.h, unsigned(size.w + 31 * size.h));
                for (DWORD quality : {10000u, 3000u}) {
                    const DWORD mode = quality >= 5000 ? 1 : 0;
                    host::Format format;
                    std::vector<std::uint8_t> out;
                    ASSERT_EQ(codec.Compress(s.header, s.bytes.data(), format, out, quality), ICERR_OK);
                    EXPECT_EQ(format.header()->biBitCount, 24);
                    EXPECT_EQ(format.header()->biCompression, kTagTrq4);
                    ASSERT_EQ(out, ModelTrq4(s, mode)) << info.name << " " << size.w << "x" << size.h
                                                       << " quality " << quality << " level " << level;
                    // Any decoder: a plain instance draws it into 24-bit RGB.
                    host::Codec plain(driver, kHandlerTrq4);
                    BITMAPINFOHEADER rgb = host::RgbHeader(format.header()->biWidth, format.header()->biHeight, 24);
                    std::vector<std::uint8_t> pixels(rgb.biSizeImage);
                    EXPECT_EQ(plain.Decompress(*format.header(), out.data(), rgb, pixels.data()), ICERR_OK);
                }
            }
        }
    }
    seams::LimitCpuFeatures(4);
}

// The encoder's own frame drivers, called directly on an instance whose sequence a begin
// made at each level: the line-by-line form and the frame driver give the reference
// coder's bytes from a YCbCr source too.
TEST(YcbcrCompress, Trq4FrameDriversAgree) {
    host::Driver driver;
    for (const LayoutInfo& info : kLayouts) {
        for (const Size& size : {Size{36, 10}, Size{101, 67}}) {
            const Source s = MakeSource(info, size.w, size.h, unsigned(size.w * size.h));
            const std::uint32_t W = std::uint32_t(size.w) & ~3u, H = std::uint32_t(size.h) & ~1u;
            for (int level = 0; level < kSimdLevelCount; ++level) {
                seams::LimitCpuFeatures(level);
                if (CpuSimdLevel() != SimdLevel(level)) continue;
                host::Codec codec = OpenWithYcbcr(driver, kHandlerTrq4);
                host::Format format;
                ASSERT_EQ(codec.CompressGetFormat(s.header, format), ICERR_OK);
                ASSERT_EQ(codec.CompressBegin(&s.header, format.header()), ICERR_OK);
                auto* inst = reinterpret_cast<Trq4Instance*>(codec.id());
                for (DWORD mode : {0u, 1u}) {
                    inst->modeWord = mode;
                    const std::vector<std::uint8_t> expect = ModelTrq4(s, mode);
                    for (auto fn : {EncodeFrame, EncodeFrameSerial}) {
                        std::vector<std::uint8_t> frame(Trq4FrameSize(W, H, 4) + 16, 0xEE);
                        BITMAPINFOHEADER out{};
                        EXPECT_EQ(fn(inst, s.header, s.bytes.data(), out, frame.data()), ICERR_OK);
                        EXPECT_EQ(out.biBitCount, 24);
                        ASSERT_EQ(out.biSizeImage, expect.size());
                        frame.resize(expect.size());
                        EXPECT_EQ(frame, expect) << info.name << " level " << level
                                                 << (fn == EncodeFrame ? " frame driver" : " line by line");
                    }
                }
                EXPECT_EQ(codec.CompressEnd(), ICERR_OK);
            }
        }
    }
    seams::LimitCpuFeatures(4);
}

// ---- the switch and the headers -------------------------------------------------------

// Switch off, every codec refuses every YCbCr source as it always has; RGB input gives
// the same answers and bytes with the switch on as off.
TEST(YcbcrCompress, SwitchOffRefusesAndRgbIsUnchanged) {
    host::Driver driver;
    for (FOURCC handler : {kHandlerTrq4, kHandlerI420, kHandlerYuy2, kHandlerYvu9}) {
        host::Codec off(driver, handler);
        host::Codec on = OpenWithYcbcr(driver, handler);
        for (const LayoutInfo& info : kLayouts) {
            const Source s = MakeSource(info, 64, 48, 3);
            EXPECT_EQ(off.CompressQuery(&s.header, nullptr), ICERR_BADFORMAT) << info.name;
            host::Format format;
            EXPECT_EQ(off.CompressGetFormat(s.header, format), ICERR_BADFORMAT) << info.name;
            EXPECT_EQ(on.CompressQuery(&s.header, nullptr), ICERR_OK) << info.name;
        }
        const BITMAPINFOHEADER rgb = host::RgbHeader(66, 50, 24);
        std::vector<std::uint8_t> bits(rgb.biSizeImage);
        std::mt19937 rng(5);
        for (auto& b : bits) b = std::uint8_t(rng());
        host::Format fOff, fOn;
        std::vector<std::uint8_t> a, b;
        ASSERT_EQ(off.Compress(rgb, bits.data(), fOff, a), ICERR_OK);
        ASSERT_EQ(on.Compress(rgb, bits.data(), fOn, b), ICERR_OK);
        EXPECT_EQ(a, b);
        EXPECT_EQ(fOff.bytes, fOn.bytes);
    }
    host::Codec codec(driver, kHandlerI420);
    EXPECT_EQ(codec.Send(ICM_TAVRIN_YCBCR, 2, 0), ICERR_BADPARAM);
    // Turned off again, the instance refuses YCbCr sources once more.
    const Source s = MakeSource(kLayouts[0], 16, 16, 1);
    EXPECT_EQ(codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0), ICERR_OK);
    EXPECT_EQ(codec.CompressQuery(&s.header, nullptr), ICERR_OK);
    EXPECT_EQ(codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_OFF, 0), ICERR_OK);
    EXPECT_EQ(codec.CompressQuery(&s.header, nullptr), ICERR_BADFORMAT);
}

// The coded formats of odd sizes, and the sizes the codecs report.
TEST(YcbcrCompress, CodedFormats) {
    host::Driver driver;
    struct Case {
        FOURCC handler;
        LONG w, h;
        WORD bits;
        FOURCC tag;
    } cases[] = {
        {kHandlerI420, 643, 481, 12, kTagI420},
        {kHandlerYuy2, 643, 481, 16, kTagYuy2},
        {kHandlerYvu9, 643, 481, 9, kTagYvu9},
        {kHandlerTrq4, 643, 481, 24, kTagTrq4},
    };
    const LONG expectW[] = {642, 642, 640, 640}, expectH[] = {480, 481, 480, 480};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        host::Codec codec = OpenWithYcbcr(driver, c.handler);
        for (const LayoutInfo& info : kLayouts) {
            // Top-down whatever the sign of the height.
            for (LONG sign : {1, -1}) {
                const Source s = MakeSource(info, int(c.w), int(c.h), 1, sign * c.h);
                host::Format format;
                ASSERT_EQ(codec.CompressGetFormat(s.header, format), ICERR_OK) << info.name;
                const BITMAPINFOHEADER& o = *format.header();
                EXPECT_EQ(o.biWidth, expectW[i]);
                EXPECT_EQ(o.biHeight, expectH[i]);
                EXPECT_EQ(o.biBitCount, c.bits);
                EXPECT_EQ(o.biCompression, c.tag);
                EXPECT_EQ(codec.CompressQuery(&s.header, &o), ICERR_OK);
                if (c.handler != kHandlerTrq4) {
                    EXPECT_EQ(o.biSizeImage, std::uint32_t(codec.CompressGetSize(s.header, o)));
                }
            }
        }
    }
}

// Headers a codec cannot read from are refused by the query, the format and the frame
// messages alike, and nothing is written.
TEST(YcbcrCompress, BadHeadersAreRefused) {
    host::Driver driver;
    struct Bad {
        const char* what;
        void (*spoil)(BITMAPINFOHEADER& h);
    } bad[] = {
        {"biSizeImage one byte short", [](BITMAPINFOHEADER& h) { h.biSizeImage -= 1; }},
        {"biSize 44", [](BITMAPINFOHEADER& h) { h.biSize = 44; }},
        {"bit count of another layout", [](BITMAPINFOHEADER& h) { h.biBitCount = h.biBitCount == 16 ? 12 : 16; }},
        {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -h.biWidth; }},
        {"colour table of 257", [](BITMAPINFOHEADER& h) { h.biClrUsed = 257; }},
        {"size past 31 bits", [](BITMAPINFOHEADER& h) {
             h.biWidth = 0x10000;
             h.biHeight = 0x10000;
             h.biSizeImage = 0;
         }},
    };
    for (FOURCC handler : {kHandlerTrq4, kHandlerI420, kHandlerYuy2, kHandlerYvu9}) {
        host::Codec codec = OpenWithYcbcr(driver, handler);
        for (const LayoutInfo& info : kLayouts) {
            const Source good = MakeSource(info, 32, 16, 2);
            host::Format format;
            ASSERT_EQ(codec.CompressGetFormat(good.header, format), ICERR_OK);
            for (const Bad& b : bad) {
                BITMAPINFOHEADER h = good.header;
                b.spoil(h);
                EXPECT_EQ(codec.CompressQuery(&h, nullptr), ICERR_BADFORMAT) << info.name << " " << b.what;
                host::Format f2;
                EXPECT_EQ(codec.CompressGetFormat(h, f2), ICERR_BADFORMAT) << info.name << " " << b.what;
                std::vector<std::uint8_t> out(format.header()->biSizeImage + 64, 0xEE);
                ICCOMPRESS c{};
                BITMAPINFOHEADER outHeader = *format.header();
                c.lpbiInput = &h;
                c.lpInput = const_cast<std::uint8_t*>(good.bytes.data());
                c.lpbiOutput = &outHeader;
                c.lpOutput = out.data();
                c.dwQuality = 10000;
                EXPECT_EQ(codec.Send(ICM_COMPRESS, &c, nullptr), ICERR_BADFORMAT) << info.name << " " << b.what;
                EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 0xEE; }));
            }
            // An output header of another size than the coded one.
            BITMAPINFOHEADER o = *format.header();
            o.biWidth += 4;
            EXPECT_EQ(codec.CompressQuery(&good.header, &o), ICERR_BADFORMAT) << info.name;
        }
        // Too narrow a picture for the codec: no coded column.
        const Source narrow = MakeSource(kLayouts[0], handler == kHandlerTrq4 || handler == kHandlerYvu9 ? 3 : 1, 8, 1);
        EXPECT_EQ(codec.CompressQuery(&narrow.header, nullptr), ICERR_BADFORMAT);
    }
    // TRQ4 frames from YCbCr record 24 bits: an output header of the source's count is
    // refused.
    host::Codec trq4 = OpenWithYcbcr(driver, kHandlerTrq4);
    const Source s = MakeSource(kLayouts[0], 32, 16, 2);
    host::Format format;
    ASSERT_EQ(trq4.CompressGetFormat(s.header, format), ICERR_OK);
    BITMAPINFOHEADER o = *format.header();
    o.biBitCount = 12;
    EXPECT_EQ(trq4.CompressQuery(&s.header, &o), ICERR_BADFORMAT);
}

}  // namespace
}  // namespace tv
