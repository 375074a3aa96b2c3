// SPDX-License-Identifier: MIT
// YCbCr compression sources: the layouts an instance accepts as compression input once
// its YCbCr formats are on (ICM_TAVRIN_YCBCR), the check of their headers, and where a
// codec finds each pixel's luma and chroma in them. Every layout is top-down, whatever
// the sign of biHeight; include/tavrin/messages.h states them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/ycbcr_destination.h"
#include "platform/types.h"

namespace tv {

// The layout a compression input names when the instance has its YCbCr formats on:
// biCompression I420, YV12, YUY2, YVU9 or T4PL with the layout's biBitCount (12, 12,
// 16, 9, 10: YcbcrBitCount). kNone for every other input, and for every input while the
// switch is off.
YcbcrLayout YcbcrSourceOf(const InstanceBase* inst, const BITMAPINFOHEADER* in);

// Bytes of a w x h source in a layout (YcbcrFrameBytes, T4PL of the size rounded up to
// a multiple of 4 and an even height); 0 when a size is negative or the source would
// not fit in 31 bits.
std::uint32_t YcbcrSourceBytes(YcbcrLayout layout, std::int64_t w, std::int64_t h);

// The header of a YCbCr source is one a codec can read: biSize 40, a colour table of at
// most 256 entries, a width of 0 or more, a size that fits in 31 bits, and a
// biSizeImage of 0 (the layout's size) or at least the layout's size.
bool YcbcrSourceAccepted(const BITMAPINFOHEADER& in);

// A source's planes. Luma of pixel (x, y) is y[y * yStride + x * yStep]; chroma through
// ChromaRowFor.
struct YcbcrSource {
    YcbcrLayout layout;
    int w, h;  // biWidth and |biHeight|
    const std::uint8_t* y;
    std::size_t yStride;
    int yStep;  // 1, or 2 for YUY2
    const std::uint8_t* cb;
    const std::uint8_t* cr;
    std::size_t cStride;  // bytes from one chroma row to the next
    int cStep;            // 1, or 4 for YUY2
};
YcbcrSource DescribeYcbcrSource(const BITMAPINFOHEADER& in, const void* bits);

// The chroma row that picture row y takes its chroma from: pixel x takes sample
// min(x >> shift, samples - 1), at index * step; no samples: neutral chroma (128).
// YVU9 rows follow the YVU9 frame's bands (Yvu9GeometryFor): 4 x 4 blocks, then a last
// band of 8 x 2 blocks when two or three rows remain, as its decoder reads them.
struct ChromaRowView {
    const std::uint8_t* cb;
    const std::uint8_t* cr;
    int step;
    int shift;
    int samples;
};
ChromaRowView ChromaRowFor(const YcbcrSource& s, int y);

inline const std::uint8_t* LumaRow(const YcbcrSource& s, int y) {
    return s.y + std::size_t(y) * s.yStride;
}

// The chroma of n target blocks of (1 << bx) x (1 << rowsLog2) pixels, side by side from
// column 0 and pixel row y0: each the mean of the chroma of the block's pixels, rounded
// half up (every pixel taking the sample that covers it). Stored at cbOut[j * outStep]
// and crOut[j * outStep]. bx + rowsLog2 is at least 1.
void ChromaBlockMeans(const YcbcrSource& s, int y0, int rowsLog2, int bx, int n,
                      std::uint8_t* cbOut, std::uint8_t* crOut, int outStep);

}  // namespace tv
