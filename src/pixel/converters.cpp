// SPDX-License-Identifier: MIT
// The 16-, 24- and 32-bit converters: portable full-precision variants, the scalar
// models of the reduced-precision variants, the entry points that run the SIMD kernels,
// and the dither applied before 16-bit conversion.
#include "pixel/converters.h"

#include "pixel/kernels.h"
#include "pixel/palette.h"
#include "pixel/row_walker.h"
#include "pixel/tables.h"
#include "platform/cpu.h"
#include "platform/simd_ladder.h"

namespace tv {
namespace {

using pixel::kPortable;
using pixel::kQuarter;

// Clamping to 0..255 by lookup: sums of a luma entry (0..255) and a chroma term
// (-226..226) index it from -256 on.
struct ClipTable {
    // The extreme sums are 0 - 226 and 255 + 226, which land on entries 30 and 737, so the 768
    // entries cover them with room to spare.
    std::uint8_t v[768];
    constexpr ClipTable() : v{} {
        // Entries 0..255 stand for negative sums, 256..511 for sums already in range, and the rest
        // for overflow: a sum of -20 reads entry 236 and gives 0, and 300 reads entry 556 and
        // gives 255.
        for (int i = 0; i < 768; ++i) v[i] = std::uint8_t(i < 256 ? 0 : (i > 511 ? 255 : i - 256));
    }
};
inline constexpr ClipTable kClip{};
// There is no bounds check, so v must lie in -256..511; larger tables or an extra term in the sum
// would need a larger ClipTable.
inline std::uint8_t Clip8(int v) { return kClip.v[v + 256]; }

// Pixel stores of the portable loop.
struct Store16 {
    static constexpr int kBytes = 2;
    static void Put(std::uint8_t* d, int r, int g, int b) {
        // Keeps the top 5 bits of each channel as 5-5-5 with red highest and bit 15 clear: r 255,
        // g 128, b 0 gives 31, 16, 0 and the word 0x7E00.
        const unsigned word = (unsigned(Clip8(r)) >> 3) << 10 | (unsigned(Clip8(g)) >> 3) << 5 |
                              (unsigned(Clip8(b)) >> 3);
        // Storing byte by byte fixes the order to low byte first on any host and puts no alignment
        // demand on the output row.
        d[0] = std::uint8_t(word);
        d[1] = std::uint8_t(word >> 8);
    }
};
struct Store24 {
    static constexpr int kBytes = 3;
    static void Put(std::uint8_t* d, int r, int g, int b) {
        // Memory order is blue, green, red, the reverse of the parameter order.
        d[0] = Clip8(b);
        d[1] = Clip8(g);
        d[2] = Clip8(r);
    }
};
struct Store32 {  // the X byte is left as it is
    static constexpr int kBytes = 4;
    static void Put(std::uint8_t* d, int r, int g, int b) {
        d[0] = Clip8(b);
        d[1] = Clip8(g);
        d[2] = Clip8(r);
    }
};

// The portable loop: 2 x 2 blocks share their chroma terms; an odd last row or column is
// not converted.
template <typename Store>
void PortableConvert(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                     std::intptr_t dstStride) {
    constexpr int kB = Store::kBytes;
    // Handles count blocks of one row pair. The three chroma sums are formed once per block and
    // added to four luma values; clamping waits until Put, because a chroma term alone may be
    // negative.
    auto blocks = [](const pixel::RowPair& p, int count) {
        for (int b = 0; b < count; ++b) {
            const int red = kPortable.crToRed[p.v[b]];
            const int green = kPortable.crToGreen[p.v[b]] + kPortable.cbToGreen[p.u[b]];
            const int blue = kPortable.cbToBlue[p.u[b]];
            int l = kPortable.luma[p.y0[2 * b]];
            Store::Put(p.d0 + 2 * b * kB, l + red, l + green, l + blue);
            l = kPortable.luma[p.y0[2 * b + 1]];
            Store::Put(p.d0 + (2 * b + 1) * kB, l + red, l + green, l + blue);
            l = kPortable.luma[p.y1[2 * b]];
            Store::Put(p.d1 + 2 * b * kB, l + red, l + green, l + blue);
            l = kPortable.luma[p.y1[2 * b + 1]];
            Store::Put(p.d1 + (2 * b + 1) * kB, l + red, l + green, l + blue);
        }
    };
    // The step is 2 pixels, so each unit handed to the lambda is one block, and NoTail leaves a
    // remaining column unwritten.
    pixel::WalkRowPairs<2>(y, u, v, w, h, yStride, cStride, dst, dstStride, blocks, pixel::NoTail{});
}

// Reduced-precision 16-bit channel: a 16-bit signed sum (wrapping), shifted by 9, clamped
// to 0..255 and then to 31.
inline unsigned Channel16(int sum) {
    // Coefficients are in 64ths, so the shift drops 6 fraction bits and the 3 low bits a 5-bit
    // channel lacks. The wrap is part of the result: luma 255 with blue chroma 255 sums to 17686 +
    // 16383 = 34069, wraps to -31467 and yields 0, not 31. A saturating sum would no longer match
    // the kernels' contract.
    const int v = std::int16_t(std::uint16_t(sum)) >> 9;
    return v < 0 ? 0u : (v > 31 ? 31u : unsigned(v));
}

// Runs a row-pair model over a whole frame: a chunk size of 0 with NoRows leaves the full width to
// the tail, which calls Rows. The width is rounded down to even (7 becomes 6) because Rows works
// on pixel pairs.
template <pixel::RowPairFn Rows>
void ModelConvert(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
                  std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                  std::intptr_t dstStride) {
    pixel::WalkRowPairs<0>(y, u, v, w & ~1, h, yStride, cStride, dst, dstStride, pixel::NoRows{},
                           pixel::ModelTail<Rows>{});
}

// The sign tests are needed as well as the remainders, since 0 % 8 and -8 % 8 are both 0. A width
// of 20 passes with unit 4 and fails with unit 8.
bool Fits(int w, int h, int unit) { return w > 0 && h > 0 && w % unit == 0 && h % 2 == 0; }

}  // namespace

namespace pixel {

namespace {

// The reduced-precision 24- and 32-bit pixel arithmetic on a pair of rows; the 32-bit
// layout writes 0 into the X byte.
template <int Bytes>
void QuarterModelRows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                      const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1) {
    // Each step writes two pixels, so an odd x1 would overrun: with x0 = 0 and x1 = 5 the last
    // step writes pixels 4 and 5.
    for (int x = x0; x < x1; x += 2) {
        const int b = kQuarter.blueCb[u[x / 2]];
        // The two green terms are added before the channel is formed, in the same order as
        // ChromaTerms does it in the AVX2 kernels; limiting them separately could change the
        // result.
        const int g = kQuarter.greenCb[u[x / 2]] + kQuarter.greenCr[v[x / 2]];
        const int r = kQuarter.redCr[v[x / 2]];
        for (int k = 0; k < 2; ++k) {
            const int l0 = kQuarter.luma[y0[x + k]];
            const int l1 = kQuarter.luma[y1[x + k]];
            std::uint8_t* p0 = d0 + Bytes * (x + k);
            std::uint8_t* p1 = d1 + Bytes * (x + k);
            p0[0] = QuarterChannel(l0, b);
            p0[1] = QuarterChannel(l0, g);
            p0[2] = QuarterChannel(l0, r);
            p1[0] = QuarterChannel(l1, b);
            p1[1] = QuarterChannel(l1, g);
            p1[2] = QuarterChannel(l1, r);
            // With 3 bytes a pixel, index 3 is the next pixel's blue, or lies past the end after
            // the last one. The portable Store32 does not touch the X byte, so the two 32-bit
            // variants differ there.
            if constexpr (Bytes == 4) {
                p0[3] = 0;
                p1[3] = 0;
            }
        }
    }
}

}  // namespace

// A plain function around the template, so that ModelConvert and the SIMD kernels' ModelTail can
// both name it and share one arithmetic for whole frames and row remainders.
void Rgb24ModelRows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                    const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1) {
    QuarterModelRows<3>(y0, y1, u, v, d0, d1, x0, x1);
}

