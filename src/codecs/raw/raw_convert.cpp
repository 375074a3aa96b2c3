// SPDX-License-Identifier: MIT
#include "codecs/raw/raw_convert.h"

#include <algorithm>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "platform/simd_ladder.h"

namespace tv {
namespace {

// Converts RGB bitmaps to I420, YUY2 and YVU9 frames, turns I420 and YVU9 frames into 24-bit RGB,
// and splits YUY2 frames into planes. For compression, DescribeRgbInput yields a top pointer and a
// signed row step, so the frame functions can number rows from the top for both bitmap
// orientations. They take a kernel from the table of the requested SIMD level and pass it rows,
// pairs or bands. Decompression to RGB runs through ConvertFrame, which groups rows with the same
// chroma and finishes the row ends itself. The kernel ladder is the one thing kept between calls.
const std::uint8_t* Row(const RgbInput& in, int i) {
    return in.top + std::intptr_t(i) * in.downStep;
}

// The n-th of `count` steps of rows (a row, a pair, a band) to convert, counted in the
// order of the bitmap's memory: from the top of a top-down bitmap, from the bottom of a
// bottom-up one, so that the source is read in ascending addresses (which the
// processor's prefetching follows better than a descending walk; each step's output is
// its own, so the order changes no byte).
int InMemoryOrder(const RgbInput& in, int n, int count) {
    // With three steps in a bottom-up bitmap, n = 0, 1, 2 gives 2, 1, 0.
    return in.downStep < 0 ? count - 1 - n : n;
}

// The short last band of a YVU9 frame: two picture rows of w pixels, one sample per
// 8 x 2 pixels (n samples).
template <int Bits>
void Yvu9EncodeShortBand(const std::uint8_t* r0, const std::uint8_t* r1, int w, std::uint8_t* y0,
                         std::uint8_t* y1, std::uint8_t* v, std::uint8_t* u, int n) {
    // Luma is written for all w columns, chroma below just for 8 * n of them: at w = 12 there is
    // one sample, and columns 8 to 11 add nothing to it.
    for (int j = 0; j < w; ++j) {
        const RawPixel a = RawPixelAt<Bits>(r0, j), b = RawPixelAt<Bits>(r1, j);
        y0[j] = std::uint8_t(RawLuma(a.r, a.g, a.b));
        y1[j] = std::uint8_t(RawLuma(b.r, b.g, b.b));
    }
    for (int s = 0; s < n; ++s) {
        std::uint8_t su = 0, sv = 0;
        for (const std::uint8_t* r : {r0, r1}) {
            for (int j = 8 * s; j < 8 * s + 8; ++j) {
                const RawPixel p = RawPixelAt<Bits>(r, j);
                // A block of 8 x 2 has sixteen pixels like the 4 x 4 block of Yvu9EncodeBandOf, so
                // both pass the same two constants.
                su = std::uint8_t(su + RawCb(p.r, p.g, p.b, 4096, 8));
                sv = std::uint8_t(sv + RawCr(p.r, p.g, p.b, 4096, 8));
            }
        }
        u[s] = su;
        v[s] = sv;
    }
}

// w x h x num / den bytes, or 0 when a size is negative or the frame would not fit in
// 31 bits. The product is bounded before it is scaled, so that no pair of 32-bit sizes
// can overflow.
std::uint32_t ScaledBytes(std::int64_t w, std::int64_t h, unsigned num, unsigned den) {
    constexpr std::uint64_t kMax = 0x7FFFFFFF;
    // The limit of 0x80000000 per side keeps the product at or below 2^62, so the multiplication
    // cannot wrap.
    if (w < 0 || h < 0 || std::uint64_t(w) > kMax + 1 || std::uint64_t(h) > kMax + 1) return 0;
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    // From here the pixel count is below 2^31, so multiplying it by the small numerators used in
    // this code stays far inside 64 bits.
    if (pixels > kMax) return 0;
    // The division rounds down: 5 x 3 pixels at 3 / 2 give 22 bytes, where YcbcrFrameBytes counts
    // 27 for I420.
    const std::uint64_t bytes = pixels * num / den;
    return bytes > kMax ? 0 : std::uint32_t(bytes);
}

// ---- scalar models -------------------------------------------------------------------

template <int Bits>
void I420EncodeRowsOf(const std::uint8_t* row0, const std::uint8_t* row1, int w, std::uint8_t* y0,
                      std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    // Handles whole pairs of columns, so the last column of an odd width would be left out;
    // DescribeRgbInput delivers multiples of 4.
    for (int k = 0; k < w / 2; ++k) {
        std::uint8_t su = 0, sv = 0;
        for (int t = 0; t < 2; ++t) {
            const std::uint8_t* r = t == 0 ? row0 : row1;
            std::uint8_t* yo = t == 0 ? y0 : y1;
            for (int j = 2 * k; j < 2 * k + 2; ++j) {
                const RawPixel p = RawPixelAt<Bits>(r, j);
                yo[j] = std::uint8_t(RawLuma(p.r, p.g, p.b));
                // The sum is cut to 8 bits after each pixel and therefore runs modulo 256. A wider
                // accumulator that saturated at the end could give other bytes.
                su = std::uint8_t(su + RawCb(p.r, p.g, p.b, 1024, 32));
                sv = std::uint8_t(sv + RawCr(p.r, p.g, p.b, 1024, 32));
            }
        }
        u[k] = su;
        v[k] = sv;
    }
}

template <int Bits>
void Yuy2EncodeRowOf(const std::uint8_t* row, int w, std::uint8_t* out) {
    for (int k = 0; k < w / 2; ++k) {
        std::uint8_t su = 0, sv = 0;
        for (int j = 2 * k; j < 2 * k + 2; ++j) {
            const RawPixel p = RawPixelAt<Bits>(row, j);
            // Pixel j puts its luma at byte 2 * j, leaving the odd bytes for chroma: pair k = 1
            // has luma at 4 and 6, Cb at 5 and Cr at 7.
            out[2 * j] = std::uint8_t(RawLuma(p.r, p.g, p.b));
            // The two constants go with the number of pixels summed: 512 and 64 for two here, 1024
            // and 32 for four in I420EncodeRowsOf, 4096 and 8 for sixteen in the YVU9 loops. A
            // different block size needs a different pair.
            su = std::uint8_t(su + RawCb(p.r, p.g, p.b, 512, 64));
            sv = std::uint8_t(sv + RawCr(p.r, p.g, p.b, 512, 64));
        }
        out[4 * k + 1] = su;
        out[4 * k + 3] = sv;
    }
}

template <int Bits>
void Yvu9EncodeBandOf(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                      std::uint8_t* v, std::uint8_t* u) {
    // One pass covers a 4 x 4 block, writing sixteen luma samples and one sample of each chroma.
    // Columns past the last multiple of 4 would get neither.
    for (int k = 0; k < w / 4; ++k) {
        std::uint8_t su = 0, sv = 0;
        for (int t = 0; t < 4; ++t) {
            for (int j = 4 * k; j < 4 * k + 4; ++j) {
                const RawPixel p = RawPixelAt<Bits>(rows[t], j);
                yRows[t][j] = std::uint8_t(RawLuma(p.r, p.g, p.b));
                su = std::uint8_t(su + RawCb(p.r, p.g, p.b, 4096, 8));
                sv = std::uint8_t(sv + RawCr(p.r, p.g, p.b, 4096, 8));
            }
        }
        u[k] = su;
        v[k] = sv;
    }
}

}  // namespace

// Fixing the bit count in a wrapper gives the template a plain function that fits the kernel table
// below; the 32-bit and 16-bit forms follow the same pattern.
void I420EncodeRowsScalar(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                          std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    I420EncodeRowsOf<24>(row0, row1, w, y0, y1, u, v);
}
void I420EncodeRows32Scalar(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                            std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    I420EncodeRowsOf<32>(row0, row1, w, y0, y1, u, v);
}
void I420EncodeRows16Scalar(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                            std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    I420EncodeRowsOf<16>(row0, row1, w, y0, y1, u, v);
}

void Yuy2EncodeRowScalar(const std::uint8_t* row, int w, std::uint8_t* out) {
    Yuy2EncodeRowOf<24>(row, w, out);
}
void Yuy2EncodeRow32Scalar(const std::uint8_t* row, int w, std::uint8_t* out) {
    Yuy2EncodeRowOf<32>(row, w, out);
}
void Yuy2EncodeRow16Scalar(const std::uint8_t* row, int w, std::uint8_t* out) {
    Yuy2EncodeRowOf<16>(row, w, out);
}

void Yvu9EncodeBandScalar(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                          std::uint8_t* v, std::uint8_t* u) {
    Yvu9EncodeBandOf<24>(rows, w, yRows, v, u);
}
void Yvu9EncodeBand32Scalar(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                            std::uint8_t* v, std::uint8_t* u) {
    Yvu9EncodeBandOf<32>(rows, w, yRows, v, u);
}
void Yvu9EncodeBand16Scalar(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                            std::uint8_t* v, std::uint8_t* u) {
    Yvu9EncodeBandOf<16>(rows, w, yRows, v, u);
}

void YuvRowToRgb24Scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int n,
                         int shift, std::uint8_t* dst) {
    // Neighbouring pixels share a sample: with shift 2, pixels 0 to 3 read sample 0. The chroma
    // rows must hold ((n - 1) >> shift) + 1 samples, as there is no clamp here.
    for (int j = 0; j < n; ++j) RawYuvToBgr(y[j], u[j >> shift], v[j >> shift], dst + 3 * j);
}

