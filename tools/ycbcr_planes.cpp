// SPDX-License-Identifier: MIT
#include "ycbcr_planes.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "cli_common.h"
#include "host/host.h"
#include "media_writer.h"
#include "platform/bitmap.h"

namespace tavrin {

using tv::FOURCC;

// Moves 8-bit YCbCr pictures between the packed buffers named by a FourCC, AVFrames and BGR
// pictures, and reads or alters the chroma in a picture's four corners. The byte count computed
// here is what the buffer functions allocate by or check against, and the order of planes inside a
// buffer depends on the tag. Frames enter a buffer only if SourceLayout maps their format and size
// to the layout asked for. The corner functions share one walk over the corner blocks and rely on
// its order. Both routes to BGR end in the same interpolating converter.
std::size_t YcbcrLayoutBytes(FOURCC tag, int width, int height) {
    const std::size_t w = std::size_t(width < 0 ? 0 : width);
    const std::size_t h = std::size_t(height < 0 ? 0 : height);
    // One chroma sample of each kind covers 4x2 pixels: 320x240 takes 76800 + 2 * 80 * 120 = 96000
    // bytes. Sizes that do not divide evenly round down here, while the 4:2:0 layouts below round
    // up.
    if (tag == tv::kTagT4pl) return w * h + 2 * (w / 4) * (h / 2);
    // Odd sizes get a chroma sample for the last column and row: 5x3 takes 15 + 2 * 3 * 2 = 27
    // bytes.
    if (tag == tv::kTagI420 || tag == tv::kTagYv12)
        return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    // Pixels are stored in pairs of 4 bytes, so a row 5 pixels wide takes 3 pairs, 12 bytes.
    if (tag == tv::kTagYuy2) return 4 * ((w + 1) / 2) * h;
    // Each chroma plane has a sixteenth of the luma's samples, and the two together add an eighth.
    if (tag == tv::kTagYvu9) return w * h * 9 / 8;
    return 0;
}

FOURCC NativeLayout(FOURCC frameTag, int width, int height) {
    if (frameTag == tv::kTagTrq4) return tv::kTagT4pl;
    if (frameTag == tv::kTagI420 || frameTag == tv::kTagYuy2) return frameTag;
    // YcbcrLayoutToFrame refuses YVU9 at sizes that are not multiples of 4, so I420 stands in for
    // them.
    if (frameTag == tv::kTagYvu9)
        return width % 4 == 0 && height % 4 == 0 ? tv::kTagYvu9 : tv::kTagI420;
    return 0;
}

FOURCC LayoutOfFormat(AVPixelFormat format) {
    // YV12 is left out because it shares yuv420p with I420; that format is answered with I420.
    for (FOURCC tag : {tv::kTagT4pl, tv::kTagI420, tv::kTagYuy2, tv::kTagYvu9})
        if (YcbcrLayoutFormat(tag) == format) return tag;
    return 0;
}

AVPixelFormat YcbcrLayoutFormat(FOURCC tag) {
    // yuv411p has a chroma row for every line and T4PL one for every two. Rows are therefore
    // repeated on the way into a frame and averaged in pairs on the way out.
    if (tag == tv::kTagT4pl) return AV_PIX_FMT_YUV411P;
    if (tag == tv::kTagI420 || tag == tv::kTagYv12) return AV_PIX_FMT_YUV420P;
    if (tag == tv::kTagYuy2) return AV_PIX_FMT_YUV422P;
    if (tag == tv::kTagYvu9) return AV_PIX_FMT_YUV410P;
    return AV_PIX_FMT_NONE;
}

namespace {

// A frame tagged as the codecs' YCbCr: BT.601, limited range.
FramePtr NewFrame(int width, int height, AVPixelFormat format) {
    FramePtr frame = NewVideoFrame(width, height, format);
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_SMPTE170M;
    return frame;
}

// Rows of `bytes` samples from a packed plane into a frame's plane; source row y >> shift
// feeds frame row y.
void CopyPlane(const std::uint8_t* from, std::size_t stride, int rows, int shift, std::size_t bytes,
               std::uint8_t* to, int toStride) {
    // With shift 1, frame rows 0 and 1 both read source row 0, and rows 2 and 3 read row 1; shift
    // 0 copies row for row.
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + std::size_t(y) * std::size_t(toStride),
                    from + std::size_t(y >> shift) * stride, bytes);
}

}  // namespace

