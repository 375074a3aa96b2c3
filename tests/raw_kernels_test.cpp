// SPDX-License-Identifier: MIT
// The raw codecs' SIMD row kernels give the bytes of their scalar models: every
// (Y, U, V) triple through the decoding kernels, random rows of many widths through
// all kernels. Buffers are exactly as long as the row needs, so a kernel that reads or
// writes past a row shows under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/raw/raw_convert.h"

namespace tv {
namespace {

std::vector<std::uint8_t> Random(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

constexpr int kLevels[] = {int(SimdLevel::kSsse3), int(SimdLevel::kAvx2)};
constexpr int kWidths[] = {4, 8, 12, 16, 20, 28, 32, 36, 44, 60, 64, 68, 96, 100, 132, 508};

TEST(RawKernels, DecodingEveryYuvTriple) {
    // Rows of 1024 pixels with U = r, Y = (j + 4f) & 255 at pixel j and V = (s + f) & 255
    // at chroma sample s: with shift 1, the rows of r = 0..255 and f = 0..255 hold every
    // (Y, U, V) triple. Shift 2 shares the arithmetic; its rows check the chroma loads.
    const int n = 1024;
    std::vector<std::uint8_t> y(n), u(n), v(n), want(3 * n), got(3 * n);
    for (int level : kLevels) {
        if (!HasSimdLevel(SimdLevel(level))) continue;
        const RawKernels& k = RawTableOfLevel(SimdLevel(level));
        for (int shift : {1, 2}) {
            for (int f = 0; f < 256; f += (shift == 1 ? 1 : 16)) {
                for (int r = 0; r < 256; ++r) {
                    for (int j = 0; j < n; ++j) y[j] = std::uint8_t((j + f * 4) & 255);
                    for (int j = 0; j < (n >> shift); ++j) {
                        u[j] = std::uint8_t(r);
                        v[j] = std::uint8_t(j + f);
                    }
                    YuvRowToRgb24Scalar(y.data(), u.data(), v.data(), n, shift, want.data());
                    const std::uint8_t* rows[1] = {y.data()};
                    std::uint8_t* out[1] = {got.data()};
                    k.yuvToRgb24(rows, out, 1, u.data(), v.data(), n, shift);
                    ASSERT_EQ(got, want)
                        << "level " << level << " shift " << shift << " U " << r << " f " << f;
                }
            }
        }
    }
}

TEST(RawKernels, RandomRowsMatchTheModels) {
    std::mt19937 rng(1234);
    for (int level : kLevels) {
        if (!HasSimdLevel(SimdLevel(level))) continue;
        const RawKernels& k = RawTableOfLevel(SimdLevel(level));
        for (int w : kWidths) {
            for (int round = 0; round < 20; ++round) {
                // Extreme values as well as random ones.
                auto r0 = Random(rng, 3 * w), r1 = Random(rng, 3 * w), r2 = Random(rng, 3 * w),
                     r3 = Random(rng, 3 * w);
                if (round == 0) std::fill(r0.begin(), r0.end(), 255);
                if (round == 1) std::fill(r1.begin(), r1.end(), 0);
                if (round == 2) {
                    for (int j = 0; j < w; ++j) r2[3 * j + 2] = 255, r2[3 * j] = r2[3 * j + 1] = 0;
                }
                std::vector<std::uint8_t> y0(w), y1(w), u(w / 2), v(w / 2);
                std::vector<std::uint8_t> y0s(w), y1s(w), us(w / 2), vs(w / 2);
                k.i420Encode(r0.data(), r1.data(), w, y0.data(), y1.data(), u.data(), v.data());
                I420EncodeRowsScalar(r0.data(), r1.data(), w, y0s.data(), y1s.data(), us.data(),
                                     vs.data());
                ASSERT_EQ(y0, y0s) << w;
                ASSERT_EQ(y1, y1s) << w;
                ASSERT_EQ(u, us) << w;
                ASSERT_EQ(v, vs) << w;

                std::vector<std::uint8_t> yuy2(2 * w), yuy2s(2 * w);
                k.yuy2Encode(r0.data(), w, yuy2.data());
                Yuy2EncodeRowScalar(r0.data(), w, yuy2s.data());
                ASSERT_EQ(yuy2, yuy2s) << w;

                const std::uint8_t* bandRows[4] = {r0.data(), r1.data(), r2.data(), r3.data()};
                std::vector<std::uint8_t> ys(4 * w), yv(4 * w), bu(w / 4), bv(w / 4), bus(w / 4),
                    bvs(w / 4);
                std::uint8_t* yr[4] = {&yv[0], &yv[w], &yv[2 * w], &yv[3 * w]};
                std::uint8_t* yrs[4] = {&ys[0], &ys[w], &ys[2 * w], &ys[3 * w]};
                k.yvu9Encode(bandRows, w, yr, bv.data(), bu.data());
                Yvu9EncodeBandScalar(bandRows, w, yrs, bvs.data(), bus.data());
                ASSERT_EQ(yv, ys) << w;
                ASSERT_EQ(bu, bus) << w;
                ASSERT_EQ(bv, bvs) << w;

                // Unpacking: rows of 2w bytes, w / 4 groups.
                for (bool mmx : {false, true}) {
                    const auto a = Random(rng, 2 * w), b = Random(rng, 2 * w);
                    std::vector<std::uint8_t> ya(w), yb(w), cb(w / 4), cr(w / 4);
                    std::vector<std::uint8_t> yas(w), ybs(w), cbs(w / 4), crs(w / 4);
                    k.yuy2Unpack(a.data(), b.data(), w / 4, ya.data(), yb.data(), cb.data(),
                                 cr.data(), mmx);
                    Yuy2UnpackRowsScalar(a.data(), b.data(), w / 4, yas.data(), ybs.data(),
                                         cbs.data(), crs.data(), mmx);
                    ASSERT_EQ(ya, yas) << w;
                    ASSERT_EQ(yb, ybs) << w;
                    ASSERT_EQ(cb, cbs) << w << (mmx ? " mmx" : " portable");
                    ASSERT_EQ(cr, crs) << w << (mmx ? " mmx" : " portable");
                }

                // Decoding 1 to 4 rows of any length that share chroma, for shift 1, 2, 3.
                for (int shift : {1, 2, 3}) {
                    const int n = w - (round % 4);
                    const int rows = 1 + round % 4;
                    const auto uu = Random(rng, (n + 7) >> shift), vv = Random(rng, (n + 7) >> shift);
                    std::vector<std::vector<std::uint8_t>> yy, got, want;
                    const std::uint8_t* yRows[4];
                    std::uint8_t* outRows[4];
                    for (int t = 0; t < rows; ++t) {
                        yy.push_back(Random(rng, n));
                        got.emplace_back(3 * n);
                        want.emplace_back(3 * n);
                    }
                    for (int t = 0; t < rows; ++t) {
                        yRows[t] = yy[t].data();
                        outRows[t] = got[t].data();
                        YuvRowToRgb24Scalar(yy[t].data(), uu.data(), vv.data(), n, shift,
                                            want[t].data());
                    }
                    k.yuvToRgb24(yRows, outRows, rows, uu.data(), vv.data(), n, shift);
                    ASSERT_EQ(got, want) << n << " shift " << shift << " rows " << rows;
                }
            }
        }
    }
}

TEST(RawYuy2, UnpackingVariants) {
    // One group of two rows whose four Cb values are 3 and whose Cr values are 201, 202,
    // 203, 205: portable sums the quarters, "MMX" quarters the sum.
    const std::uint8_t a[8] = {10, 3, 11, 201, 12, 3, 13, 202};
    const std::uint8_t b[8] = {20, 3, 21, 203, 22, 3, 23, 205};
    for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSsse3, SimdLevel::kAvx2}) {
        if (!HasSimdLevel(level)) continue;
        const RawKernels& k = RawTableOfLevel(level);
        std::uint8_t ya[4], yb[4], cb, cr;
        k.yuy2Unpack(a, b, 1, ya, yb, &cb, &cr, false);
        EXPECT_EQ(cb, 0);
        EXPECT_EQ(cr, 50 + 50 + 50 + 51);
        EXPECT_EQ(ya[3], 13);
        EXPECT_EQ(yb[0], 20);
        k.yuy2Unpack(a, b, 1, ya, yb, &cb, &cr, true);
        EXPECT_EQ(cb, 3);
        EXPECT_EQ(cr, (201 + 202 + 203 + 205) >> 2);
    }
}

}  // namespace
}  // namespace tv