void YuvRowsToRgb24Scalar(const std::uint8_t* const* y, std::uint8_t* const* dst, int rows,
                          const std::uint8_t* u, const std::uint8_t* v, int n, int shift) {
    // All rows of the call use the same u and v, so the caller must pass just rows that share
    // their chroma; ConvertFrame groups them that way.
    for (int t = 0; t < rows; ++t) YuvRowToRgb24Scalar(y[t], u, v, n, shift, dst[t]);
}

void Yuy2UnpackRowsScalar(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                          std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx) {
    // A group is four pixels, 8 bytes, from each of two rows. It gives eight luma samples and one
    // Cb and one Cr, each averaged over four source samples.
    for (int g = 0; g < groups; ++g) {
        const std::uint8_t* A = a + 8 * g;
        const std::uint8_t* B = b + 8 * g;
        for (int t = 0; t < 4; ++t) {
            ya[4 * g + t] = A[2 * t];
            yb[4 * g + t] = B[2 * t];
        }
        if (mmx) {
            // The flag changes the output: four samples of 3 give 12 >> 2 = 3 here, but 0 in the
            // other branch, where each is shifted before the addition and loses its low bits.
            cb[g] = std::uint8_t((A[1] + A[5] + B[1] + B[5]) >> 2);
            cr[g] = std::uint8_t((A[3] + A[7] + B[3] + B[7]) >> 2);
        } else {
            cb[g] = std::uint8_t((A[1] >> 2) + (A[5] >> 2) + (B[1] >> 2) + (B[5] >> 2));
            cr[g] = std::uint8_t((A[3] >> 2) + (A[7] >> 2) + (B[3] >> 2) + (B[7] >> 2));
        }
    }
}