FramePtr YcbcrLayoutToFrame(const std::uint8_t* planes, FOURCC tag, int width, int height) {
    const AVPixelFormat format = YcbcrLayoutFormat(tag);
    if (format == AV_PIX_FMT_NONE) Fail("no YCbCr layout " + tv::host::FourCCString(tag));
    if (tag == tv::kTagYvu9 && (width % 4 != 0 || height % 4 != 0))
        Fail("a YVU9 picture of a size not a multiple of 4 has no yuv410p frame");
    FramePtr frame = NewFrame(width, height, format);
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    std::uint8_t* const* d = frame->data;
    const int* ls = frame->linesize;
    if (tag == tv::kTagYuy2) {
        const std::size_t stride = 4 * ((w + 1) / 2);
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = planes + y * stride;
            std::uint8_t* Y = d[0] + y * std::size_t(ls[0]);
            std::uint8_t* U = d[1] + y * std::size_t(ls[1]);
            std::uint8_t* V = d[2] + y * std::size_t(ls[2]);
            // Luma sits at the even bytes and chroma at the odd ones. At width 5 a row holds 6
            // luma bytes, and the sixth is not copied.
            for (std::size_t x = 0; x < w; ++x) Y[x] = row[2 * x];
            for (std::size_t i = 0; i < (w + 1) / 2; ++i) {
                U[i] = row[4 * i + 1];
                V[i] = row[4 * i + 3];
            }
        }
        return frame;
    }
    CopyPlane(planes, w, height, 0, w, d[0], ls[0]);
    const std::uint8_t* c = planes + w * h;
    if (tag == tv::kTagT4pl) {
        const std::size_t cw = w / 4, plane = cw * (h / 2);
        // All `height` rows of the frame are filled from height / 2 stored rows, each used twice.
        CopyPlane(c, cw, height, 1, cw, d[1], ls[1]);
        CopyPlane(c + plane, cw, height, 1, cw, d[2], ls[2]);
    } else if (tag == tv::kTagYvu9) {
        const std::size_t cw = w / 4, plane = cw * (h / 4);
        CopyPlane(c, cw, height / 4, 0, cw, d[2], ls[2]);  // V first
        CopyPlane(c + plane, cw, height / 4, 0, cw, d[1], ls[1]);
    } else {
        const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2, plane = cw * ch;
        // YV12 and I420 differ only in which chroma plane comes first, so swapping the destination
        // planes serves both.
        const bool vFirst = tag == tv::kTagYv12;
        CopyPlane(c, cw, int(ch), 0, cw, d[vFirst ? 2 : 1], ls[vFirst ? 2 : 1]);
        CopyPlane(c + plane, cw, int(ch), 0, cw, d[vFirst ? 1 : 2], ls[vFirst ? 1 : 2]);
    }
    return frame;
}

FOURCC SourceLayout(AVPixelFormat format, int width, int height) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_NV12:
        case AV_PIX_FMT_NV21:
            // The two semi-planar formats count as I420 because FrameToYcbcrLayout first turns
            // them into yuv420p.
            return tv::kTagI420;
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUYV422:
            return tv::kTagYuy2;
        case AV_PIX_FMT_YUV410P:
            return width % 4 == 0 && height % 4 == 0 ? tv::kTagYvu9 : 0;
        case AV_PIX_FMT_YUV411P:
            // The height must be even because T4PL keeps one chroma row per pair of lines.
            return width % 4 == 0 && height % 2 == 0 ? tv::kTagT4pl : 0;
        default:
            return 0;
    }
}

