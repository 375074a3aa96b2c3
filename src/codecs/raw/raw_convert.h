// SPDX-License-Identifier: MIT
// Conversions of the raw codecs between RGB bitmaps and the I420, YUY2 and YVU9 layouts.
//
// Frame functions take the caller's buffers as they are; row kernels do the arithmetic
// and exist as a scalar model and as SIMD variants that give identical bytes. Each frame
// function runs the kernel table of the level it is given (RawTableOfLevel): the codecs
// pass the level chosen at their sequence's begin; without one, the processor's now.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpu.h"
#include "platform/types.h"

namespace tv {

// ---- frame level ----------------------------------------------------------------

// An RGB input bitmap as the compressors read it: its top picture row used for coding
// and the signed step from one picture row to the one below it (rows are stepped at
// the bitmap's real stride). width x height is the coded size (width a multiple of 4,
// height even); bitCount is 16 (5-5-5), 24 (B, G, R) or 32 (B, G, R, X).
struct RgbInput {
    const std::uint8_t* top;
    std::intptr_t downStep;
    int width;
    int height;
    int bitCount;
};

// The coded picture of an RGB bitmap: the leftmost (width & ~3) pixels of each row;
// of an odd height the top row is left out. False when the header describes nothing
// that can be coded (a bit count other than 16, 24, 32).
bool DescribeRgbInput(const BITMAPINFOHEADER& header, const void* bits, RgbInput* out);

// Frame sizes in bytes (0 for a size that does not fit in 31 bits).
std::uint32_t I420FrameBytes(std::int64_t w, std::int64_t h);
std::uint32_t Yuy2FrameBytes(std::int64_t w, std::int64_t h);
std::uint32_t Yvu9FrameBytes(std::int64_t w, std::int64_t h);
// The bytes of a frame the decompression reads: the planes up to the last chroma sample
// used, which for sizes that are not whole chroma blocks is below the frame size above
// (a YVU9 frame of 12 x 2 is read in 26 bytes, its header's formula gives 27).
std::uint64_t I420ReadBytes(std::int64_t w, std::int64_t h);
std::uint64_t Yuy2ReadBytes(std::int64_t w, std::int64_t h);
std::uint64_t Yvu9ReadBytes(std::int64_t w, std::int64_t h);

// Compression: each writes exactly the frame of in.width x in.height (the sizes above).
void RgbToI420Frame(const RgbInput& in, std::uint8_t* out, SimdLevel level = CpuSimdLevel());
void RgbToYuy2Frame(const RgbInput& in, std::uint8_t* out, SimdLevel level = CpuSimdLevel());
void RgbToYvu9Frame(const RgbInput& in, std::uint8_t* out, SimdLevel level = CpuSimdLevel());

// A 24-bit destination as the decompressors write it: the bottom picture row and the
// signed step from one row to the row above it (negative for a top-down bitmap).
struct RgbOutput {
    std::uint8_t* bottom;
    std::intptr_t upStep;
};

// I420 frame of w x h to 24-bit RGB with the codec's own arithmetic (the portable path).
// Any w, h >= 0: a last odd column or row takes the nearest chroma sample.
void I420ToRgb24Frame(const std::uint8_t* frame, int w, int h, RgbOutput out,
                      SimdLevel level = CpuSimdLevel());
// YVU9 frame of w x h to 24-bit RGB. Any w, h >= 0 (see Yvu9ChromaRowFor).
void Yvu9ToRgb24Frame(const std::uint8_t* frame, int w, int h, RgbOutput out,
                      SimdLevel level = CpuSimdLevel());

// YVU9 chroma geometry. Full bands of four rows hold w / 4 samples; when the height
// leaves two or three rows below the last full band, those rows form a short band
// stored after the full ones with one sample per 8 x 2 pixels (w / 8 samples, sixteen
// contributions like a 4 x 4 block), which exactly fills what the frame size leaves.
struct Yvu9Geometry {
    int fullBands;     // h / 4
    int fullSamples;   // w / 4
    int shortSamples;  // w / 8 when a short band exists, else 0
};
Yvu9Geometry Yvu9GeometryFor(int w, int h);
// Where picture row i finds its chroma: the offset of its row of samples in each chroma
// plane, how many samples the row has (0: none, the row takes neutral chroma) and how
// many pixels across share one (1 << shift); pixels past the last sample take the last.
struct Yvu9ChromaRow {
    std::size_t offset;
    int samples;
    int shift;
};
Yvu9ChromaRow Yvu9ChromaRowFor(const Yvu9Geometry& geo, int i);

// YUY2 unpacking into the planar frame the output stage reads: the Y plane (yStride
// bytes per row) and quarter-width Cb and Cr planes (cStride bytes per row, w / 4
// samples used, h / 2 rows). Only whole groups of four pixels and whole row pairs are
// unpacked. mmx selects the "MMX" chroma (sum of the four values, then >> 2) over the
// portable one (sum of the four values each >> 2).
void UnpackYuy2Frame(const std::uint8_t* src, int w, int h, std::uint8_t* y, int yStride,
                     std::uint8_t* cb, std::uint8_t* cr, int cStride, bool mmx,
                     SimdLevel level = CpuSimdLevel());

// ---- row kernels -------------------------------------------------------------------

// Two picture rows of w 24-bit pixels (w a multiple of 4) to two Y rows and one U and
// one V row of w / 2 samples (each the 8-bit sum of four quarter-contributions).
using I420EncodeRows = void (*)(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                                std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);
// One picture row of w 24-bit pixels (w a multiple of 4) to one YUY2 row of 2w bytes.
using Yuy2EncodeRow = void (*)(const std::uint8_t* row, int w, std::uint8_t* out);
// Four picture rows of w 24-bit pixels (w a multiple of 4) to four Y rows and one V and
// one U row of w / 4 samples (each the 8-bit sum of sixteen contributions).
using Yvu9EncodeBand = void (*)(const std::uint8_t* const rows[4], int w,
                                std::uint8_t* const yRows[4], std::uint8_t* v, std::uint8_t* u);
// Up to four rows of n pixels that share one chroma row (luma rows y[t], outputs
// dst[t]) to 24-bit RGB with the codec arithmetic: pixel j takes chroma sample
// j >> shift (shift 1 for I420, 2 for YVU9); the caller guarantees the samples exist
// (n <= chroma samples << shift).
using YuvRowsToRgb24 = void (*)(const std::uint8_t* const* y, std::uint8_t* const* dst, int rows,
                                const std::uint8_t* u, const std::uint8_t* v, int n, int shift);
// Two YUY2 rows to two Y rows and one Cb and Cr sample per whole group of four pixels.
using Yuy2UnpackRows = void (*)(const std::uint8_t* a, const std::uint8_t* b, int groups,
                                std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* cb,
                                std::uint8_t* cr, bool mmx);

// The encoders exist for each input depth: 24-bit rows (B, G, R), 32-bit rows (B, G, R
// and an ignored byte) and 16-bit 5-5-5 rows (each channel's five bits put at the top of
// its byte), all with the arithmetic of 24-bit pixels; w and the outputs as above.
struct RawKernels {
    I420EncodeRows i420Encode;
    Yuy2EncodeRow yuy2Encode;
    Yvu9EncodeBand yvu9Encode;
    YuvRowsToRgb24 yuvToRgb24;
    Yuy2UnpackRows yuy2Unpack;
    I420EncodeRows i420Encode32;
    Yuy2EncodeRow yuy2Encode32;
    Yvu9EncodeBand yvu9Encode32;
    I420EncodeRows i420Encode16;
    Yuy2EncodeRow yuy2Encode16;
    Yvu9EncodeBand yvu9Encode16;
};

// The ladder: the scalar models, each replaced by the kernel of the highest level up to
// `level` that this build has (SSSE3 and AVX2 tables). Built once; the level must be one
// the processor has.
const RawKernels& RawTableOfLevel(SimdLevel level);

// The scalar models (also used for the tails of the SIMD kernels).
void I420EncodeRowsScalar(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                          std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);
void Yuy2EncodeRowScalar(const std::uint8_t* row, int w, std::uint8_t* out);
void Yvu9EncodeBandScalar(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                          std::uint8_t* v, std::uint8_t* u);
void I420EncodeRows32Scalar(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                            std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);
void Yuy2EncodeRow32Scalar(const std::uint8_t* row, int w, std::uint8_t* out);
void Yvu9EncodeBand32Scalar(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                            std::uint8_t* v, std::uint8_t* u);
void I420EncodeRows16Scalar(const std::uint8_t* row0, const std::uint8_t* row1, int w,
                            std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);
void Yuy2EncodeRow16Scalar(const std::uint8_t* row, int w, std::uint8_t* out);
void Yvu9EncodeBand16Scalar(const std::uint8_t* const rows[4], int w, std::uint8_t* const yRows[4],
                            std::uint8_t* v, std::uint8_t* u);
void YuvRowToRgb24Scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int n,
                         int shift, std::uint8_t* dst);