namespace {
const RawKernels kRawScalar = {
    .i420Encode = I420EncodeRowsScalar,
    .yuy2Encode = Yuy2EncodeRowScalar,
    .yvu9Encode = Yvu9EncodeBandScalar,
    .yuvToRgb24 = YuvRowsToRgb24Scalar,
    .yuy2Unpack = Yuy2UnpackRowsScalar,
    .i420Encode32 = I420EncodeRows32Scalar,
    .yuy2Encode32 = Yuy2EncodeRow32Scalar,
    .yvu9Encode32 = Yvu9EncodeBand32Scalar,
    .i420Encode16 = I420EncodeRows16Scalar,
    .yuy2Encode16 = Yuy2EncodeRow16Scalar,
    .yvu9Encode16 = Yvu9EncodeBand16Scalar,
};

// A null answer means that the level has no table of its own; builds without TAVRIN_X86 answer
// null for all levels.
const RawKernels* OwnTable(SimdLevel level) {
#if defined(TAVRIN_X86)
    if (level == SimdLevel::kSsse3) return &kRawSsse3;
    if (level == SimdLevel::kAvx2) return &kRawAvx2;
#else
    (void)level;
#endif
    return nullptr;
}
}  // namespace

const RawKernels& RawTableOfLevel(SimdLevel level) {
    // Initialised by the first call; C++ makes other threads that arrive meanwhile wait until it
    // is complete.
    static const SimdLadder<RawKernels> ladder(kRawScalar, OwnTable);  // built once
    return ladder[level];
}

