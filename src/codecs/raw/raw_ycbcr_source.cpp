// SPDX-License-Identifier: MIT
#include "codecs/raw/raw_ycbcr_source.h"

#include <cstring>

#include "codecs/raw/raw_convert.h"
#include "pixel/converters.h"
#include "pixel/ycbcr_rows.h"

namespace tv {
namespace {

// Luma row y of the source, W samples, to out.
void CopyLuma(const YcbcrSource& s, int y, int W, std::uint8_t* out, int outStep) {
    const std::uint8_t* row = LumaRow(s, y);
    if (s.yStep == 1 && outStep == 1) {
        std::memcpy(out, row, std::size_t(W));
        return;
    }
    // An outStep of 2 fills just the even bytes of a YUY2 row and leaves the odd ones for the
    // chroma.
    for (int x = 0; x < W; ++x) out[std::size_t(x) * outStep] = row[std::size_t(x) * s.yStep];
}

bool Planar420(const YcbcrSource& s) {
    return s.layout == YcbcrLayout::kI420 || s.layout == YcbcrLayout::kYv12;
}

}  // namespace

void YcbcrToI420Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level) {
    std::uint8_t* u = out + std::size_t(W) * H;
    // U comes before V with nothing between the planes: in an 8 x 4 frame U starts at byte 32 and
    // V at byte 40.
    std::uint8_t* v = u + std::size_t(W / 2) * (H / 2);
    if (s.layout == YcbcrLayout::kYuy2) {  // the rounded mean of the two rows
        const pixel::PixelKernels& k = PixelTableOfLevel(level);
        for (int r = 0; r < H / 2; ++r) {
            // Each call writes two luma rows and one row of each chroma plane, so an odd H would
            // leave its last row unwritten.
            SplitYuy2(LumaRow(s, 2 * r), LumaRow(s, 2 * r + 1), out + std::size_t(2 * r) * W,
                      out + std::size_t(2 * r + 1) * W, u + std::size_t(r) * (W / 2),
                      v + std::size_t(r) * (W / 2), W / 2, k);
        }
        return;
    }
    for (int y = 0; y < H; ++y) CopyLuma(s, y, W, out + std::size_t(y) * W, 1);
    for (int r = 0; r < H / 2; ++r) {
        std::uint8_t* ur = u + std::size_t(r) * (W / 2);
        std::uint8_t* vr = v + std::size_t(r) * (W / 2);
        if (Planar420(s)) {  // the same grid: a copy (of the first W / 2 samples)
            std::memcpy(ur, s.cb + std::size_t(r) * s.cStride, std::size_t(W / 2));
            std::memcpy(vr, s.cr + std::size_t(r) * s.cStride, std::size_t(W / 2));
        } else {
            // One block makes one output sample, its height and width given as powers of two: 1, 1
            // is 2 x 2 pixels, starting at picture row 2 * r.
            ChromaBlockMeans(s, 2 * r, 1, 1, W / 2, ur, vr, 1);
        }
    }
}

void YcbcrToYuy2Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level) {
    const pixel::PixelKernels& k = PixelTableOfLevel(level);
    const std::size_t rowBytes = std::size_t(W) * 2;
    for (int y = 0; y < H; ++y) {
        std::uint8_t* o = out + std::size_t(y) * rowBytes;
        if (s.layout == YcbcrLayout::kYuy2) {  // the same layout: a copy of the row's start
            std::memcpy(o, LumaRow(s, y), rowBytes);
            continue;
        }
        if (Planar420(s)) {  // each chroma row serves two rows
            // Rows 6 and 7, for example, both take chroma row 3.
            const std::size_t c = std::size_t(y / 2) * s.cStride;
            PackYuy2(LumaRow(s, y), s.cb + c, s.cr + c, o, W / 2, k);
            continue;
        }
        CopyLuma(s, y, W, o, 2);
        // The chroma fills bytes 1 and 3 of each group of four, between the luma CopyLuma has put
        // at 0 and 2; a block is one row by two pixels.
        ChromaBlockMeans(s, y, 0, 1, W / 2, o + 1, o + 3, 4);
    }
}

void YcbcrToYvu9Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel) {
    // Only a source of exactly this size can be copied in one piece, since the plane offsets
    // depend on W and H.
    if (s.layout == YcbcrLayout::kYvu9 && s.w == W && s.h == H) {  // the source is the frame
        std::memcpy(out, s.y, Yvu9FrameBytes(W, H));
        return;
    }
    const Yvu9Geometry g = Yvu9GeometryFor(W, H);
    std::uint8_t* v = out + std::size_t(W) * H;
    // V comes first: at 8 x 4 it starts at byte 32 and U at byte 34.
    std::uint8_t* u = v + std::size_t(W) * H / 16;
    for (int y = 0; y < H; ++y) CopyLuma(s, y, W, out + std::size_t(y) * W, 1);
    const std::size_t samples = std::size_t(g.fullBands) * g.fullSamples + std::size_t(g.shortSamples);
    if (s.layout == YcbcrLayout::kYvu9) {
        // The coded size keeps the source's bands and samples per band: the chroma planes
        // are the source's.
        std::memcpy(v, s.cr, samples);
        std::memcpy(u, s.cb, samples);
        return;
    }
    for (int band = 0; band < g.fullBands; ++band) {
        const std::size_t at = std::size_t(band) * g.fullSamples;
        ChromaBlockMeans(s, 4 * band, 2, 2, g.fullSamples, u + at, v + at, 1);
    }
    if (g.shortSamples > 0) {
        const std::size_t at = std::size_t(g.fullBands) * g.fullSamples;
        // The rows left under the full bands get blocks 2 high and 8 wide: with H = 6 and one full
        // band they start at row 4, and their samples follow that band's in each plane.
        ChromaBlockMeans(s, 4 * g.fullBands, 1, 3, g.shortSamples, u + at, v + at, 1);
    }
}

}  // namespace tv