void FrameToYcbcrLayout(const AVFrame* frame, FOURCC layout, PlaneConverter& repack,
                        std::vector<std::uint8_t>& out) {
    const AVPixelFormat format = AVPixelFormat(frame->format);
    // This refuses sizes as well as formats: yuv411p with an odd height maps to 0 and matches no
    // layout. YV12 is refused too, since SourceLayout does not return it.
    if (SourceLayout(format, frame->width, frame->height) != layout)
        Fail("pictures of pixel format " + std::string(av_get_pix_fmt_name(format)) + " are not " +
             tv::host::FourCCString(layout) + " pictures");
    if (format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_NV21) {
        // The converted frame is yuv420p, which does not enter this branch again, so the call
        // nests only once.
        const FramePtr planar = ConvertPlanes(repack, frame, AV_PIX_FMT_YUV420P);
        FrameToYcbcrLayout(planar.get(), layout, repack, out);
        return;
    }
    const std::size_t w = std::size_t(frame->width), h = std::size_t(frame->height);
    out.resize(YcbcrLayoutBytes(layout, frame->width, frame->height));
    std::uint8_t* o = out.data();
    // Appends one plane without its row padding and moves `o` along, so the order of the calls
    // below is the order of the planes in the buffer.
    auto plane = [&](int p, std::size_t bytes, std::size_t rows) {
        for (std::size_t y = 0; y < rows; ++y, o += bytes)
            std::memcpy(o, frame->data[p] + y * std::size_t(frame->linesize[p]), bytes);
    };
    if (format == AV_PIX_FMT_YUYV422) {
        // YUYV422 already has YUY2's byte order; only the padding at the end of the rows is
        // dropped.
        plane(0, 4 * ((w + 1) / 2), h);
    } else if (format == AV_PIX_FMT_YUV422P) {
        const std::size_t pairs = (w + 1) / 2;
        for (std::size_t y = 0; y < h; ++y, o += 4 * pairs) {
            const std::uint8_t* Y = frame->data[0] + y * std::size_t(frame->linesize[0]);
            const std::uint8_t* U = frame->data[1] + y * std::size_t(frame->linesize[1]);
            const std::uint8_t* V = frame->data[2] + y * std::size_t(frame->linesize[2]);
            for (std::size_t i = 0; i < pairs; ++i) {
                o[4 * i] = Y[2 * i];
                o[4 * i + 1] = U[i];
                o[4 * i + 2] =
                    2 * i + 1 < w ? Y[2 * i + 1] : Y[2 * i];  // an odd width's last luma twice
                o[4 * i + 3] = V[i];
            }
        }
    } else if (format == AV_PIX_FMT_YUV411P) {
        plane(0, w, h);
        for (int p = 1; p <= 2; ++p) {
            for (std::size_t y = 0; y + 1 < h; y += 2, o += w / 4) {
                const std::uint8_t* a = frame->data[p] + y * std::size_t(frame->linesize[p]);
                const std::uint8_t* b = a + frame->linesize[p];
                // Averages the two lines' chroma, rounding halves up: 100 and 103 give 204 >> 1 =
                // 102.
                for (std::size_t i = 0; i < w / 4; ++i) o[i] = std::uint8_t((a[i] + b[i] + 1) >> 1);
            }
        }
    } else if (format == AV_PIX_FMT_YUV410P) {
        plane(0, w, h);
        plane(2, w / 4, h / 4);  // V first
        plane(1, w / 4, h / 4);
    } else {
        plane(0, w, h);
        plane(1, (w + 1) / 2, (h + 1) / 2);
        plane(2, (w + 1) / 2, (h + 1) / 2);
    }
}

namespace {

// Calls visit(corner, Cb offset, Cr offset) for each pixel of the four corner blocks.
template <typename Visit>
void ForCornerChroma(FOURCC layout, int width, int height, Visit visit) {
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // A smaller picture has no full 4x2 block, and the unsigned w - 4 or h - 2 below would wrap
    // around. Nothing is visited then.
    if (w < 4 || h < 2) return;
    int corner = 0;
    // Corners are numbered top left 0, top right 1, bottom left 2, bottom right 3, and each block
    // is walked row by row. CornerBlockSamples rebuilds pixel positions from this order, so the
    // two have to change together.
    for (const std::size_t y0 : {std::size_t(0), h - 2}) {
        for (const std::size_t x0 : {std::size_t(0), w - 4}) {
            for (std::size_t y = y0; y < y0 + 2; ++y) {
                for (std::size_t x = x0; x < x0 + 4; ++x) {
                    std::size_t cb, cr;
                    if (layout == tv::kTagYuy2) {
                        // Pixel 5 of row 0 is in pair 2, so its Cb is at byte 9 and its Cr at 11.
                        // Both pixels of a pair visit the same samples, as all pixels do that
                        // share chroma in the other layouts.
                        cb = y * 4 * ((w + 1) / 2) + 4 * (x / 2) + 1, cr = cb + 2;
                    } else if (layout == tv::kTagYvu9) {
                        // The V plane comes first in YVU9, so Cr is placed directly after the luma
                        // and Cb one plane later.
                        cr = w * h + (y / 4) * (w / 4) + x / 4, cb = cr + (w / 4) * (h / 4);
                    } else {
                        const std::size_t cw = (w + 1) / 2;
                        cb = w * h + (y / 2) * cw + x / 2, cr = cb + cw * ((h + 1) / 2);
                    }
                    visit(corner, cb, cr);
                }
            }
            ++corner;
        }
    }
}

}  // namespace