void Rgb32ModelRows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                    const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1) {
    QuarterModelRows<4>(y0, y1, u, v, d0, d1, x0, x1);
}

// Computes the terms directly in 64ths instead of reading kQuarter. Mid grey (128, 128, 128) has
// no chroma part, and 74 * 112 = 8288 shifted by 9 is 16 in each channel, giving the word 0x4210.
void Rgb16ModelRows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                    const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1) {
    for (int x = x0; x < x1; x += 2) {
        const int cu = int(u[x / 2]) - 128;
        const int cv = int(v[x / 2]) - 128;
        const int red = 102 * cv;
        const int green = 25 * cu + 52 * cv;
        const int blue = 129 * cu;
        const std::uint8_t* ys[2] = {y0, y1};
        std::uint8_t* ds[2] = {d0, d1};
        for (int row = 0; row < 2; ++row) {
            for (int k = 0; k < 2; ++k) {
                // Luma below 16 counts as black, but there is no upper limit here: values above
                // 235 go on growing and rely on the clamp in Channel16.
                const int yy = int(ys[row][x + k]) - 16;
                const int l = 74 * (yy < 0 ? 0 : yy);
                // The green sum is subtracted while red and blue are added, because green falls as
                // either chroma sample rises.
                const unsigned word =
                    Channel16(l + red) << 10 | Channel16(l - green) << 5 | Channel16(l + blue);
                ds[row][2 * (x + k)] = std::uint8_t(word);
                ds[row][2 * (x + k) + 1] = std::uint8_t(word >> 8);
            }
        }
    }
}

