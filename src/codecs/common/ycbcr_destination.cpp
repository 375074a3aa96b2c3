// SPDX-License-Identifier: MIT
#include "codecs/common/ycbcr_destination.h"

#include "pixel/ycbcr_rows.h"

namespace tv {

// Turns a destination's compression tag into a layout and derives bit count, frame size and plane
// addresses from it. A query resolves the tag first, then compares header, rectangle and size with
// that layout and returns at the first mismatch. The functions keep no state; PlanarPlanes and
// PackYuy2Row take their sizes and pointers as given and test none of them.
YcbcrLayout YcbcrLayoutOfTag(DWORD compression) {
    switch (compression) {
        case kTagT4pl:
            return YcbcrLayout::kT4pl;
        case kTagI420:
            return YcbcrLayout::kI420;
        case kTagYv12:
            return YcbcrLayout::kYv12;
        case kTagYuy2:
            return YcbcrLayout::kYuy2;
        case kTagYvu9:
            return YcbcrLayout::kYvu9;
        default:
            return YcbcrLayout::kNone;
    }
}

YcbcrLayout YcbcrDestination(const InstanceBase* inst, const BITMAPINFOHEADER* dst) {
    if (dst == nullptr || inst->options.words[kYcbcrWord] == 0) return YcbcrLayout::kNone;
    return YcbcrLayoutOfTag(dst->biCompression);
}

WORD YcbcrBitCount(YcbcrLayout layout) {
    switch (layout) {
        case YcbcrLayout::kT4pl:
            return 10;
        case YcbcrLayout::kI420:
        case YcbcrLayout::kYv12:
            return 12;
        case YcbcrLayout::kYuy2:
            return 16;
        case YcbcrLayout::kYvu9:
            return 9;
        default:
            return 0;
    }
}

std::uint32_t YcbcrFrameBytes(YcbcrLayout layout, std::int64_t w, std::int64_t h) {
    if (w < 0 || h < 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 0;
    const std::uint64_t W = std::uint64_t(w), H = std::uint64_t(h);
    std::uint64_t bytes = 0;
    switch (layout) {
        case YcbcrLayout::kT4pl:
            bytes = W * H + 2 * ((W / 4) * (H / 2));
            break;
        case YcbcrLayout::kI420:
        case YcbcrLayout::kYv12:
            // Chroma is rounded up in both directions: 5 x 3 pixels take 15 + 2 * (3 * 2) = 27
            // bytes.
            bytes = W * H + 2 * (((W + 1) / 2) * ((H + 1) / 2));
            break;
        case YcbcrLayout::kYuy2:
            bytes = 4 * ((W + 1) / 2) * H;
            break;
        case YcbcrLayout::kYvu9:  // the stored frame's size
            bytes = W * H * 9 / 8;
            break;
        default:
            return 0;
    }
    // An empty frame also gives 0, so a caller has to look at w and h to tell it from one that is
    // too large.
    return bytes > 0x7FFFFFFFu ? 0 : std::uint32_t(bytes);
}

LRESULT YcbcrDestinationQuery(const DecompressRequest& req, unsigned accepted, std::int64_t w,
                              std::int64_t h) {
    const BITMAPINFOHEADER& d = *req.dst;
    const YcbcrLayout layout = YcbcrLayoutOfTag(d.biCompression);
    // An unknown tag becomes kNone, whose bit is 1, so it is refused here as long as `accepted`
    // leaves bit 0 clear.
    if ((accepted & LayoutBit(layout)) == 0 || d.biSize != 40 || d.biBitCount != YcbcrBitCount(layout))
        return ICERR_BADFORMAT;
    if (d.biWidth != w || AbsHeight(d) != h) return ICERR_BADFORMAT;
    const std::int64_t dx = req.dxDst == -1 ? w : req.dxDst;
    // A dyDst of -1 stands for the whole height, so it has to be caught before the sign is
    // dropped, or it would read as one row.
    const std::int64_t dy = req.dyDst == -1 ? h : Magnitude(req.dyDst);
    if (dx != w || dy != h) return ICERR_BADFORMAT;
    if (req.xDst != 0 || req.yDst != 0) return ICERR_BADPARAM;
    const std::uint32_t bytes = YcbcrFrameBytes(layout, w, h);
    // The zero test is needed beside the size check: with bytes at 0, YcbcrDestinationHolds
    // accepts whatever biSizeImage says.
    if ((bytes == 0 && w != 0 && h != 0) || !YcbcrDestinationHolds(d, layout, w, h))
        return ICERR_BADFORMAT;
    return ICERR_OK;
}

bool YcbcrDestinationHolds(const BITMAPINFOHEADER& dst, YcbcrLayout layout, std::int64_t w,
                           std::int64_t h) {
    return dst.biSizeImage == 0 || dst.biSizeImage >= YcbcrFrameBytes(layout, w, h);
}

PlanarDestination PlanarPlanes(YcbcrLayout layout, std::uint8_t* bits, int w, int h) {
    const std::size_t cs = std::size_t((w + 1) / 2);
    std::uint8_t* first = bits + std::size_t(w) * std::size_t(h);
    // For 5 x 3 pixels cs is 3, so the chroma planes start at bytes 15 and 21.
    std::uint8_t* second = first + cs * std::size_t((h + 1) / 2);
    if (layout == YcbcrLayout::kYv12) return PlanarDestination{bits, second, first, cs};
    return PlanarDestination{bits, first, second, cs};
}

void PackYuy2Row(const std::uint8_t* y, int lumaStep, const std::uint8_t* u, const std::uint8_t* v,
                 int w, std::uint8_t* out, const pixel::PixelKernels& kernels) {
    const int pairs = w / 2;
    if (lumaStep == 1) {
        PackYuy2(y, u, v, out, pairs, kernels);
    } else {
        // With a step of 2 the luma can come straight from a YUY2 row: pixels 0, 1, 2 are read at
        // bytes 0, 2, 4.
        const std::size_t s = std::size_t(lumaStep);
        for (int c = 0; c < pairs; ++c) {
            out[4 * c] = y[2 * c * s];
            out[4 * c + 1] = u[c];
            out[4 * c + 2] = y[(2 * c + 1) * s];
            out[4 * c + 3] = v[c];
        }
    }
    // For w = 5 the loop has filled bytes 0 to 7; this writes 8 to 11 with chroma sample 2,
    // completing the 12 bytes of Yuy2RowBytes(5).
    if (w % 2 != 0) {
        const std::uint8_t last = y[std::size_t(w - 1) * std::size_t(lumaStep)];
        out[4 * pairs] = last;
        out[4 * pairs + 1] = u[pairs];
        out[4 * pairs + 2] = last;
        out[4 * pairs + 3] = v[pairs];
    }
}

}  // namespace tv