double PullCornerChroma(const std::vector<std::uint8_t>& original, FOURCC layout, int width,
                        int height, unsigned corners, unsigned channels, double t,
                        std::vector<std::uint8_t>& out) {
    double change = 0;
    const bool whole = original.size() >= YcbcrLayoutBytes(layout, width, height);
    // Only corner chroma ever differs from the original: a picture pulled before gets
    // those samples back rather than a copy of every plane.
    if (out.size() == original.size() && whole) {
        // The equal size is the only test made, so a caller that reuses `out` must have had it
        // pulled from this same original; otherwise the other samples would be left from another
        // picture.
        ForCornerChroma(layout, width, height, [&](int, std::size_t cb, std::size_t cr) {
            out[cb] = original[cb];
            out[cr] = original[cr];
        });
    } else {
        out = original;
    }
    // A buffer too short for its layout comes back as an unchanged copy, with a change of 0.
    if (!whole) return change;
    ForCornerChroma(layout, width, height, [&](int corner, std::size_t cb, std::size_t cr) {
        if (!(corners & (1u << corner))) return;
        // Bit 0 of `channels` selects Cb and bit 1 Cr. One that is not selected gets the index
        // out.size(), which the next line skips.
        for (const std::size_t i : {channels & 1 ? cb : out.size(), channels & 2 ? cr : out.size()}) {
            if (i >= out.size()) continue;
            // Moves the sample the fraction `t` of the way to neutral 128: 200 with t 0.25 becomes
            // 182. It starts from `original`, so a sample visited again for another pixel gets the
            // same value and is not pulled further.
            out[i] = std::uint8_t(std::lround(original[i] + t * (128.0 - original[i])));
            // Added once per pixel, not per sample: a 4:2:0 sample under four pixels of a block
            // that moves by 18 adds 4 * 324 = 1296.
            change += (double(out[i]) - original[i]) * (double(out[i]) - original[i]);
        }
    });
    return change;
}

bool CopyPlanesStrip(const std::vector<std::uint8_t>& planes, FOURCC layout, int width,
                     int height, std::vector<std::uint8_t>& strip) {
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // A YVU9 chroma row covers four lines, so a strip four lines high would have one row for both
    // the top and the bottom corners. Such pictures are refused, with `strip` left as it was.
    if (width < 4 || height < 4 || height % 2 != 0 || layout == tv::kTagYvu9 ||
        planes.size() < YcbcrLayoutBytes(layout, width, height))
        return false;
    // The strip is a picture of the same layout and width, 4 lines high, made of the first two and
    // last two lines. Its corner blocks are the full picture's, so the corner functions can run on
    // it with height 4.
    strip.resize(YcbcrLayoutBytes(layout, width, 4));
    const std::size_t lines[4] = {0, 1, h - 2, h - 1};
    if (layout == tv::kTagYuy2) {
        const std::size_t row = 4 * ((w + 1) / 2);
        for (int i = 0; i < 4; ++i)
            std::memcpy(strip.data() + i * row, planes.data() + lines[i] * row, row);
        return true;
    }
    if (layout != tv::kTagI420 && layout != tv::kTagYv12 && layout != tv::kTagT4pl) return false;
    // Luma lines, then each chroma plane's first and last rows (those of the line pairs).
    for (int i = 0; i < 4; ++i)
        std::memcpy(strip.data() + i * w, planes.data() + lines[i] * w, w);
    const bool t4 = layout == tv::kTagT4pl;
    const std::size_t cw = t4 ? w / 4 : (w + 1) / 2, rows = t4 ? h / 2 : (h + 1) / 2;
    for (int plane = 0; plane < 2; ++plane) {
        const std::uint8_t* from = planes.data() + w * h + plane * cw * rows;
        // A chroma plane of the strip has two rows. For 320x240 I420 the second plane is read from
        // 76800 + 19200 and written at 1280 + 320.
        std::uint8_t* to = strip.data() + 4 * w + plane * cw * 2;
        std::memcpy(to, from, cw);
        std::memcpy(to + cw, from + (rows - 1) * cw, cw);
    }
    return true;
}

