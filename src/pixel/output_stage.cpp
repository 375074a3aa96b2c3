// SPDX-License-Identifier: MIT
// The output stage: corner check, flip to bottom-up, chroma widening, resampling of a
// woven frame for a destination of another size, and conversion into the caller's bitmap.
#include "pixel/output_stage.h"

#include <cstring>

#include "pixel/converters.h"
#include "pixel/kernels.h"
#include "pixel/scaler.h"

namespace tv {
namespace pixel {

void FlipPlaneScalar(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t rows) {
    for (std::uint32_t r = 0; r < rows / 2; ++r) {
        std::uint8_t* a = plane + std::size_t(r) * rowBytes;
        std::uint8_t* b = plane + std::size_t(rows - 1 - r) * rowBytes;
        std::uint32_t i = 0;
        for (; i + 4 <= rowBytes; i += 4) {
            std::uint32_t ta, tb;
            std::memcpy(&ta, a + i, 4);
            std::memcpy(&tb, b + i, 4);
            std::memcpy(a + i, &tb, 4);
            std::memcpy(b + i, &ta, 4);
        }
        for (; i < rowBytes; ++i) {
            const std::uint8_t t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    }
}

void WidenRow(const std::uint8_t* s, std::uint8_t* d, std::uint32_t n, std::uint32_t i0) {
    for (std::uint32_t i = i0; i < n; ++i) {
        const int prev = s[i == 0 ? 0 : i - 1];
        const int cur = s[i];
        const int next = s[i + 1 < n ? i + 1 : n - 1];
        d[2 * i] = std::uint8_t((prev + 3 * cur) >> 2);
        d[2 * i + 1] = std::uint8_t((3 * cur + next) >> 2);
    }
}

void WidenChromaScalar(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n,
                       std::uint32_t rows) {
    if (n == 0) return;
    for (std::uint32_t k = 0; k < rows; ++k)
        WidenRow(src + std::size_t(k) * n, dst + std::size_t(rows - 1 - k) * 2 * n, n, 0);
}

}  // namespace pixel

void FlipPlane(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t rows, bool mmx,
               const pixel::PixelKernels& kernels) {
    if (mmx) return kernels.flip(plane, rowBytes, rows);
    pixel::FlipPlaneScalar(plane, rowBytes, rows);
}

void WidenChroma(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n, std::uint32_t rows,
                 bool mmx, const pixel::PixelKernels& kernels) {
    if (mmx && n >= 8 && n % 4 == 0) return kernels.widen(src, dst, n, rows);
    pixel::WidenChromaScalar(src, dst, n, rows);
}

bool CornerCheck(std::uint32_t h, std::uint32_t w, const std::uint8_t* y, const std::uint8_t* u,
                 const std::uint8_t* v) {
    // Corners of a frame narrower than 4 or lower than 2 rows do not exist.
    if (w < 4 || h < 2) return false;
    const std::uint32_t cols[8] = {0, 1, 2, 3, w - 4, w - 3, w - 2, w - 1};
    int total = 0;
    for (int corner = 0; corner < 2; ++corner) {
        const std::uint32_t row = corner == 0 ? 0 : h - 1;
        for (std::uint32_t col : cols) {
            const std::uint32_t p = row * w + col;
            const std::uint32_t q = corner == 0 ? p : (w * h) / 2 - w + col;
            int yy = int(y[p]) - 16;
            yy = yy < 0 ? 0 : (yy > 255 ? 255 : yy);
            const int e = (yy * -63) / 219;
            const int f = (yy * -80) / 219;
            const int cu = u[q / 4];
            const int cv = v[q / 4];
            total += (e + 112 < cu && cu < e + 207) ? 1 : 0;
            total += (f + 112 < cv && cv < f + 224) ? 1 : 0;
        }
    }
    return total >= 16;
}

namespace {

// Chroma rows per band of the one-pass ordinary path (an even number, so that every band
// starts on the same row of the 8-bit dither matrices as in a whole-frame conversion):
// two rings of 8 widened rows stay in the first-level cache up to 1920 pixels a row.
constexpr std::uint32_t kBandChromaRows = 8;

// Every output row lies inside the destination bitmap (|biHeight| rows of the padded
// stride from dstBits), whatever the headers say.
bool Fits(const BITMAPINFOHEADER& dst, const RowAddress& first, const void* dstBits, LONG xDst,
          LONG yDst, std::int64_t ow, std::int64_t oh) {
    const std::int64_t width = dst.biWidth;
    const std::int64_t height = AbsHeight(dst);
    const std::int64_t x = xDst > 0 ? xDst : 0;
    const std::int64_t yy = yDst > 0 ? yDst : 0;
    if (ow <= 0 || oh <= 0 || x + ow > width || yy + oh > height) return false;
    const std::int64_t stride = DibStride(dst.biWidth, dst.biBitCount);
    const std::int64_t total = stride * height;
    const std::int64_t rowBytes = (ow * dst.biBitCount) >> 3;
    const std::int64_t start =
        std::int64_t(first.address - static_cast<const std::uint8_t*>(dstBits));
    const std::int64_t last = start + (oh - 1) * std::int64_t(first.stride);
    const std::int64_t lo = start < last ? start : last;
    const std::int64_t hi = start < last ? last : start;
    return lo >= 0 && hi + rowBytes <= total;
}

}  // namespace

int RunOutputStage(std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                   OutputOptions options, OutputBuffers buffers, const BITMAPINFOHEADER& src,
                   const BITMAPINFOHEADER& dst, void* dstBits, LONG xDst, LONG yDst) {
    const bool mmx = options.words[kUseMmxWord] != 0;
    const pixel::PixelKernels& kernels = buffers.kernels;
    const std::int32_t w = src.biWidth;
    const std::int32_t h = src.biHeight;
    const std::int32_t ow = dst.biWidth;
    const std::int32_t oh = std::int32_t(AbsHeight(dst));

    // Shapes the stage can handle: whole quarter-width chroma columns and chroma rows.
    if (w < 4 || w % 4 != 0 || h < 2 || h % 2 != 0 || y == nullptr || u == nullptr ||
        v == nullptr || buffers.workFrame == nullptr || dstBits == nullptr)
        return kOutputRefused;
    RgbConverter convert = nullptr;
    const int bits = dst.biBitCount;
    const RowAddress first = DibRowAddress(dst, dstBits, xDst, yDst);
    if (!SelectRgbConverter(bits, options.words[kUseMmxWord], &convert) ||
        !Fits(dst, first, dstBits, xDst, yDst, ow, oh))
        return kOutputRefused;
    const bool weave = w != ow || h != oh;
    // A destination of the woven picture's own size (w x 2h) takes it as it is: the
    // resampling would be an exact copy, and needs no scaledFrame.
    const bool resample = weave && (ow != w || oh != 2 * h);
    if (resample && buffers.scaledFrame == nullptr) return kOutputRefused;

    // Steps of the resampling path, as unsigned 32-bit divisions.
    const std::int32_t X = std::int32_t((std::uint32_t(w) * 1024u) / std::uint32_t(ow));
    const std::int32_t S = std::int32_t((std::uint32_t(h) * 2048u) / std::uint32_t(oh));

    const bool check = options.words[kCornerCheckOffWord] == 0;
    if (check && !CornerCheck(std::uint32_t(h), std::uint32_t(w), y, u, v)) return kOutputRejected;

    const std::uint32_t uw = std::uint32_t(w);
    const std::uint32_t uh = std::uint32_t(h);
    const std::size_t lumaSize = std::size_t(uw) * uh;
    const std::size_t halfW = uw / 2;
    if (!weave && bits != 16) {
        // The picture goes bottom-up in one pass over bands of output rows: the band's
        // chroma rows widened (in reverse row order) into a small ring in the spare part
        // of workFrame, the luma read straight from the plane, last row first. Every
        // output pixel depends on its own samples only, so the bytes are those of a
        // flipped and widened frame converted as a whole. (The 16-bit dither changes the
        // planes in place by their row numbers and keeps the whole-frame order below.)
        const std::uint32_t n = uw / 4;
        const std::uint32_t chromaRows = uh / 2;
        const std::uint32_t band = chromaRows < kBandChromaRows ? chromaRows : kBandChromaRows;
        std::uint8_t* ringU = buffers.workFrame + lumaSize;
        std::uint8_t* ringV = ringU + band * halfW;
        for (std::uint32_t r0 = 0; r0 < chromaRows; r0 += band) {
            const std::uint32_t rows = chromaRows - r0 < band ? chromaRows - r0 : band;
            const std::size_t from = std::size_t(chromaRows - r0 - rows) * n;
            WidenChroma(u + from, ringU, n, rows, mmx, kernels);
            WidenChroma(v + from, ringV, n, rows, mmx, kernels);
            const std::uint8_t* ly = y + std::size_t(uh - 1 - 2 * r0) * uw;
            std::uint8_t* d = first.address + std::intptr_t(2 * r0) * first.stride;
            if (mmx) {
                pixel::ConvertMmx(kernels, bits, ly, ringU, ringV, w, int(2 * rows), -w,
                                  std::intptr_t(halfW), d, first.stride);
            } else {
                convert(ly, ringU, ringV, w, int(2 * rows), -w, std::intptr_t(halfW), d,
                        first.stride);
            }
        }
        return kOutputWritten;
    }
    std::uint8_t* py;
    std::uint8_t* pu;
    std::uint8_t* pv;
    if (!weave) {
        // The picture goes bottom-up: luma flipped in place, chroma widened in reverse row
        // order into the spare part of workFrame.
        FlipPlane(y, uw, uh, mmx, kernels);
        pu = buffers.workFrame + lumaSize;
        pv = pu + (uh / 2) * halfW;
        WidenChroma(u, pu, uw / 4, uh / 2, mmx, kernels);
        WidenChroma(v, pv, uw / 4, uh / 2, mmx, kernels);
        py = y;
    } else {
        // Two fields woven into w x 2h luma and w/4 x h chroma, resampled to the
        // destination's size.
        FlipPlane(y, uw, 2 * uh, mmx, kernels);
        std::uint8_t* wu = buffers.workFrame;
        std::uint8_t* wv = wu + uh * halfW;
        WidenChroma(u, wu, uw / 4, uh, mmx, kernels);
        WidenChroma(v, wv, uw / 4, uh, mmx, kernels);
        py = y;
        pu = wu;
        pv = wv;
        if (resample) {
            py = buffers.scaledFrame;
            pu = py + std::size_t(ow) * std::size_t(oh);
            pv = pu + std::size_t(oh / 2) * std::size_t(ow / 2);
            ResamplePlane(y, py, 2 * h, w, oh, ow, X, S, kernels);
            ResamplePlane(wu, pu, h, w / 2, oh / 2, ow / 2, X, S, kernels);
            ResamplePlane(wv, pv, h, w / 2, oh / 2, ow / 2, X, S, kernels);
        }
    }
    const int cw = weave ? ow : w;
    const int ch = weave ? oh : h;
    if (bits == 16) PreDither16(py, pu, pv, ch, cw, mmx, kernels);
    if (mmx) {
        pixel::ConvertMmx(kernels, bits, py, pu, pv, cw, ch, cw, cw / 2, first.address, first.stride);
    } else {
        convert(py, pu, pv, cw, ch, cw, cw / 2, first.address, first.stride);
    }
    return kOutputWritten;
}

}  // namespace tv