// ---- geometry --------------------------------------------------------------------------

bool DescribeRgbInput(const BITMAPINFOHEADER& header, const void* bits, RgbInput* out) {
    const int bitCount = header.biBitCount;
    // A refusal leaves *out untouched, so the result must be tested before the description is
    // used.
    if (bitCount != 16 && bitCount != 24 && bitCount != 32) return false;
    if (header.biWidth < 0) return false;
    const std::int64_t rows = AbsHeight(header);
    // The bitmap's real row length, rounded up to a multiple of 4 bytes.
    const std::intptr_t stride = std::intptr_t(DibStride64(header.biWidth, bitCount));
    const auto* base = static_cast<const std::uint8_t*>(bits);
    // The picture is cropped to a multiple of 4 by an even number: 643 x 481 becomes 640 x 480.
    // The stride above still comes from the full width, 1932 bytes at 24 bits, or the rows would
    // drift.
    out->width = header.biWidth & ~3;
    out->height = int(rows & ~std::int64_t(1));
    out->bitCount = bitCount;
    // The coded picture starts one row down when the height is odd: its top row is
    // left out.
    const std::int64_t skip = rows & 1;
    if (header.biHeight < 0) {  // top-down: first row in memory is the top
        out->top = base + std::intptr_t(skip) * stride;
        out->downStep = stride;
    } else {  // bottom-up: last row in memory is the top
        // With 481 rows, the top row is number 480 in memory and is skipped, so `top` is row 479
        // and 480 steps down end at row 0.
        out->top = base + std::intptr_t(rows - 1 - skip) * stride;
        out->downStep = -stride;
    }
    // A bottom-up bitmap with 0 or 1 rows would otherwise get row -1, an address in front of the
    // buffer.
    if (out->height == 0 || out->width == 0) out->top = base;
    return true;
}

std::uint32_t I420FrameBytes(std::int64_t w, std::int64_t h) { return ScaledBytes(w, h, 3, 2); }
std::uint32_t Yuy2FrameBytes(std::int64_t w, std::int64_t h) { return ScaledBytes(w, h, 2, 1); }
std::uint32_t Yvu9FrameBytes(std::int64_t w, std::int64_t h) { return ScaledBytes(w, h, 9, 8); }

Yvu9Geometry Yvu9GeometryFor(int w, int h) {
    Yvu9Geometry g{h / 4, w / 4, 0};
    // One leftover row gets no short band. At 16 x 10 there are 2 bands of 4 samples and a short
    // band of 2, together 10 = 160 / 16 per plane; at 16 x 9 there is no short band.
    if (h - 4 * g.fullBands >= 2) g.shortSamples = w / 8;
    return g;
}

std::uint64_t I420ReadBytes(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) return 0;
    const std::uint64_t luma = std::uint64_t(w) * std::uint64_t(h);
    const std::uint64_t chroma = std::uint64_t(w / 2) * std::uint64_t(h / 2);
    // Counts up to the last byte that I420ToRgb24Frame reads, which can be less than the frame.
    // For 5 x 3 the second chroma plane starts at 15 + 3 = 18 and has 2 samples, so 20 bytes are
    // enough, against 22 from I420FrameBytes. Without chroma samples the converter reads luma
    // alone.
    return chroma == 0 ? luma : luma + luma / 4 + chroma;
}

