// SPDX-License-Identifier: MIT
// The YCbCr road of tavrin decode: the driver's layouts as ffmpeg frames, samples
// unchanged; the exact BT.601 conversion of planes to RGB; and decoding into a layout
// through DriverProc, the corner check's verdict included.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "codec_link.h"
#include "pixels.h"
#include "platform/bitmap.h"
#include "tavrin/messages.h"
#include "ycbcr_planes.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Counting(std::size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), std::uint8_t(1));
    return b;
}

std::uint8_t At(const AVFrame* f, int plane, int x, int y) {
    return f->data[plane][std::size_t(y) * std::size_t(f->linesize[plane]) + std::size_t(x)];
}

// Each layout's samples land where its format puts them: every luma sample, and the
// chroma sample (cb, cr) at byte offsets of the layout read for a given frame position.
TEST(YcbcrLayouts, FramesHoldEverySampleWhereTheLayoutPutsIt) {
    constexpr int w = 8, h = 4;
    struct Case {
        tv::FOURCC tag;
        AVPixelFormat format;
        // offsets of a luma sample and of the Cb and Cr samples a frame chroma (cx, cy) holds
        std::size_t (*luma)(int x, int y);
        std::size_t (*cb)(int cx, int cy);
        std::size_t (*cr)(int cx, int cy);
    };
    const Case cases[] = {
        {tv::kTagT4pl, AV_PIX_FMT_YUV411P, [](int x, int y) { return std::size_t(y * w + x); },
         [](int cx, int cy) { return std::size_t(w * h + (cy / 2) * 2 + cx); },
         [](int cx, int cy) { return std::size_t(w * h + 4 + (cy / 2) * 2 + cx); }},
        {tv::kTagI420, AV_PIX_FMT_YUV420P, [](int x, int y) { return std::size_t(y * w + x); },
         [](int cx, int cy) { return std::size_t(w * h + cy * 4 + cx); },
         [](int cx, int cy) { return std::size_t(w * h + 8 + cy * 4 + cx); }},
        {tv::kTagYv12, AV_PIX_FMT_YUV420P, [](int x, int y) { return std::size_t(y * w + x); },
         [](int cx, int cy) { return std::size_t(w * h + 8 + cy * 4 + cx); },
         [](int cx, int cy) { return std::size_t(w * h + cy * 4 + cx); }},
        {tv::kTagYuy2, AV_PIX_FMT_YUV422P,
         [](int x, int y) { return std::size_t(y * 2 * w + 2 * x); },
         [](int cx, int cy) { return std::size_t(cy * 2 * w + 4 * cx + 1); },
         [](int cx, int cy) { return std::size_t(cy * 2 * w + 4 * cx + 3); }},
        {tv::kTagYvu9, AV_PIX_FMT_YUV410P, [](int x, int y) { return std::size_t(y * w + x); },
         [](int cx, int cy) { return std::size_t(w * h + 2 + cy * 2 + cx); },
         [](int cx, int cy) { return std::size_t(w * h + cy * 2 + cx); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tv::host::FourCCString(c.tag));
        const Bytes planes = Counting(YcbcrLayoutBytes(c.tag, w, h));
        EXPECT_EQ(YcbcrLayoutFormat(c.tag), c.format);
        const FramePtr f = YcbcrLayoutToFrame(planes.data(), c.tag, w, h);
        ASSERT_EQ(f->format, c.format);
        EXPECT_EQ(f->color_range, AVCOL_RANGE_MPEG);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(At(f.get(), 0, x, y), planes[c.luma(x, y)]);
        const int cw = AV_CEIL_RSHIFT(
            w, c.format == AV_PIX_FMT_YUV422P || c.format == AV_PIX_FMT_YUV420P ? 1 : 2);
        const int ch =
            c.format == AV_PIX_FMT_YUV420P ? h / 2 : (c.format == AV_PIX_FMT_YUV410P ? h / 4 : h);
        for (int cy = 0; cy < ch; ++cy) {
            for (int cx = 0; cx < cw; ++cx) {
                EXPECT_EQ(At(f.get(), 1, cx, cy), planes[c.cb(cx, cy)]) << cx << "," << cy;
                EXPECT_EQ(At(f.get(), 2, cx, cy), planes[c.cr(cx, cy)]) << cx << "," << cy;
            }
        }
    }
}

// A picture of each source layout handed out as a frame and taken back is the same
// bytes: the compression sources are what the destinations give.
TEST(YcbcrLayouts, FramesBackIntoTheirLayoutsUnchanged) {
    constexpr int w = 16, h = 8;
    PlaneConverter repack;
    for (const tv::FOURCC tag : {tv::kTagT4pl, tv::kTagI420, tv::kTagYuy2, tv::kTagYvu9}) {
        SCOPED_TRACE(tv::host::FourCCString(tag));
        const Bytes planes = Counting(YcbcrLayoutBytes(tag, w, h));
        const FramePtr f = YcbcrLayoutToFrame(planes.data(), tag, w, h);
        EXPECT_EQ(SourceLayout(AVPixelFormat(f->format), w, h), tag);
        Bytes back;
        FrameToYcbcrLayout(f.get(), tag, repack, back);
        EXPECT_EQ(back, planes);
    }
    // yuv411p of other rows: each 4x2 block takes the rounded mean of its two rows.
    const Bytes planes = Counting(YcbcrLayoutBytes(tv::kTagT4pl, w, h));
    FramePtr f = YcbcrLayoutToFrame(planes.data(), tv::kTagT4pl, w, h);
    f->data[1][f->linesize[1]] = std::uint8_t(f->data[1][0] + 3);  // Cb of row 1, block 0
    Bytes back;
    FrameToYcbcrLayout(f.get(), tv::kTagT4pl, repack, back);
    EXPECT_EQ(back[w * h], std::uint8_t((2 * planes[w * h] + 3 + 1) >> 1));
    // No layout for sizes a layout does not hold whole, nor for other formats.
    EXPECT_EQ(SourceLayout(AV_PIX_FMT_YUV411P, 18, 8), 0u);
    EXPECT_EQ(SourceLayout(AV_PIX_FMT_YUV410P, 16, 6), 0u);
    EXPECT_EQ(SourceLayout(AV_PIX_FMT_YUVJ420P, 16, 8), 0u);
    EXPECT_EQ(SourceLayout(AV_PIX_FMT_NV12, 16, 8), tv::kTagI420);
}

// Corner fitting in a source's planes: only the chroma of the chosen corner blocks moves,
// by the fraction asked, towards 128.
TEST(YcbcrLayouts, CornerChromaPulledTowardsGreyAndNothingElse) {
    constexpr int w = 16, h = 8;
    for (const tv::FOURCC tag : {tv::kTagI420, tv::kTagYuy2, tv::kTagYvu9}) {
        SCOPED_TRACE(tv::host::FourCCString(tag));
        Bytes planes(YcbcrLayoutBytes(tag, w, h), 228);  // luma and chroma alike, far from grey
        Bytes out;
        EXPECT_EQ(PullCornerChroma(planes, tag, w, h, 15, 3, 0.0, out), 0.0);
        EXPECT_EQ(out, planes);
        // All four corners, Cb and Cr, all the way: grey corners.
        PullCornerChroma(planes, tag, w, h, 15, 3, 1.0, out);
        FramePtr f = YcbcrLayoutToFrame(out.data(), tag, w, h);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        const int cw = AV_CEIL_RSHIFT(w, d->log2_chroma_w), ch = AV_CEIL_RSHIFT(h, d->log2_chroma_h);
        // The chroma samples any corner block's pixel takes.
        auto inCorner = [&](int cx, int cy) {
            const int x0 = cx << d->log2_chroma_w, x1 = ((cx + 1) << d->log2_chroma_w) - 1;
            const int y0 = cy << d->log2_chroma_h, y1 = ((cy + 1) << d->log2_chroma_h) - 1;
            return (x0 < 4 || x1 >= w - 4) && (y0 < 2 || y1 >= h - 2);
        };
        for (int p = 1; p <= 2; ++p)
            for (int cy = 0; cy < ch; ++cy)
                for (int cx = 0; cx < cw; ++cx)
                    EXPECT_EQ(At(f.get(), p, cx, cy), inCorner(cx, cy) ? 128 : 228)
                        << p << " " << cx << "," << cy;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(At(f.get(), 0, x, y), 228);
        // Cr of the top left corner only, half way.
        PullCornerChroma(planes, tag, w, h, 1, 2, 0.5, out);
        f = YcbcrLayoutToFrame(out.data(), tag, w, h);
        EXPECT_EQ(At(f.get(), 2, 0, 0), 178);
        EXPECT_EQ(At(f.get(), 1, 0, 0), 228);
        EXPECT_EQ(At(f.get(), 2, cw - 1, ch - 1), 228);
    }
}

TEST(YcbcrLayouts, NativeLayoutsOfTheCodecs) {
    EXPECT_EQ(NativeLayout(tv::kTagTrq4, 640, 480), tv::kTagT4pl);
    EXPECT_EQ(NativeLayout(tv::kTagI420, 640, 480), tv::kTagI420);
    EXPECT_EQ(NativeLayout(tv::kTagYuy2, 640, 480), tv::kTagYuy2);
    EXPECT_EQ(NativeLayout(tv::kTagYvu9, 640, 480), tv::kTagYvu9);
    // A short last band of 8x2 samples has no yuv410p frame: I420, its samples repeated.
    EXPECT_EQ(NativeLayout(tv::kTagYvu9, 640, 482), tv::kTagI420);
    EXPECT_EQ(LayoutOfFormat(AV_PIX_FMT_YUV420P), tv::kTagI420);
    EXPECT_EQ(LayoutOfFormat(AV_PIX_FMT_RGB24), 0u);
}

FramePtr Flat444(int w, int h, int y, int cb, int cr) {
    const Bytes planes(std::size_t(w * h * 3));
    FramePtr f(av_frame_alloc());
    f->width = w, f->height = h, f->format = AV_PIX_FMT_YUV444P;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < h; ++r)
            std::fill_n(f->data[p] + r * f->linesize[p], w,
                        std::uint8_t(p == 0 ? y : (p == 1 ? cb : cr)));
    return f;
}

