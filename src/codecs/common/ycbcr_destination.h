// SPDX-License-Identifier: MIT
// YCbCr destinations of a decompression, offered while an instance has its YCbCr formats
// turned on (the private ICM_TAVRIN_YCBCR message): their layouts and sizes, the checks
// a decompression query makes on them, and the packing of a YUY2 row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/protocol.h"

namespace tv {
namespace pixel {
struct PixelKernels;
}

enum class YcbcrLayout : int { kNone = 0, kT4pl, kI420, kYv12, kYuy2, kYvu9 };

// A set of layouts, as a query accepts them.
constexpr unsigned LayoutBit(YcbcrLayout layout) { return 1u << unsigned(layout); }

// The layout a biCompression names; kNone for every other tag (BI_RGB among them).
YcbcrLayout YcbcrLayoutOfTag(DWORD compression);
// The YCbCr layout of a destination this instance may be asked for: kNone when the
// instance's switch is off, when there is no destination or when its tag is no YCbCr one.
YcbcrLayout YcbcrDestination(const InstanceBase* inst, const BITMAPINFOHEADER* dst);
// The biBitCount a destination of the layout carries: 10 (T4PL), 12, 12, 16, 9.
WORD YcbcrBitCount(YcbcrLayout layout);
// Bytes of a destination of w x h pixels (w, h >= 0); for T4PL w and h are the frame's
// coded size. 0 when the size does not fit in 31 bits.
std::uint32_t YcbcrFrameBytes(YcbcrLayout layout, std::int64_t w, std::int64_t h);

// The query's check of a YCbCr destination for a source picture of w x h, once the
// source and its rectangle have been checked: ICERR_BADFORMAT unless the layout is one
// of `accepted`, biSize is 40, biBitCount is the layout's, biWidth is w and |biHeight| is h
// (no YCbCr destination is resampled), the destination rectangle is w x h and biSizeImage
// is 0 or at least the frame; ICERR_BADPARAM when the rectangle does not start at (0, 0).
LRESULT YcbcrDestinationQuery(const DecompressRequest& req, unsigned accepted, std::int64_t w,
                              std::int64_t h);
// The frame message's check: a destination whose biSizeImage is 0 or holds the frame.
bool YcbcrDestinationHolds(const BITMAPINFOHEADER& dst, YcbcrLayout layout, std::int64_t w,
                           std::int64_t h);

// Planes of a 4:2:0 destination (I420 or YV12) of w x h: Y, then Cb and Cr of
// ((w + 1) / 2) x ((h + 1) / 2) in the layout's order.
struct PlanarDestination {
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
    std::size_t chromaStride;
};
PlanarDestination PlanarPlanes(YcbcrLayout layout, std::uint8_t* bits, int w, int h);
// Bytes of one row of a YUY2 destination of width w: 2 ((w + 1) / 2) pixels.
constexpr std::size_t Yuy2RowBytes(int w) { return 4 * std::size_t((w + 1) / 2); }

// One YUY2 row of w pixels from a luma row (samples lumaStep bytes apart) and the row's
// (w + 1) / 2 Cb and Cr samples; of an odd w the last pixel's luma is used twice. kernels:
// the sequence's pixel kernels (PixelTableOfLevel).
void PackYuy2Row(const std::uint8_t* y, int lumaStep, const std::uint8_t* u, const std::uint8_t* v,
                 int w, std::uint8_t* out, const pixel::PixelKernels& kernels);

}  // namespace tv