void YuvToRgb16Model(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                     std::intptr_t dstStride) {
    ModelConvert<Rgb16ModelRows>(y, u, v, w, h, yStride, cStride, dst, dstStride);
}
void YuvToRgb24Model(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                     std::intptr_t dstStride) {
    ModelConvert<Rgb24ModelRows>(y, u, v, w, h, yStride, cStride, dst, dstStride);
}
void YuvToRgb32Model(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                     std::intptr_t dstStride) {
    ModelConvert<Rgb32ModelRows>(y, u, v, w, h, yStride, cStride, dst, dstStride);
}

// The pattern is indexed by absolute row and column, not by distance from r0 and c0, so a plane
// dithered in pieces matches one done in a single call: row 5, column 6 takes offsets[1][2].
// Samples are also forced into 16..hi, so values outside that range change whatever the offset is.
void PreDitherRows(std::uint8_t* plane, int stride, int r0, int r1, int c0, int c1,
                   const std::int8_t (*offsets)[4], int hi) {
    for (int i = r0; i < r1; ++i) {
        std::uint8_t* row = plane + std::intptr_t(i) * stride;
        for (int j = c0; j < c1; ++j)
            row[j] = std::uint8_t(Clamp(row[j] + offsets[i & 3][j & 3], 16, hi));
    }
}

// Sizes are cut to multiples of 4 in each plane on its own. For h = 14 and w = 22, luma covers 12
// rows by 20 columns, and chroma (7 by 11) covers 4 by 8; the samples beyond keep their values.
void PreDither16Model(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int h, int w) {
    if (h <= 0 || w <= 0) return;
    PreDitherRows(y, w, 0, 4 * (h / 4), 0, 4 * (w / 4), kPreDitherY, 235);
    const int cw = w / 2;
    PreDitherRows(u, cw, 0, 4 * (h / 8), 0, 4 * (cw / 4), kPreDitherU, 240);
    PreDitherRows(v, cw, 0, 4 * (h / 8), 0, 4 * (cw / 4), kPreDitherV, 240);
}

namespace {
// Null means the level brings no table. SSE4.1 falls into the default case, and builds without
// TAVRIN_X86 get null for every level.
const PixelKernels* OwnTable(SimdLevel level) {
#if defined(TAVRIN_X86)
    switch (level) {
        case SimdLevel::kSse2:
            return &kPixelSse2;
        case SimdLevel::kSsse3:
            return &kPixelSsse3;
        case SimdLevel::kAvx2:
            return &kPixelAvx2;
        default:
            return nullptr;
    }
#else
    (void)level;
    return nullptr;
#endif
}

// The scalar models: the ladder's first rung.
constexpr PixelKernels kPixelScalar = {
    .rgb8 = YuvToRgb8Model,
    .rgb16 = YuvToRgb16Model,
    .rgb24 = YuvToRgb24Model,
    .rgb32 = YuvToRgb32Model,
    .preDither16 = PreDither16Model,
    .flip = FlipPlaneScalar,
    .widen = WidenChromaScalar,
    .blendRows = BlendRowsScalar,
    .interpolateRow = InterpolateRowScalar,
    .packYuy2 = PackYuy2Scalar,
    .splitYuy2 = SplitYuy2Scalar,
};
}  // namespace

// The range is tested before the cast to SimdLevel, and level 0, the scalar one, also gives the
// all-null table. Entries must be tested before they are called, unlike those of
// PixelTableOfLevel.
PixelKernels PixelOwnTable(int level) {
    if (level < 1 || level > kMaxSimdLevel || int(CpuSimdLevel()) < level) return PixelKernels{};
    const PixelKernels* t = OwnTable(SimdLevel(level));
    return t != nullptr ? *t : PixelKernels{};
}