void CornerBlockSamples(const std::vector<std::uint8_t>& planes, FOURCC layout, int width,
                        int height, std::vector<std::uint8_t>& samples) {
    // Emptied first, so a buffer that is too short, or a picture without full corner blocks,
    // leaves no samples.
    samples.clear();
    if (planes.size() < YcbcrLayoutBytes(layout, width, height)) return;
    const std::size_t w = std::size_t(width);
    std::size_t pixel = 0;  // of the corner blocks, in ForCornerChroma's order
    ForCornerChroma(layout, width, height, [&](int corner, std::size_t cb, std::size_t cr) {
        // `pixel` runs on across corners, 8 to each. Pixel 13 falls in corner 1, where 13 / 4 % 2
        // gives row 1 and 13 % 4 column 1 of the block.
        const std::size_t y = (corner < 2 ? 0 : std::size_t(height) - 2) + pixel / 4 % 2;
        const std::size_t x = (corner % 2 == 0 ? 0 : w - 4) + pixel % 4;
        const std::size_t luma = layout == tv::kTagYuy2 ? y * 4 * ((w + 1) / 2) + 2 * x : y * w + x;
        samples.insert(samples.end(), {planes[luma], planes[cb], planes[cr]});
        ++pixel;
    });
}

void CornerChromaDistances(const std::vector<std::uint8_t>& planes, FOURCC layout, int width,
                           int height, double distance[4]) {
    // Cleared before the size check, so a short buffer reads as four zero distances.
    for (int k = 0; k < 4; ++k) distance[k] = 0;
    if (planes.size() < YcbcrLayoutBytes(layout, width, height)) return;
    ForCornerChroma(layout, width, height, [&](int corner, std::size_t cb, std::size_t cr) {
        // Sums squared distances from neutral for each of a block's 8 pixels: Cb 138 and Cr 128
        // throughout give 8 * 100 = 800.
        for (const std::size_t i : {cb, cr})
            distance[corner] += (planes[i] - 128.0) * (planes[i] - 128.0);
    });
}

namespace {

// For each pixel along one axis of n pixels, the two chroma samples it lies between
// and the weight of the second: samples cover 1 << shift pixels each and are sited at
// their centre.
struct Taps {
    std::vector<int> a, b;
    std::vector<float> t;
};

Taps MakeTaps(int n, int shift) {
    Taps taps;
    const int samples = (n + (1 << shift) - 1) >> shift;
    const float step = float(1 << shift);
    for (int x = 0; x < n; ++x) {
        // With shift 1, pixel 1 lies at 1.5 / 2 - 0.5 = 0.25, between samples 0 and 1 with weight
        // 0.25 on the second; pixel 2 lies at 0.75.
        const float at = (float(x) + 0.5f) / step - 0.5f;  // in sample units
        int i = int(std::floor(at));
        float t = at - float(i);
        // Pixels outside the first or last sample's centre take that sample alone. Pixel 0 at
        // -0.25 would otherwise read sample -1.
        if (i < 0) i = 0, t = 0;
        if (i >= samples - 1) i = samples - 1, t = 0;
        taps.a.push_back(i);
        taps.b.push_back(i + 1 < samples ? i + 1 : i);
        taps.t.push_back(t);
    }
    return taps;
}

std::uint8_t Clamp8(float v) {
    // Rounded before clamping, because converting a float outside 0 to 255 to a byte is undefined.
    const float r = std::nearbyint(v);
    return std::uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

}  // namespace

namespace {

// Three 8-bit planes, the chroma ones subsampled by 1 << shiftW across and 1 << shiftH down.
struct Planes {
    const std::uint8_t* data[3];
    std::size_t stride[3];
    int shiftW, shiftH;
};

void PlanesToBgr(const Planes& p, int w, int h, Bgr24Picture& out) {
    out.Resize(w, h);
    const Taps across = MakeTaps(w, p.shiftW);
    const Taps down = MakeTaps(h, p.shiftH);
    // BT.601: Kr 0.299, Kb 0.114; luma 219 and chroma 224 levels over full scale.
    const float ys = 255.0f / 219.0f, cs = 255.0f / 224.0f;
    // The factors are 2 * (1 - Kr) = 1.402 and 2 * (1 - Kb) = 1.772. Green takes each of them
    // scaled by Kr or Kb over its own weight, 0.587.
    const float crR = cs * 1.402f, cbB = cs * 1.772f;
    const float cbG = cs * 1.772f * 0.114f / 0.587f, crG = cs * 1.402f * 0.299f / 0.587f;
    // Rounded up as in MakeTaps, so the indices in `across` stay inside the two row buffers.
    const int cw = (w + (1 << p.shiftW) - 1) >> p.shiftW;
    std::vector<float> cb(static_cast<std::size_t>(cw)), cr(static_cast<std::size_t>(cw));
    for (int y = 0; y < h; ++y) {
        const float tv = down.t[std::size_t(y)];
        const std::size_t r0 = std::size_t(down.a[std::size_t(y)]);
        const std::size_t r1 = std::size_t(down.b[std::size_t(y)]);
        const std::uint8_t* u0 = p.data[1] + r0 * p.stride[1];
        const std::uint8_t* u1 = p.data[1] + r1 * p.stride[1];
        const std::uint8_t* v0 = p.data[2] + r0 * p.stride[2];
        const std::uint8_t* v1 = p.data[2] + r1 * p.stride[2];
        // Chroma is first blended between two rows for the whole line and centred on 0. The pixel
        // loop then only has to blend across.
        for (int i = 0; i < cw; ++i) {
            cb[std::size_t(i)] = float(u0[i]) + tv * float(u1[i] - u0[i]) - 128.0f;
            cr[std::size_t(i)] = float(v0[i]) + tv * float(v1[i] - v0[i]) - 128.0f;
        }
        const std::uint8_t* Y = p.data[0] + std::size_t(y) * p.stride[0];
        std::uint8_t* o = out.Row(y);
        for (int x = 0; x < w; ++x) {
            const std::size_t a = std::size_t(across.a[std::size_t(x)]);
            const std::size_t b = std::size_t(across.b[std::size_t(x)]);
            const float t = across.t[std::size_t(x)];
            const float u = cb[a] + t * (cb[b] - cb[a]);
            const float v = cr[a] + t * (cr[b] - cr[a]);
            // Luma 16 becomes 0 and 235 becomes 255. Values outside that range are clamped only
            // after chroma has been added, so they still count in the sum.
            const float l = ys * (float(Y[x]) - 16.0f);
            o[3 * x + 0] = Clamp8(l + cbB * u);
            o[3 * x + 1] = Clamp8(l - cbG * u - crG * v);
            o[3 * x + 2] = Clamp8(l + crR * v);
        }
    }
}

}  // namespace

void YcbcrFrameToBgr(const AVFrame* frame, Bgr24Picture& out) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const std::uint64_t kind = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_PAL;
    // The planar flag must be set and the RGB and palette flags clear. The depth has to be 8
    // because PlanesToBgr reads one byte per sample.
    if (!desc || desc->nb_components != 3 || (desc->flags & kind) != AV_PIX_FMT_FLAG_PLANAR ||
        desc->comp[0].depth != 8) {
        Fail("no exact RGB conversion from " +
             std::string(desc ? desc->name : "an unknown pixel format"));
    }
    Planes p{};
    for (int i = 0; i < 3; ++i) {
        p.data[i] = frame->data[i];
        p.stride[i] = std::size_t(frame->linesize[i]);
    }
    p.shiftW = desc->log2_chroma_w;
    p.shiftH = desc->log2_chroma_h;
    PlanesToBgr(p, frame->width, frame->height, out);
}