// BT.601 limited range in double precision, rounded once.
std::uint8_t Reference(double v) {
    return std::uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
}

TEST(YcbcrToRgb, Bt601LimitedRangeRoundedOnce) {
    for (int y = 0; y < 256; y += 5) {
        for (int cb = 0; cb < 256; cb += 17) {
            for (int cr = 0; cr < 256; cr += 17) {
                const FramePtr f = Flat444(2, 2, y, cb, cr);
                Bgr24Picture pic;
                YcbcrFrameToBgr(f.get(), pic);
                const double l = 255.0 / 219 * (y - 16), u = 255.0 / 224 * (cb - 128),
                             v = 255.0 / 224 * (cr - 128);
                const std::uint8_t b = Reference(l + 1.772 * u);
                const std::uint8_t g =
                    Reference(l - 1.772 * 0.114 / 0.587 * u - 1.402 * 0.299 / 0.587 * v);
                const std::uint8_t r = Reference(l + 1.402 * v);
                const std::uint8_t* px = pic.Row(1) + 3;
                EXPECT_EQ(px[0], b) << y << " " << cb << " " << cr;
                EXPECT_EQ(px[1], g) << y << " " << cb << " " << cr;
                EXPECT_EQ(px[2], r) << y << " " << cb << " " << cr;
            }
        }
    }
    // Black and white at the range's ends, and every luma level a level of its own.
    std::set<int> levels;
    for (int y = 16; y <= 235; ++y) {
        const FramePtr f = Flat444(1, 1, y, 128, 128);
        Bgr24Picture pic;
        YcbcrFrameToBgr(f.get(), pic);
        EXPECT_EQ(pic.Row(0)[0], pic.Row(0)[2]);
        levels.insert(pic.Row(0)[1]);
        if (y == 16) {
            EXPECT_EQ(pic.Row(0)[1], 0);
        }
        if (y == 235) {
            EXPECT_EQ(pic.Row(0)[1], 255);
        }
    }
    EXPECT_EQ(levels.size(), 220u);
}