// Entries of k are called without a null test, so k must have its converters set. The fallback
// depends on the format: a width of 12 goes to the portable code at 16 bits but to the kernel at
// 24 bits, and the two round differently.
void ConvertMmx(const PixelKernels& k, int bitCount, const std::uint8_t* y, const std::uint8_t* u,
                const std::uint8_t* v, int w, int h, std::intptr_t yStride, std::intptr_t cStride,
                std::uint8_t* dst, std::intptr_t dstStride) {
    switch (bitCount) {
        case 8:
            if (!Fits(w, h, 8))
                return YuvToRgb8Portable(y, u, v, w, h, yStride, cStride, dst, dstStride);
            return k.rgb8(y, u, v, w, h, yStride, cStride, dst, dstStride);
        case 16:
            if (!Fits(w, h, 8))
                return YuvToRgb16Portable(y, u, v, w, h, yStride, cStride, dst, dstStride);
            return k.rgb16(y, u, v, w, h, yStride, cStride, dst, dstStride);
        case 24:
            if (!Fits(w, h, 4))
                return YuvToRgb24Portable(y, u, v, w, h, yStride, cStride, dst, dstStride);
            return k.rgb24(y, u, v, w, h, yStride, cStride, dst, dstStride);
        // Any bit count other than 8, 16 and 24 is treated as 32; SelectRgbConverter is what turns
        // unsupported counts away.
        default:
            if (!Fits(w, h, 4))
                return YuvToRgb32Portable(y, u, v, w, h, yStride, cStride, dst, dstStride);
            return k.rgb32(y, u, v, w, h, yStride, cStride, dst, dstStride);
    }
}

}  // namespace pixel

const pixel::PixelKernels& PixelTableOfLevel(SimdLevel level) {
    // A function-local static is initialised once even with concurrent first calls, and the
    // returned reference stays valid until program exit. Gaps such as the AVX2 table's null
    // preDither16 are filled from the rungs below.
    static const SimdLadder<pixel::PixelKernels> ladder(pixel::kPixelScalar,
                                                        pixel::OwnTable);  // built once
    return ladder[level];
}

void YuvToRgb16Portable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                        int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                        std::intptr_t dstStride) {
    PortableConvert<Store16>(y, u, v, w, h, yStride, cStride, dst, dstStride);
}
void YuvToRgb24Portable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                        int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                        std::intptr_t dstStride) {
    PortableConvert<Store24>(y, u, v, w, h, yStride, cStride, dst, dstStride);
}
void YuvToRgb32Portable(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                        int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                        std::intptr_t dstStride) {
    PortableConvert<Store32>(y, u, v, w, h, yStride, cStride, dst, dstStride);
}

// RgbConverter has no parameter for a kernel table, so the table is looked up on each call from
// the processor's current level.
void YuvToRgb16Mmx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                   int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                   std::intptr_t dstStride) {
    pixel::ConvertMmx(PixelTableOfLevel(CpuSimdLevel()), 16, y, u, v, w, h, yStride, cStride, dst,
                      dstStride);
}
void YuvToRgb24Mmx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                   int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                   std::intptr_t dstStride) {
    pixel::ConvertMmx(PixelTableOfLevel(CpuSimdLevel()), 24, y, u, v, w, h, yStride, cStride, dst,
                      dstStride);
}
void YuvToRgb32Mmx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                   int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                   std::intptr_t dstStride) {
    pixel::ConvertMmx(PixelTableOfLevel(CpuSimdLevel()), 32, y, u, v, w, h, yStride, cStride, dst,
                      dstStride);
}

// Any nonzero useMmx picks the second column. A null out only asks whether the bit count is
// supported, and on false *out is left unchanged.
bool SelectRgbConverter(int bitCount, DWORD useMmx, RgbConverter* out) {
    static constexpr RgbConverter kTable[4][2] = {
        {YuvToRgb8Portable, YuvToRgb8Mmx},
        {YuvToRgb16Portable, YuvToRgb16Mmx},
        {YuvToRgb24Portable, YuvToRgb24Mmx},
        {YuvToRgb32Portable, YuvToRgb32Mmx},
    };
    int row;
    switch (bitCount) {
        case 8:
            row = 0;
            break;
        case 16:
            row = 1;
            break;
        case 24:
            row = 2;
            break;
        case 32:
            row = 3;
            break;
        default:
            return false;
    }
    if (out != nullptr) *out = kTable[row][useMmx != 0 ? 1 : 0];
    return true;
}

// Works in place, so a second call on the same planes adds the offsets again. The mmx flag decides
// coverage too: for h = 14 and w = 22 the other path dithers all 14 by 22 luma and 7 by 11 chroma
// samples.
void PreDither16(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int h, int w, bool mmx,
                 const pixel::PixelKernels& kernels) {
    // Returns before any kernel runs, so kernels never see an empty or negative size from here.
    if (h <= 0 || w <= 0) return;
    if (mmx) {
        kernels.preDither16(y, u, v, h, w);
        return;
    }
    pixel::PreDitherRows(y, w, 0, h, 0, w, pixel::kPreDitherY, 235);
    // Half the width, rounded down, is both the chroma column count and its stride, so the chroma
    // rows must be packed that tightly even when w is odd.
    const int cw = w / 2;
    pixel::PreDitherRows(u, cw, 0, h / 2, 0, cw, pixel::kPreDitherU, 240);
    pixel::PreDitherRows(v, cw, 0, h / 2, 0, cw, pixel::kPreDitherV, 240);
}

}  // namespace tv