void YuvRowsToRgb24Scalar(const std::uint8_t* const* y, std::uint8_t* const* dst, int rows,
                          const std::uint8_t* u, const std::uint8_t* v, int n, int shift);
void Yuy2UnpackRowsScalar(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                          std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx);

#if defined(TAVRIN_X86)
extern const RawKernels kRawSsse3;
extern const RawKernels kRawAvx2;
void RawYuy2UnpackSsse3(const std::uint8_t* a, const std::uint8_t* b, int groups, std::uint8_t* ya,
                        std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr, bool mmx);
#endif

// Pixel j of an RGB row of the given depth as the encoders see it; a 5-5-5 channel c
// becomes c << 3.
struct RawPixel {
    int b, g, r;
};
template <int Bits>
inline RawPixel RawPixelAt(const std::uint8_t* row, int j) {
    if constexpr (Bits == 16) {
        const unsigned w = unsigned(row[2 * j]) | (unsigned(row[2 * j + 1]) << 8);
        return RawPixel{int((w & 0x1F) << 3), int((w >> 2) & 0xF8), int((w >> 7) & 0xF8)};
    } else {
        constexpr int kBytes = Bits / 8;
        return RawPixel{row[kBytes * j], row[kBytes * j + 1], row[kBytes * j + 2]};
    }
}

// The per-pixel arithmetic, shared by the scalar models and the tests.
inline int RawLuma(int r, int g, int b) { return (66 * r + 129 * g + 25 * b) / 256 + 16; }
// Chroma contributions: divisions of signed values truncate toward zero.
inline int RawCb(int r, int g, int b, int div, int bias) {
    return (112 * b - 74 * g - 38 * r) / div + bias;
}
inline int RawCr(int r, int g, int b, int div, int bias) {
    return (112 * r - 94 * g - 18 * b) / div + bias;
}
inline std::uint8_t RawClamp(int x) { return std::uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x)); }
inline void RawYuvToBgr(int y, int u, int v, std::uint8_t* bgr) {
    const int yy = 298 * y;
    bgr[0] = RawClamp((yy + 516 * u - 70816) / 256);
    bgr[1] = RawClamp((yy - 100 * u - 208 * v + 34656) / 256);
    bgr[2] = RawClamp((yy + 409 * v - 57120) / 256);
}

}  // namespace tv