// Chroma sited at the centre of the pixels it covers, interpolated between samples.
TEST(YcbcrToRgb, ChromaInterpolatedBetweenCentredSamples) {
    // T4PL of 8x2: two 4x2 blocks, Cr 128 then 228; grey luma.
    constexpr int w = 8, h = 2;
    Bytes planes(YcbcrLayoutBytes(tv::kTagT4pl, w, h), 126);
    planes[w * h + 0] = 128, planes[w * h + 1] = 128;  // Cb
    planes[w * h + 2] = 128, planes[w * h + 3] = 228;  // Cr
    Bgr24Picture pic;
    YcbcrLayoutToBgr(planes.data(), tv::kTagT4pl, w, h, pic);
    // Pixels 0..1 left of the first centre (1.5) keep its value; pixel 3 lies 0.375 of
    // the way to the second: red rises from grey to the second block's red.
    const int grey = 128;
    EXPECT_EQ(pic.Row(0)[3 * 0 + 2], grey);
    EXPECT_EQ(pic.Row(0)[3 * 1 + 2], grey);
    const double red = 255.0 / 219 * 110 + 1.402 * 255.0 / 224 * 100;
    EXPECT_NEAR(pic.Row(0)[3 * 3 + 2], 255.0 / 219 * 110 + 0.375 * 1.402 * 255.0 / 224 * 100, 0.51);
    EXPECT_NEAR(pic.Row(1)[3 * 7 + 2], std::fmin(255, red), 0.51);
}