std::uint64_t Yvu9ReadBytes(std::int64_t w, std::int64_t h) {
    // The upper bounds make the narrowing to int for Yvu9GeometryFor exact.
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 0;
    const std::uint64_t luma = std::uint64_t(w) * std::uint64_t(h);
    const Yvu9Geometry g = Yvu9GeometryFor(int(w), int(h));
    const std::uint64_t chroma =
        std::uint64_t(g.fullBands) * std::uint64_t(g.fullSamples) + std::uint64_t(g.shortSamples);
    // At 6 x 6 one chroma sample is read per plane, the second at 36 + 2, so 39 bytes are needed
    // where Yvu9FrameBytes gives 40.
    return chroma == 0 ? luma : luma + luma / 16 + chroma;
}

std::uint64_t Yuy2ReadBytes(std::int64_t w, std::int64_t h) { return Yuy2FrameBytes(w, h); }

// ---- compression -----------------------------------------------------------------------

void RgbToI420Frame(const RgbInput& in, std::uint8_t* out, SimdLevel level) {
    const int w = in.width, h = in.height;
    const RawKernels& k = RawTableOfLevel(level);
    // Whatever is neither 24 nor 32 is read as 16 bits, which relies on DescribeRgbInput having
    // refused other depths.
    const I420EncodeRows encode = in.bitCount == 24   ? k.i420Encode
                                  : in.bitCount == 32 ? k.i420Encode32
                                                      : k.i420Encode16;
    std::uint8_t* yPlane = out;
    std::uint8_t* uPlane = out + std::size_t(w) * h;
    // The divisions are exact because DescribeRgbInput made w a multiple of 4 and h even.
    std::uint8_t* vPlane = uPlane + std::size_t(w) * h / 4;
    for (int n = 0; n < h / 2; ++n) {
        // Pairs are reordered, not single rows: in a bottom-up bitmap of four rows the first step
        // converts rows 2 and 3. The output offsets use the same i, so the frame stays top-down.
        const int i = 2 * InMemoryOrder(in, n, h / 2);
        std::uint8_t* y0 = yPlane + std::size_t(i) * w;
        encode(Row(in, i), Row(in, i + 1), w, y0, y0 + w, uPlane + std::size_t(i / 2) * (w / 2),
               vPlane + std::size_t(i / 2) * (w / 2));
    }
}

void RgbToYuy2Frame(const RgbInput& in, std::uint8_t* out, SimdLevel level) {
    const int w = in.width, h = in.height;
    const RawKernels& k = RawTableOfLevel(level);
    const Yuy2EncodeRow encode = in.bitCount == 24   ? k.yuy2Encode
                                 : in.bitCount == 32 ? k.yuy2Encode32
                                                     : k.yuy2Encode16;
    for (int n = 0; n < h; ++n) {
        const int i = InMemoryOrder(in, n, h);
        // YUY2 has chroma in each row, so rows are converted singly; a row takes 2 * w bytes.
        encode(Row(in, i), w, out + std::size_t(i) * w * 2);
    }
}

