// SPDX-License-Identifier: MIT
// SIMD kernels against their scalar models, bit for bit, at every instruction-set level
// this processor has: every (Y, U, V) combination, odd and minimum sizes, negative
// strides, and nothing written outside the rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pixel/converters.h"
#include "pixel/kernels.h"
#include "pixel/output_stage.h"
#include "pixel/palette.h"
#include "pixel/tables.h"
#include "platform/cpu.h"

namespace tv {
namespace {

using pixel::PixelKernels;

// A byte has 256 values, so the loop proves each formula equal to its table for the whole input
// range.
TEST(PixelSimd, FormulasEqualTables) {
    // Blue from Cb, green from Cb, green from Cr, red from Cr.
    const std::int8_t* tables[4] = {pixel::kQuarter.blueCb, pixel::kQuarter.greenCb,
                                    pixel::kQuarter.greenCr, pixel::kQuarter.redCr};
    // Paired with the tables above by position: t selects both, so the two lists must stay in the
    // same order.
    const pixel::ChromaFormula formulas[4] = {pixel::kBlueCbFormula, pixel::kGreenCbFormula,
                                              pixel::kGreenCrFormula, pixel::kRedCrFormula};
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(pixel::LumaQuarterFormula(i), pixel::kQuarter.luma[i]) << i;
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(pixel::ChromaQuarterFormula(formulas[t], i), tables[t][i]) << t << " " << i;
    }
}

#if defined(TAVRIN_X86)
// Every kernel has an SSE2 version, so every machine with SSE2 runs no scalar model.
TEST(PixelSimd, Sse2HasEveryKernel) {
    // Without SSE2 there is nothing to require of level 1, so the test is skipped, not failed.
    if (!Cpu().sse2) GTEST_SKIP() << "no SSE2";
    const PixelKernels k = pixel::PixelOwnTable(1);
    // The other tests pass over null kernels, so a level 1 pointer lost from the table would go
    // unnoticed there; here a single null makes the whole expression false.
    EXPECT_TRUE(k.rgb8 && k.rgb16 && k.rgb24 && k.rgb32 && k.preDither16 && k.flip && k.widen);
}
#endif

// One converter to be tested: which table slot to take it from and which scalar model defines its
// right answer. The slot is a pointer to member, so the same case can be applied to the table of
// each level. Despite its name, bpp counts bytes per pixel; it sizes the destination rows.
struct ConverterCase {
    const char* name;
    RgbConverter PixelKernels::*kernel;
    RgbConverter model;
    int bpp;
    int unit;  // width requirement
};
// The unit is the smallest width the tests pass and the step between widths: 8 pixels for the 8-
// and 16-bit kernels, 4 for the others.
const ConverterCase kConverters[] = {
    {"rgb8", &PixelKernels::rgb8, pixel::YuvToRgb8Model, 1, 8},
    {"rgb16", &PixelKernels::rgb16, pixel::YuvToRgb16Model, 2, 8},
    {"rgb24", &PixelKernels::rgb24, pixel::YuvToRgb24Model, 3, 4},
    {"rgb32", &PixelKernels::rgb32, pixel::YuvToRgb32Model, 4, 4},
};

// Runs kernel and model on the same planes into destinations with a canary margin around
// every row; the plane strides may be negative (planes given from their last row).
void Compare(const ConverterCase& c, RgbConverter kernel, int w, int h, int pad, bool flipped,
             const std::vector<std::uint8_t>& y, const std::vector<std::uint8_t>& u,
             const std::vector<std::uint8_t>& v, const char* what) {
    // The buffers passed in must be laid out with this same padding, or the rows read here would
    // not be the rows the caller filled.
    const std::intptr_t yStride = w + pad, cStride = w / 2 + pad;
    // Leaves 16 bytes between the end of one row's pixels and the start of the next; 8 pixels of 3
    // bytes give a stride of 40 with 24 in use.
    const std::intptr_t dStride = std::intptr_t(w) * c.bpp + 16;
    const std::uint8_t* py = y.data();
    const std::uint8_t* pu = u.data();
    const std::uint8_t* pv = v.data();
    std::intptr_t ys = yStride, cs = cStride;
    // Starts at the last row and walks backwards. Chroma has h / 2 rows, so its last row is h / 2
    // - 1; with h = 6 that is row 2 while luma starts at row 5.
    if (flipped) {
        py += (h - 1) * yStride;
        pu += (h / 2 - 1) * cStride;
        pv += (h / 2 - 1) * cStride;
        ys = -ys;
        cs = -cs;
    }
    // The 32 extra bytes are split into 16 before the first row and 16 after the last row's own
    // gap.
    std::vector<std::uint8_t> a(std::size_t(dStride * h + 32), 0x5A), b(a.size(), 0x5A);
    kernel(py, pu, pv, w, h, ys, cs, a.data() + 16, dStride);
    c.model(py, pu, pv, w, h, ys, cs, b.data() + 16, dStride);
    // Whole buffers are compared, so a stray write by the kernel into a gap shows up as well as a
    // wrong pixel. A failure returns from this function only; the caller's loops carry on.
    ASSERT_EQ(a, b) << c.name << " " << what << " " << w << "x" << h << (flipped ? " flipped" : "");
    // Compared with the fill itself, because kernel and model could both have written before the
    // first row and still agree.
    for (std::size_t i = 0; i < 16; ++i) ASSERT_EQ(a[i], 0x5A);
}

// Every (Y, U, V): chroma sample (r, c) is U = c, V = r mod 256; its 2 x 2 block takes four
// of the 256 luma values, block row r / 256 choosing which.
TEST(PixelSimd, ConvertersEveryInput) {
    // 512 luma columns make 256 chroma columns, one for each value of U.
    const int w = 512;
    const int vPerFrame = 16;
    // This makes 1024 chroma rows: 64 groups of 16, each group running through the frame's 16
    // values of V with its own luma pattern.
    const int h = 2 * vPerFrame * 64;
    std::vector<std::uint8_t> y(std::size_t(w) * h), u(std::size_t(w / 2) * (h / 2)), v(u.size());
    for (int level = 1; level <= pixel::kMaxSimdLevel; ++level) {
        const PixelKernels k = pixel::PixelOwnTable(level);
        for (const ConverterCase& c : kConverters) {
            const RgbConverter kernel = k.*(c.kernel);
            // A null slot means this level has no kernel of its own here, so there is nothing to
            // call.
            if (kernel == nullptr) continue;
            // Sixteen frames of 16 values take V through 0..255; the frame with v0 = 32 holds V =
            // 32..47. Together with the columns this meets each pair of U and V.
            for (int v0 = 0; v0 < 256; v0 += vPerFrame) {
                for (int r = 0; r < h / 2; ++r) {
                    for (int col = 0; col < w / 2; ++col) {
                        const int block = r / vPerFrame;  // 0..63
                        u[std::size_t(r * (w / 2) + col)] = std::uint8_t(col);
                        v[std::size_t(r * (w / 2) + col)] = std::uint8_t(v0 + r % vPerFrame);
                        const int base = (4 * block + col) & 255;
                        y[std::size_t(2 * r * w + 2 * col)] = std::uint8_t(base);
                        y[std::size_t(2 * r * w + 2 * col + 1)] = std::uint8_t((base + 64) & 255);
                        y[std::size_t((2 * r + 1) * w + 2 * col)] = std::uint8_t((base + 128) & 255);
                        y[std::size_t((2 * r + 1) * w + 2 * col + 1)] =
                            std::uint8_t((base + 192) & 255);
                    }
                }
                Compare(c, kernel, w, h, 0, false, y, u, v, "every input");
            }
        }
    }
}

TEST(PixelSimd, ConvertersSmallAndOddSizes) {
    std::mt19937 rng(7);
    for (int level = 1; level <= pixel::kMaxSimdLevel; ++level) {
        const PixelKernels k = pixel::PixelOwnTable(level);
        for (const ConverterCase& c : kConverters) {
            const RgbConverter kernel = k.*(c.kernel);
            if (kernel == nullptr) continue;
            // Takes each multiple of the unit up to 136, so widths such as 24 or 72, which are no
            // multiple of 16 or 32, reach whatever a kernel does with the end of a row.
            for (int w = c.unit; w <= 136; w += c.unit) {
                for (int h : {2, 4, 6, 10}) {
                    // Padding of 0 to 4 bytes puts successive rows at differing alignments.
                    const int pad = int(rng() % 5);
                    // The sizes must follow the strides Compare works out: w + pad for luma and w
                    // / 2 + pad for chroma, over h and h / 2 rows.
                    std::vector<std::uint8_t> y(std::size_t((w + pad) * h)),
                        u(std::size_t((w / 2 + pad) * (h / 2))), v(u.size());
                    for (auto* p : {&y, &u, &v})
                        for (auto& b : *p) b = std::uint8_t(rng());
                    Compare(c, kernel, w, h, pad, false, y, u, v, "random");
                    // The same bytes read from the bottom row up, so that only the sign of the
                    // strides differs from the call before.
                    Compare(c, kernel, w, h, pad, true, y, u, v, "random");
                }
            }
        }
    }
}

TEST(PixelSimd, RowKernels) {
    std::mt19937 rng(11);
    for (int level = 1; level <= pixel::kMaxSimdLevel; ++level) {
        const PixelKernels k = pixel::PixelOwnTable(level);
        if (k.preDither16 != nullptr) {
            for (int w = 1; w <= 80; w += 3) {
                for (int h = 1; h <= 19; h += 3) {
                    // The three planes lie end to end, followed by 8 spare bytes that are compared
                    // too. For w = 7, h = 4 this is 28 + 2 * 3 * 2 + 8 = 48. With w or h equal to
                    // 1 the chroma planes are empty.
                    std::vector<std::uint8_t> planes(std::size_t(w * h + 2 * (w / 2) * (h / 2) + 8));
                    for (auto& b : planes) b = std::uint8_t(rng());
                    // The kernel works in place, so the model needs its own copy taken before the
                    // call.
                    std::vector<std::uint8_t> other = planes;
                    const std::size_t cu = std::size_t(w * h),
                                      cv = cu + std::size_t((w / 2) * (h / 2));
                    // Height comes before width here, unlike in the converters.
                    k.preDither16(planes.data(), planes.data() + cu, planes.data() + cv, h, w);
                    pixel::PreDither16Model(other.data(), other.data() + cu, other.data() + cv, h, w);
                    ASSERT_EQ(planes, other) << "level " << level << " " << w << "x" << h;
                }
            }
        }
        if (k.flip != nullptr) {
            for (std::uint32_t len = 1; len <= 100; len += 7) {
                for (std::uint32_t rows : {1u, 2u, 7u}) {
                    // The three bytes after the plane must come through unchanged; lengths run
                    // from 1 to 99, so some rows are far shorter than a vector.
                    std::vector<std::uint8_t> p(len * rows + 3);
                    for (auto& b : p) b = std::uint8_t(rng());
                    std::vector<std::uint8_t> q = p;
                    k.flip(p.data(), len, rows);
                    pixel::FlipPlaneScalar(q.data(), len, rows);
                    ASSERT_EQ(p, q) << len << " " << rows;
                }
            }
        }
        if (k.widen != nullptr) {
            // Lengths start at 8 and rise by 4, the only ones the kernel is tried with in this
            // loop; it need not cope with shorter rows for this test to pass.
            for (std::uint32_t n = 8; n <= 100; n += 4) {
                for (std::uint32_t rows : {1u, 3u}) {
                    std::vector<std::uint8_t> s(n * rows);
                    for (auto& b : s) b = std::uint8_t(rng());
                    // Each source byte yields two output bytes; the last 4 bytes are a canary.
                    std::vector<std::uint8_t> a(2 * n * rows + 4, 0x5A), b(a.size(), 0x5A);
                    k.widen(s.data(), a.data(), n, rows);
                    pixel::WidenChromaScalar(s.data(), b.data(), n, rows);
                    ASSERT_EQ(a, b) << n << " " << rows;
                }
            }
            // Every pair of neighbours, including the extremes.
            std::vector<std::uint8_t> s(2 * 65536 + 8), a(2 * s.size()), b(2 * s.size());
            // Bytes 2k and 2k + 1 hold the high and low byte of k, so k = 0..65535 spells out each
            // pair. For k = 513, bytes 1026 and 1027 are 1026 / 512 = 2 and 513 mod 256 = 1. The 8
            // extra bytes wrap round to the start.
            for (std::size_t i = 0; i < s.size(); ++i)
                s[i] = std::uint8_t(i % 2 == 0 ? i / 512 : i >> 1);
            k.widen(s.data(), a.data(), std::uint32_t(s.size()), 1);
            pixel::WidenChromaScalar(s.data(), b.data(), std::uint32_t(s.size()), 1);
            ASSERT_EQ(a, b);
        }
    }
}

TEST(PixelSimd, ScalerSteps) {
    std::mt19937 rng(13);
    for (int level = 1; level <= pixel::kMaxSimdLevel; ++level) {
        const PixelKernels k = pixel::PixelOwnTable(level);
        // Lengths sit on and beside 8 and 16, where full vectors give way to leftovers; 0 must
        // write nothing.
        for (std::int32_t n : {0, 1, 7, 8, 15, 16, 17, 40, 256}) {
            if (k.blendRows != nullptr) {
                // h values over their whole range 0..261120, fractions 1..1023.
                std::vector<std::int16_t> va(std::size_t(n) + 1);
                std::vector<std::int32_t> ha(va.size()), hb(va.size());
                for (std::size_t i = 0; i < va.size(); ++i) {
                    va[i] = std::int16_t(rng() % 256);
                    ha[i] = std::int32_t(rng() % 261121);
                    // The upper bound is 1024 * 255. Each third pair mirrors its value in that
                    // range, so that large differences of either sign turn up.
                    hb[i] = i % 3 == 0 ? 261120 - ha[i] : std::int32_t(rng() % 261121);
                }
                // Zero is left out: the kernel is compared with its model for fractions 1..1023
                // only.
                for (std::int32_t fy : {1, 512, 1023, std::int32_t(rng() % 1023 + 1)}) {
                    std::vector<std::uint8_t> a(std::size_t(n) + 4, 0x5A), b(a.size(), 0x5A);
                    k.blendRows(va.data(), ha.data(), hb.data(), fy, a.data(), n);
                    pixel::BlendRowsScalar(va.data(), ha.data(), hb.data(), fy, b.data(), n);
                    ASSERT_EQ(a, b) << n << " " << fy;
                }
            }
            if (k.interpolateRow != nullptr) {
                std::vector<std::uint8_t> row(std::size_t(n) + 64);
                for (auto& b : row) b = std::uint8_t(rng());
                const std::size_t count = static_cast<std::size_t>(n);
                std::vector<std::int32_t> p(count), fx(count), ha(count + 2, -7), hb(ha.size(), -7);
                std::vector<std::int16_t> va(ha.size(), -7), vb(ha.size(), -7);
                for (std::int32_t i = 0; i < n; ++i) {
                    // Positions come in no order and may repeat. The largest is n + 59 in a row of
                    // n + 64 bytes, so a four-byte read from it stays inside.
                    p[std::size_t(i)] = std::int32_t(rng() % (row.size() - 4));
                    // 1023 is the largest fraction, and so the heaviest weight on the right
                    // neighbour.
                    fx[std::size_t(i)] = i % 4 == 0 ? 1023 : std::int32_t(rng() % 1024);
                }
                k.interpolateRow(row.data(), p.data(), fx.data(), ha.data(), va.data(), n);
                pixel::InterpolateRowScalar(row.data(), p.data(), fx.data(), hb.data(), vb.data(), n);
                // Both outputs carry two spare elements filled with -7, so writing past n shows
                // here.
                ASSERT_EQ(ha, hb) << n;
                ASSERT_EQ(va, vb) << n;
            }
        }
    }
}

// The entry points under each limit of the processor's features.
TEST(PixelSimd, EntryPointsAtEveryLimit) {
    // 72 is a multiple of 8 but not of 16, so it meets the 8-pixel unit and still leaves a
    // remainder for wider vectors.
    const int w = 72, h = 6;
    std::mt19937 rng(3);
    std::vector<std::uint8_t> y(std::size_t(w * h)), u(std::size_t((w / 2) * (h / 2))), v(u.size());
    for (auto* p : {&y, &u, &v})
        for (auto& b : *p) b = std::uint8_t(rng());
    const struct {
        RgbConverter entry, model;
        int bpp;
    } rows[] = {
        {YuvToRgb8Mmx, pixel::YuvToRgb8Model, 1},
        {YuvToRgb16Mmx, pixel::YuvToRgb16Model, 2},
        {YuvToRgb24Mmx, pixel::YuvToRgb24Model, 3},
        {YuvToRgb32Mmx, pixel::YuvToRgb32Model, 4},
    };
    for (int limit = 0; limit <= 4; ++limit) {
        // Must come before the calls below, which are meant to run under this limit;
        // CpuSimdLevel() is also read again in each round.
        seams::LimitCpuFeatures(limit);
        for (const auto& r : rows) {
            std::vector<std::uint8_t> a(std::size_t(w * h * r.bpp)), b(a.size());
            r.entry(y.data(), u.data(), v.data(), w, h, w, w / 2, a.data(), w * r.bpp);
            r.model(y.data(), u.data(), v.data(), w, h, w, w / 2, b.data(), w * r.bpp);
            EXPECT_EQ(a, b) << "limit " << limit << " bpp " << r.bpp;
        }
        // Luma takes 432 bytes and each chroma plane 108, so the planes start at 0, 432 and 540.
        std::vector<std::uint8_t> p(std::size_t(w * h + w * h / 2)), q;
        for (auto& b : p) b = std::uint8_t(rng());
        q = p;
        PreDither16(p.data(), p.data() + w * h, p.data() + w * h + w * h / 4, h, w, true,
                    PixelTableOfLevel(CpuSimdLevel()));
        pixel::PreDither16Model(q.data(), q.data() + w * h, q.data() + w * h + w * h / 4, h, w);
        EXPECT_EQ(p, q) << "limit " << limit;
    }
    // Set apart from the loop, so later tests start from 4 even if the limits tried above are
    // changed or reordered.
    seams::LimitCpuFeatures(4);
}

}  // namespace
}  // namespace tv
