// SPDX-License-Identifier: MIT
#include "codecs/common/ycbcr_source.h"

#include <algorithm>

#include "codecs/common/protocol.h"
#include "codecs/raw/raw_convert.h"
#include "platform/bitmap.h"

namespace tv {
namespace {

// Describes a YCbCr bitmap as pointers, strides and steps, so that callers read luma and chroma
// the same way in all layouts. The header is matched to a layout and its size checked first;
// DescribeYcbcrSource then computes addresses without testing them. ChromaRowFor picks the samples
// for one picture row from that description, and ChromaBlockMeans averages several such rows into
// target blocks. Nothing is kept between calls.
constexpr std::uint64_t kMax31 = 0x7FFFFFFF;

// Chroma samples per row and rows of the planar 4:2:0 layouts, rounded up.
constexpr std::uint64_t Half(std::uint64_t v) { return (v + 1) / 2; }

// T4PL planes: the coded size rounded up (width to a multiple of 4, height to even).
constexpr std::uint64_t Round4Up(std::uint64_t v) { return (v + 3) & ~std::uint64_t(3); }
constexpr std::uint64_t Round2Up(std::uint64_t v) { return (v + 1) & ~std::uint64_t(1); }

YcbcrLayout LayoutOf(const BITMAPINFOHEADER& h) {
    const YcbcrLayout layout = YcbcrLayoutOfTag(h.biCompression);
    // A known tag with another layout's bit count is treated as no YCbCr input at all.
    return h.biBitCount == YcbcrBitCount(layout) ? layout : YcbcrLayout::kNone;
}

}  // namespace

YcbcrLayout YcbcrSourceOf(const InstanceBase* inst, const BITMAPINFOHEADER* in) {
    if (inst == nullptr || in == nullptr || inst->options.words[kYcbcrWord] == 0) {
        return YcbcrLayout::kNone;
    }
    return LayoutOf(*in);
}

std::uint32_t YcbcrSourceBytes(YcbcrLayout layout, std::int64_t w, std::int64_t h) {
    if (w < 0 || h < 0 || std::uint64_t(w) > kMax31 || std::uint64_t(h) > kMax31) return 0;
    if (layout == YcbcrLayout::kT4pl) {
        // A 6 x 3 source is sized as 8 x 4, which is 32 + 2 * (2 * 2) = 40 bytes. A width of
        // 0x7FFFFFFF rounds up to 0x80000000, which YcbcrFrameBytes answers with 0.
        return YcbcrFrameBytes(layout, std::int64_t(Round4Up(std::uint64_t(w))),
                               std::int64_t(Round2Up(std::uint64_t(h))));
    }
    return YcbcrFrameBytes(layout, w, h);
}

bool YcbcrSourceAccepted(const BITMAPINFOHEADER& in) {
    const YcbcrLayout layout = LayoutOf(in);
    if (layout == YcbcrLayout::kNone || in.biSize != 40 || in.biClrUsed > 256 || in.biWidth < 0) {
        return false;
    }
    const std::int64_t w = in.biWidth, h = AbsHeight(in);
    if (w > 0 && h > 0 && YcbcrSourceBytes(layout, w, h) == 0) return false;
    // This still matters when the width is 0, where the size test above is skipped:
    // DescribeYcbcrSource narrows the height to int.
    if (h > std::int64_t(kMax31)) return false;
    // A source that says how many bytes it holds is never read past them.
    const std::uint32_t need = w > 0 && h > 0 ? YcbcrSourceBytes(layout, w, h) : 0;
    return in.biSizeImage == 0 || in.biSizeImage >= need;
}

// Expects a header that YcbcrSourceAccepted has passed. The result points into `bits`, so it is
// valid just as long as that memory is; for kNone the chroma pointers stay null.
YcbcrSource DescribeYcbcrSource(const BITMAPINFOHEADER& in, const void* bits) {
    YcbcrSource s{};
    s.layout = LayoutOf(in);
    s.w = int(in.biWidth);
    s.h = int(AbsHeight(in));
    const auto* base = static_cast<const std::uint8_t*>(bits);
    const std::size_t W = std::size_t(s.w), H = std::size_t(s.h);
    s.y = base;
    s.yStride = W;
    s.yStep = 1;
    s.cStep = 1;
    switch (s.layout) {
        case YcbcrLayout::kI420:
        case YcbcrLayout::kYv12: {
            const std::size_t cw = Half(W), plane = cw * Half(H);
            const std::uint8_t* first = base + W * H;
            const bool yv12 = s.layout == YcbcrLayout::kYv12;
            // YV12 stores Cr before Cb, so the two pointers swap and the code that reads them
            // needs no case for it.
            s.cb = yv12 ? first + plane : first;
            s.cr = yv12 ? first : first + plane;
            s.cStride = cw;
            break;
        }
        case YcbcrLayout::kYuy2:
            s.yStride = 4 * Half(W);
            // Two pixels share four bytes in the order Y, Cb, Y, Cr: luma is 2 bytes apart, while
            // Cb from byte 1 and Cr from byte 3 are 4 apart.
            s.yStep = 2;
            s.cb = base + 1;
            s.cr = base + 3;
            s.cStride = s.yStride;
            s.cStep = 4;
            break;
        case YcbcrLayout::kYvu9:  // V, then U; rows addressed by ChromaRowFor
            s.cr = base + W * H;
            // The product is divided as a whole, as in RgbToYvu9Frame; dividing W and H separately
            // would move this plane for sizes that are not multiples of 4.
            s.cb = s.cr + W * H / 16;
            s.cStride = W / 4;
            break;
        case YcbcrLayout::kT4pl: {
            const std::size_t cw = Round4Up(W), ch = Round2Up(H);
            // Luma rows are the rounded width apart: a picture 6 pixels wide has rows 8 bytes
            // apart.
            s.yStride = cw;
            s.cb = base + cw * ch;
            s.cr = s.cb + (cw / 4) * (ch / 2);
            s.cStride = cw / 4;
            break;
        }
        case YcbcrLayout::kNone:
            break;
    }
    return s;
}

ChromaRowView ChromaRowFor(const YcbcrSource& s, int y) {
    ChromaRowView v{nullptr, nullptr, s.cStep, 1, 0};
    std::size_t offset = 0;
    switch (s.layout) {
        case YcbcrLayout::kI420:
        case YcbcrLayout::kYv12:
            offset = std::size_t(y / 2) * s.cStride;
            v.samples = int(Half(std::uint64_t(s.w)));
            break;
        case YcbcrLayout::kYuy2:
            offset = std::size_t(y) * s.cStride;
            v.samples = int(Half(std::uint64_t(s.w)));
            break;
        case YcbcrLayout::kT4pl:
            offset = std::size_t(y / 2) * s.cStride;
            v.shift = 2;
            v.samples = int(s.cStride);
            break;
        case YcbcrLayout::kYvu9: {
            // Makes the same choice as Yvu9ChromaRowFor, so the two must change together. In a 16
            // x 10 frame, row 8 is in band 2, past the two full bands, and gets offset 8, two
            // samples and a shift of 3.
            const Yvu9Geometry g = Yvu9GeometryFor(s.w, s.h);
            const int band = y / 4;
            v.shift = 2;
            v.samples = g.fullSamples;
            if (band < g.fullBands) {
                offset = std::size_t(band) * g.fullSamples;
            } else if (g.shortSamples > 0) {
                offset = std::size_t(g.fullBands) * g.fullSamples;
                v.shift = 3;
                v.samples = g.shortSamples;
            } else if (g.fullBands > 0) {  // rows below the last band take its chroma
                offset = std::size_t(g.fullBands - 1) * g.fullSamples;
            } else {
                v.samples = 0;
            }
            break;
        }
        case YcbcrLayout::kNone:
            return v;
    }
    // Without samples both pointers stay null, so a caller must test `samples` before reading.
    if (v.samples > 0) {
        v.cb = s.cb + offset;
        v.cr = s.cr + offset;
    }
    return v;
}

void ChromaBlockMeans(const YcbcrSource& s, int y0, int rowsLog2, int bx, int n,
                      std::uint8_t* cbOut, std::uint8_t* crOut, int outStep) {
    const int rows = 1 << rowsLog2;
    const int total = bx + rowsLog2;
    // Room for eight rows, so rowsLog2 must not exceed 3.
    ChromaRowView views[8];
    for (int r = 0; r < rows; ++r) views[r] = ChromaRowFor(s, y0 + r);
    for (int j = 0; j < n; ++j) {
        std::uint32_t sumCb = 0, sumCr = 0;
        for (int r = 0; r < rows; ++r) {
            const ChromaRowView& v = views[r];
            if (v.samples <= 0) {
                // Neutral chroma gets the weight of the row's 1 << bx pixels, so the final shift
                // by `total` still divides by the right count.
                sumCb += 128u << bx;
                sumCr += 128u << bx;
                continue;
            }
            // The block's pixels take samples first .. last, (1 << shift) pixels each
            // (the whole block one sample when it is no wider than a sample).
            const int width = 1 << bx;
            // With bx = 3 and shift = 1, a row of the block takes four samples of weight 2; with
            // bx = 1 and shift = 2 it takes one sample of weight 2.
            const int per = bx <= v.shift ? width : (1 << v.shift);
            for (int x = j * width; x < (j + 1) * width; x += per) {
                // The clamp repeats the last sample for pixels beyond the chroma row's end.
                const std::size_t at = std::size_t(std::min(x >> v.shift, v.samples - 1)) * v.step;
                sumCb += std::uint32_t(v.cb[at]) * std::uint32_t(per);
                sumCr += std::uint32_t(v.cr[at]) * std::uint32_t(per);
            }
        }
        // A total of 0 would make this shift negative, hence the minimum of 1. For a 2 x 2 block
        // with sum 10, (10 + 2) >> 2 gives 3, the mean 2.5 rounded up.
        const std::uint32_t half = 1u << (total - 1);
        cbOut[std::size_t(j) * outStep] = std::uint8_t((sumCb + half) >> total);
        crOut[std::size_t(j) * outStep] = std::uint8_t((sumCr + half) >> total);
    }
}

}  // namespace tv