void RgbToYvu9Frame(const RgbInput& in, std::uint8_t* out, SimdLevel level) {
    const int w = in.width, h = in.height;
    const RawKernels& k = RawTableOfLevel(level);
    const Yvu9EncodeBand encode = in.bitCount == 24   ? k.yvu9Encode
                                  : in.bitCount == 32 ? k.yvu9Encode32
                                                      : k.yvu9Encode16;
    const Yvu9Geometry geo = Yvu9GeometryFor(w, h);
    const std::size_t q = std::size_t(w) * h / 16;
    std::uint8_t* yPlane = out;
    std::uint8_t* vPlane = out + std::size_t(w) * h;
    // V is stored before U, the reverse of the I420 order above.
    std::uint8_t* uPlane = vPlane + q;
    for (int band = 0; band < geo.fullBands; ++band) {
        const std::uint8_t* rows[4];
        std::uint8_t* yRows[4];
        for (int t = 0; t < 4; ++t) {
            rows[t] = Row(in, 4 * band + t);
            yRows[t] = yPlane + std::size_t(4 * band + t) * w;
        }
        encode(rows, w, yRows, vPlane + std::size_t(band) * geo.fullSamples,
               uPlane + std::size_t(band) * geo.fullSamples);
    }
    const int i = 4 * geo.fullBands;
    // The height is even, so either nothing or exactly two rows remain after the full bands.
    if (i + 1 >= h) return;
    // The short last band: two rows, one sample per 8 x 2 pixels, right after the full
    // bands in each plane; together they fill the plane exactly.
    std::uint8_t* y0 = yPlane + std::size_t(i) * w;
    std::uint8_t* v = vPlane + std::size_t(geo.fullBands) * geo.fullSamples;
    std::uint8_t* u = uPlane + std::size_t(geo.fullBands) * geo.fullSamples;
    // The short band goes through the portable template at all SIMD levels. At w = 4 it has no
    // chroma samples, but the call is still needed for the luma of its two rows.
    const auto shortBand = in.bitCount == 24   ? Yvu9EncodeShortBand<24>
                           : in.bitCount == 32 ? Yvu9EncodeShortBand<32>
                                               : Yvu9EncodeShortBand<16>;
    shortBand(Row(in, i), Row(in, i + 1), w, y0, y0 + w, v, u, geo.shortSamples);
}

// ---- decompression ---------------------------------------------------------------------

namespace {

// Where a picture row finds its chroma: the row of samples (at this offset in each
// chroma plane), how many samples it has, and how many pixels share one (1 << shift).
struct ChromaRow {
    std::size_t offset;
    int samples;  // 0: the row has none, its pixels take neutral chroma
    int shift;
    // One kernel call takes a single chroma pointer, pixel count and shift, so rows may be joined
    // just when all three fields agree.
    bool operator==(const ChromaRow& o) const {
        return offset == o.offset && samples == o.samples && shift == o.shift;
    }
};

// Converts the picture rows of a frame, up to four that share a chroma row at a time:
// the first pixels through the kernel (their chroma samples exist), the rest of a row
// with its last sample, or neutral chroma where the row has none.
template <typename RowFor>
void ConvertFrame(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                  int w, int h, RgbOutput out, SimdLevel level, RowFor rowFor) {
    const RawKernels& k = RawTableOfLevel(level);
    for (int i = 0; i < h;) {
        const ChromaRow c = rowFor(i);
        // At most four rows are joined, the size of the arrays below. An I420 frame of 5 rows goes
        // as rows 0 and 1, then 2 to 4, because the odd last row reuses the chroma of the pair
        // above it.
        int rows = 1;
        while (rows < 4 && i + rows < h && rowFor(i + rows) == c) ++rows;
        const std::uint8_t* y[4];
        std::uint8_t* dst[4];
        for (int t = 0; t < rows; ++t) {
            y[t] = yPlane + std::size_t(i + t) * w;
            // out.bottom is the bottom picture row and upStep leads to the row above it, so
            // picture row 0 lies h - 1 steps away. A negative upStep serves a top-down
            // destination.
            dst[t] = out.bottom + std::intptr_t(h - 1 - (i + t)) * out.upStep;
        }
        const std::uint8_t* u = uPlane + c.offset;
        const std::uint8_t* v = vPlane + c.offset;
        // The kernel must stop where the chroma samples end. An I420 row of 5 pixels has 2
        // samples, so n is 4 and the loop below colours pixel 4 with sample 1.
        const int n = c.samples <= 0 ? 0 : std::min(w, c.samples << c.shift);
        if (n > 0) k.yuvToRgb24(y, dst, rows, u, v, n, c.shift);
        for (int t = 0; t < rows; ++t) {
            const int cu = c.samples > 0 ? u[c.samples - 1] : 128;
            const int cv = c.samples > 0 ? v[c.samples - 1] : 128;
            for (int j = n; j < w; ++j) RawYuvToBgr(y[t][j], cu, cv, dst[t] + 3 * j);
        }
        i += rows;
    }
}

}  // namespace