void YcbcrLayoutToBgr(const std::uint8_t* planes, FOURCC tag, int width, int height,
                      Bgr24Picture& out) {
    // T4PL does not go through a frame, since YcbcrLayoutToFrame repeats each chroma row; read
    // directly, with shifts 2 and 1, the rows are interpolated down the picture.
    if (tag != tv::kTagT4pl) {
        const FramePtr frame = YcbcrLayoutToFrame(planes, tag, width, height);
        YcbcrFrameToBgr(frame.get(), out);
        return;
    }
    // TRQ4's 4x2 blocks as they are, interpolated across and down.
    const std::size_t w = std::size_t(width), cw = w / 4, plane = cw * std::size_t(height / 2);
    const std::uint8_t* c = planes + w * std::size_t(height);
    const Planes p{{planes, c, c + plane}, {w, cw, cw}, 2, 1};
    PlanesToBgr(p, width, height, out);
}

PlaneConverter::~PlaneConverter() {
    if (sws) sws_freeContext(sws);
}

FramePtr ConvertPlanes(PlaneConverter& c, const AVFrame* frame, AVPixelFormat format) {
    FramePtr out = NewFrame(frame->width, frame->height, format);
    // The context is kept while sizes and formats stay the same; otherwise libswscale frees it and
    // returns a new one, so the result must replace the stored pointer. A converter therefore
    // serves one thread at a time.
    c.sws = sws_getCachedContext(c.sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                 frame->width, frame->height, format,
                                 SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT,
                                 nullptr, nullptr, nullptr);
    if (!c.sws) Fail("cannot convert pictures to " + std::string(av_get_pix_fmt_name(format)));
    sws_scale(c.sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
    return out;
}

}  // namespace tavrin
