// SPDX-License-Identifier: MIT
#include "codecs/raw/raw_ycbcr.h"

#include <algorithm>
#include <cstring>

#include "pixel/converters.h"
#include "pixel/ycbcr_rows.h"

namespace tv {
namespace {

// Chroma samples handled at a time, so that the rows in flight stay on the stack.
constexpr int kChunk = 256;

struct RawSource {
    const std::uint8_t* frame;
    int w;
    int h;
    Yvu9Geometry geo;  // YVU9 only
};

// Samples [c0, c1) of chroma rows one sample per two pixels across: rows420 gives row r
// of the 4:2:0 grid (picture rows 2r and 2r + 1), rows422 row i of the 4:2:2 grid.
using ChromaRows = void (*)(const RawSource& s, int row, int c0, int c1, std::uint8_t* u,
                            std::uint8_t* v);

void Neutral(int n, std::uint8_t* u, std::uint8_t* v) {
    std::memset(u, 128, std::size_t(n));
    std::memset(v, 128, std::size_t(n));
}

// ---- I420: w / 2 x h / 2 stored samples
void I420Rows420(const RawSource& s, int r, int c0, int c1, std::uint8_t* u, std::uint8_t* v) {
    // Both counts round down while the destination grid rounds up: a 5 x 5 frame stores 2 x 2
    // samples and is asked for 3 x 3, so the clamps below make column 2 and row 2 repeat the last
    // stored ones.
    const int cw = s.w / 2, ch = s.h / 2;
    if (cw == 0 || ch == 0) return Neutral(c1 - c0, u, v);
    const std::size_t luma = std::size_t(s.w) * s.h;
    const std::size_t row = std::size_t(std::min(r, ch - 1)) * cw;
    const std::uint8_t* su = s.frame + luma + row;
    // V begins luma / 4 bytes after U, whatever cw * ch is: at 5 x 5 that is 6 bytes, not 4.
    const std::uint8_t* sv = s.frame + luma + luma / 4 + row;
    for (int c = c0; c < c1; ++c) {
        const int k = std::min(c, cw - 1);
        u[c - c0] = su[k];
        v[c - c0] = sv[k];
    }
}

void I420Rows422(const RawSource& s, int i, int c0, int c1, std::uint8_t* u, std::uint8_t* v) {
    I420Rows420(s, i / 2, c0, c1, u, v);
}

// ---- YUY2: rows of 2w bytes, Y0 U Y1 V; of an odd width the last pair has no V
void Yuy2Rows422(const RawSource& s, int i, int c0, int c1, std::uint8_t* u, std::uint8_t* v) {
    const std::size_t rowBytes = 2 * std::size_t(s.w);
    const std::uint8_t* row = s.frame + std::size_t(i) * rowBytes;
    for (int c = c0; c < c1; ++c) {
        const std::size_t at = 4 * std::size_t(c);
        u[c - c0] = row[at + 1];
        // An odd width cuts the last pair short: with w = 5 a row has 10 bytes, pair 2 starts at
        // byte 8 and its V would be byte 11, outside the row, so byte 7, the V of the pair before,
        // is used. A width of 1 has no pair before and takes 128.
        v[c - c0] = at + 3 < rowBytes ? row[at + 3] : (c > 0 ? row[at - 1] : 128);
    }
}

void Yuy2Rows420(const RawSource& s, int r, int c0, int c1, std::uint8_t* u, std::uint8_t* v) {
    Yuy2Rows422(s, 2 * r, c0, c1, u, v);
    // At an odd height the last pair has no lower row, and reading one would run past the frame.
    if (2 * r + 1 >= s.h) return;
    // The scratch rows limit c1 - c0 to kChunk samples, so callers must work in chunks.
    std::uint8_t bu[kChunk], bv[kChunk];
    Yuy2Rows422(s, 2 * r + 1, c0, c1, bu, bv);
    for (int c = 0; c < c1 - c0; ++c) {
        u[c] = std::uint8_t((u[c] + bu[c] + 1) >> 1);
        v[c] = std::uint8_t((v[c] + bv[c] + 1) >> 1);
    }
}

// ---- YVU9: the sample of pixel (i, 2c), as the RGB decode finds it
void Yvu9Rows422(const RawSource& s, int i, int c0, int c1, std::uint8_t* u, std::uint8_t* v) {
    const Yvu9ChromaRow row = Yvu9ChromaRowFor(s.geo, i);
    if (row.samples <= 0) return Neutral(c1 - c0, u, v);
    const std::size_t luma = std::size_t(s.w) * s.h;
    const std::uint8_t* sv = s.frame + luma + row.offset;
    // V is stored before U here, the planes luma / 16 bytes apart.
    const std::uint8_t* su = s.frame + luma + luma / 16 + row.offset;
    for (int c = c0; c < c1; ++c) {
        // 2 * c is the left pixel of the pair: with a shift of 2, c = 3 is pixel 6 and takes
        // sample 1. The minimum keeps columns past the stored samples on the last one.
        const int k = std::min((2 * c) >> row.shift, row.samples - 1);
        u[c - c0] = su[k];
        v[c - c0] = sv[k];
    }
}

void Yvu9Rows420(const RawSource& s, int r, int c0, int c1, std::uint8_t* u, std::uint8_t* v) {
    Yvu9Rows422(s, 2 * r, c0, c1, u, v);
}

}  // namespace

unsigned RawYcbcrDestinations(const RawFormat& f) {
    unsigned set = LayoutBit(YcbcrLayout::kI420) | LayoutBit(YcbcrLayout::kYv12) |
                   LayoutBit(YcbcrLayout::kYuy2);
    // Only the YVU9 format offers this layout, and WriteRawYcbcr relies on that: its kYvu9 branch
    // copies the frame without looking at the tag.
    if (f.tag == kTagYvu9) set |= LayoutBit(YcbcrLayout::kYvu9);
    return set;
}

LRESULT RawDecompressQueryFor(const RawFormat& f, const InstanceBase* inst,
                              const DecompressRequest& req) {
    if (YcbcrDestination(inst, req.dst) == YcbcrLayout::kNone) return RawDecompressQuery(f, req);
    DecompressRequest source = req;  // the source and its rectangle, as for RGB
    // With no destination the query judges the source side alone; the YCbCr destination is judged
    // afterwards, against the offered layouts and the source's size.
    source.dst = nullptr;
    const LRESULT result = RawDecompressQuery(f, source);
    if (result != ICERR_OK) return result;
    return YcbcrDestinationQuery(req, RawYcbcrDestinations(f), req.src->biWidth,
                                 AbsHeight(*req.src));
}

void WriteRawYcbcr(const RawFormat& f, const std::uint8_t* frame, int w, int h, YcbcrLayout layout,
                   std::uint8_t* dst, const pixel::PixelKernels& kernels) {
    if (w <= 0 || h <= 0) return;
    const std::size_t luma = std::size_t(w) * std::size_t(h);
    const bool even = w % 2 == 0 && h % 2 == 0;
    // The straight copies: a codec's own layout, and I420 into YV12 (planes swapped).
    if (layout == YcbcrLayout::kYvu9) {
        std::memcpy(dst, frame, f.frameBytes(w, h));
        return;
    }
    if (f.tag == kTagI420 && even && layout != YcbcrLayout::kYuy2) {
        const std::size_t q = luma / 4;
        std::memcpy(dst, frame, luma);
        const bool swap = layout == YcbcrLayout::kYv12;
        // In a 4 x 2 frame U is at byte 8 and V at byte 10; YV12 wants V first, so the swap reads
        // from 10 and then from 8.
        std::memcpy(dst + luma, frame + luma + (swap ? q : 0), q);
        std::memcpy(dst + luma + q, frame + luma + (swap ? 0 : q), q);
        return;
    }
    // An odd width falls through to the general path, since its stored rows end before the last
    // pair's V.
    if (f.tag == kTagYuy2 && w % 2 == 0 && layout == YcbcrLayout::kYuy2) {
        std::memcpy(dst, frame, luma * 2);
        return;
    }
    // Whole pixel pairs: the row kernels.
    if (f.tag == kTagI420 && even && layout == YcbcrLayout::kYuy2) {
        const std::size_t cw = std::size_t(w / 2), q = luma / 4;
        for (int i = 0; i < h; ++i) {
            const std::uint8_t* c = frame + luma + std::size_t(i / 2) * cw;
            PackYuy2(frame + std::size_t(i) * w, c, c + q, dst + std::size_t(i) * 2 * w, w / 2,
                     kernels);
        }
        return;
    }
    if (f.tag == kTagYuy2 && w % 2 == 0 && layout != YcbcrLayout::kYuy2) {
        const PlanarDestination p = PlanarPlanes(layout, dst, w, h);
        const std::size_t rowBytes = 2 * std::size_t(w);
        for (int r = 0; r < (h + 1) / 2; ++r) {
            // At h = 5 the last round passes row 4 as both rows: its luma goes twice to the same
            // place, and the mean of two equal samples is the sample itself.
            const int lower = std::min(2 * r + 1, h - 1);  // a last odd row alone
            SplitYuy2(frame + 2 * r * rowBytes, frame + lower * rowBytes, p.y + 2 * r * std::size_t(w),
                      p.y + lower * std::size_t(w), p.u + r * p.chromaStride,
                      p.v + r * p.chromaStride, w / 2, kernels);
        }
        return;
    }
    // What reaches this point is I420 of an odd width or height, YUY2 of an odd width, or YVU9
    // going to another layout.
    const RawSource s{frame, w, h, Yvu9GeometryFor(w, h)};
    const ChromaRows rows420 =
        f.tag == kTagI420 ? I420Rows420 : (f.tag == kTagYuy2 ? Yuy2Rows420 : Yvu9Rows420);
    const ChromaRows rows422 =
        f.tag == kTagI420 ? I420Rows422 : (f.tag == kTagYuy2 ? Yuy2Rows422 : Yvu9Rows422);
    const int lumaStep = f.tag == kTagYuy2 ? 2 : 1;
    const std::size_t lumaStride = std::size_t(w) * lumaStep;
    const int cw = (w + 1) / 2;
    if (layout == YcbcrLayout::kYuy2) {
        const std::size_t rowBytes = Yuy2RowBytes(w);
        std::uint8_t u[kChunk], v[kChunk];
        for (int i = 0; i < h; ++i) {
            const std::uint8_t* y = frame + std::size_t(i) * lumaStride;
            for (int c0 = 0; c0 < cw; c0 += kChunk) {
                const int c1 = std::min(cw, c0 + kChunk);
                rows422(s, i, c0, c1, u, v);
                // The width passed is what is left of the row, at most the 512 pixels a chunk
                // covers: at w = 601 the second chunk starts at pixel 512 with 45 chroma samples
                // and passes 89 pixels.
                PackYuy2Row(y + std::size_t(2 * c0) * lumaStep, lumaStep, u, v,
                            std::min(w - 2 * c0, 2 * kChunk),
                            dst + std::size_t(i) * rowBytes + 4 * std::size_t(c0), kernels);
            }
        }
        return;
    }
    const PlanarDestination p = PlanarPlanes(layout, dst, w, h);
    if (lumaStep == 1) {
        std::memcpy(p.y, frame, luma);
    } else {
        // Stored rows have no padding, so one run over the whole frame finds the luma on the even
        // bytes, even at an odd width.
        for (std::size_t k = 0; k < luma; ++k) p.y[k] = frame[2 * k];
    }
    for (int r = 0; r < (h + 1) / 2; ++r) {
        for (int c0 = 0; c0 < cw; c0 += kChunk) {
            const int c1 = std::min(cw, c0 + kChunk);
            // The samples go straight into the planes, but the chunks are still needed for the
            // scratch rows in Yuy2Rows420.
            const std::size_t at = std::size_t(r) * p.chromaStride + std::size_t(c0);
            rows420(s, r, c0, c1, p.u + at, p.v + at);
        }
    }
}

LRESULT RawDecompressYcbcr(const RawFormat& f, const InstanceBase* inst,
                           const DecompressRequest& req) {
    // WriteRawYcbcr is given no buffer sizes, so both checks must pass before it runs.
    if (!RawFrameAcceptable(f, inst, req)) return ICERR_BADFORMAT;
    const FrameSize size = SourceSize(*req.src);
    const YcbcrLayout layout = YcbcrLayoutOfTag(req.dst->biCompression);
    if (!YcbcrDestinationHolds(*req.dst, layout, size.w, size.h)) return ICERR_BADFORMAT;
    WriteRawYcbcr(f, static_cast<const std::uint8_t*>(req.srcBits), size.w, size.h, layout,
                  static_cast<std::uint8_t*>(req.dstBits), PixelTableOfLevel(inst->decompressSimd));
    return ICERR_OK;
}

}  // namespace tv