// A TRQ4 frame decoded into T4PL through DriverProc: the corner check still tells a
// refused picture, whose planes are drawn all the same, from a drawn one.
TEST(YcbcrDecode, TrqPlanesThroughTheDriverWithTheCornerCheck) {
    const tv::host::Driver driver;
    ASSERT_TRUE(driver.loaded());
    constexpr int w = 64, h = 32;
    for (const bool magenta : {false, true}) {
        SCOPED_TRACE(magenta ? "magenta: refused" : "grey: drawn");
        const EncoderSetup enc = PrepareEncoder(driver, *FindCodec("trq4"), w, h, 24, -1);
        Bytes dib(DibSize(w, h, 24));
        for (std::size_t i = 0; i < dib.size(); ++i)
            dib[i] = magenta ? (i % 3 == 1 ? 0 : 255) : std::uint8_t(64 + i % 97);
        Bytes frame;
        {
            FrameEncoder encoder(driver, enc);
            frame = CompressFrame(encoder, dib.data(), 0);
        }
        tv::BITMAPINFOHEADER src = *enc.out.header();
        src.biSizeImage = tv::DWORD(frame.size());
        DecoderSetup dec = PrepareDecoder(driver, src);
        ASSERT_TRUE(UseYcbcrLayout(driver, dec, tv::kTagT4pl));
        EXPECT_EQ(dec.dst.header()->biCompression, tv::kTagT4pl);
        EXPECT_EQ(DestinationBytes(*dec.dst.header()), std::size_t(w * h + 2 * (w / 4) * (h / 2)));
        FrameDecoder decoder(driver, dec);
        Bytes planes(DestinationBytes(*dec.dst.header()));
        EXPECT_EQ(DecompressFrameChecked(decoder, frame.data(), frame.size(), planes.data(), 0),
                  !magenta);

        // The same planes from an instance of our own, the check off.
        tv::host::Codec codec(driver, tv::kHandlerTrq4);
        ASSERT_EQ(codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0), tv::LRESULT(tv::ICERR_OK));
        codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF, 0);
        tv::BITMAPINFOHEADER out = *dec.dst.header();
        ASSERT_EQ(codec.DecompressBegin(&src, &out), tv::LRESULT(tv::ICERR_OK));
        Bytes direct(planes.size(), 0);
        ASSERT_EQ(codec.Decompress(src, frame.data(), out, direct.data()), tv::LRESULT(tv::ICERR_OK));
        codec.DecompressEnd();
        EXPECT_EQ(planes, direct);
    }
}

}  // namespace
}  // namespace tavrin