void I420ToRgb24Frame(const std::uint8_t* frame, int w, int h, RgbOutput out, SimdLevel level) {
    if (w <= 0 || h <= 0) return;
    const std::uint8_t* uPlane = frame + std::size_t(w) * h;
    // The planes lie where the rounded-down sizes put them: for 5 x 3, Cb starts at 15 and Cr at
    // 18, whereas PlanarPlanes rounds up and would place the second plane at 21.
    const std::uint8_t* vPlane = uPlane + std::size_t(w) * h / 4;
    const int cw = w / 2, ch = h / 2;
    ConvertFrame(frame, uPlane, vPlane, w, h, out, level, [&](int i) {
        // A picture one pixel wide or high has no chroma samples, so it is converted as grey; this
        // also keeps ch - 1 below from becoming -1.
        if (ch == 0 || cw == 0) return ChromaRow{0, 0, 1};
        return ChromaRow{std::size_t(std::min(i / 2, ch - 1)) * cw, cw, 1};
    });
}

void Yvu9ToRgb24Frame(const std::uint8_t* frame, int w, int h, RgbOutput out, SimdLevel level) {
    if (w <= 0 || h <= 0) return;
    const Yvu9Geometry geo = Yvu9GeometryFor(w, h);
    const std::uint8_t* vPlane = frame + std::size_t(w) * h;
    const std::uint8_t* uPlane = vPlane + std::size_t(w) * h / 16;
    ConvertFrame(frame, uPlane, vPlane, w, h, out, level, [&](int i) {
        const Yvu9ChromaRow c = Yvu9ChromaRowFor(geo, i);
        return ChromaRow{c.offset, c.samples, c.shift};
    });
}

Yvu9ChromaRow Yvu9ChromaRowFor(const Yvu9Geometry& geo, int i) {
    const int band = i / 4;
    // In a 16 x 10 frame, row 5 is in band 1 and gets offset 4 with four samples, while row 8
    // falls through to the short band at offset 8 with two samples.
    if (band < geo.fullBands)
        return Yvu9ChromaRow{std::size_t(band) * geo.fullSamples, geo.fullSamples, 2};
    // Tested before the fallback below, since two or three leftover rows have samples of their own
    // when the width is at least 8.
    if (geo.shortSamples > 0) {
        return Yvu9ChromaRow{std::size_t(geo.fullBands) * geo.fullSamples, geo.shortSamples, 3};
    }
    if (geo.fullBands > 0) {  // rows below the last band take its chroma
        // At 16 x 9, row 8 is the one leftover row and reads band 1 again, at offset 4.
        return Yvu9ChromaRow{std::size_t(geo.fullBands - 1) * geo.fullSamples, geo.fullSamples, 2};
    }
    // Reached when there is neither a full nor a short band, as at 4 x 3; zero samples make
    // ConvertFrame use neutral chroma.
    return Yvu9ChromaRow{0, 0, 2};
}

void UnpackYuy2Frame(const std::uint8_t* src, int w, int h, std::uint8_t* y, int yStride,
                     std::uint8_t* cb, std::uint8_t* cr, int cStride, bool mmx, SimdLevel level) {
    const RawKernels& k = RawTableOfLevel(level);
    // The w % 4 columns on the right and the last row of an odd height are not written, so the
    // caller's planes keep their old contents there.
    const int groups = w / 4;
    if (groups <= 0) return;
    // Uses the full width, not 8 * groups, because columns left out by the grouping still take
    // space in the source row.
    const std::size_t rowBytes = std::size_t(w) * 2;
    for (int r = 0; r < h / 2; ++r) {
        const std::uint8_t* a = src + std::size_t(2 * r) * rowBytes;
        k.yuy2Unpack(a, a + rowBytes, groups, y + std::size_t(2 * r) * yStride,
                     y + std::size_t(2 * r + 1) * yStride, cb + std::size_t(r) * cStride,
                     cr + std::size_t(r) * cStride, mmx);
    }
}

}  // namespace tv
