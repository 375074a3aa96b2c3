// The encoders' models for 32-bit and 16-bit rows give the bytes of the 24-bit model on
// the same pixels written out as B, G, R (a 5-5-5 channel c as c << 3, the top bit and
// a 32-bit pixel's fourth byte ignored), so that reading those depths directly changes
// no byte of a frame.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/raw/raw_convert.h"

namespace tv {
namespace {

std::vector<std::uint8_t> As24(const std::vector<std::uint8_t>& row, int bits, int w) {
    std::vector<std::uint8_t> out(3 * std::size_t(w));
    for (int j = 0; j < w; ++j) {
        if (bits == 16) {
            const unsigned px = unsigned(row[2 * j]) | (unsigned(row[2 * j + 1]) << 8);
            out[3 * j] = std::uint8_t((px & 0x1F) << 3);
            out[3 * j + 1] = std::uint8_t(((px >> 5) & 0x1F) << 3);
            out[3 * j + 2] = std::uint8_t(((px >> 10) & 0x1F) << 3);
        } else {
            for (int c = 0; c < 3; ++c) out[3 * j + c] = row[4 * j + c];
        }
    }
    return out;
}

TEST(RawDepthModels, SameBytesAsTheTwentyFourBitModel) {
    struct Depth {
        int bits;
        I420EncodeRows i420;
        Yuy2EncodeRow yuy2;
        Yvu9EncodeBand yvu9;
    };
    const Depth depths[] = {
        {32, I420EncodeRows32Scalar, Yuy2EncodeRow32Scalar, Yvu9EncodeBand32Scalar},
        {16, I420EncodeRows16Scalar, Yuy2EncodeRow16Scalar, Yvu9EncodeBand16Scalar}};
    std::mt19937 rng(24);
    for (const Depth& d : depths) {
        for (int w : {4, 8, 36, 100}) {
            std::vector<std::uint8_t> rows[4], rows24[4];
            for (int t = 0; t < 4; ++t) {
                rows[t].resize(std::size_t(d.bits / 8) * w);
                for (auto& b : rows[t]) b = std::uint8_t(rng());
                rows24[t] = As24(rows[t], d.bits, w);
            }
            std::vector<std::uint8_t> got(4 * std::size_t(w)), want(got.size());
            d.i420(rows[0].data(), rows[1].data(), w, &got[0], &got[w], &got[2 * w],
                   &got[2 * w + w / 2]);
            I420EncodeRowsScalar(rows24[0].data(), rows24[1].data(), w, &want[0], &want[w],
                                 &want[2 * w], &want[2 * w + w / 2]);
            EXPECT_EQ(got, want) << "I420 " << d.bits << "-bit " << w;

            d.yuy2(rows[2].data(), w, got.data());
            Yuy2EncodeRowScalar(rows24[2].data(), w, want.data());
            EXPECT_EQ(got, want) << "YUY2 " << d.bits << "-bit " << w;

            std::vector<std::uint8_t> band(4 * std::size_t(w) + std::size_t(w / 2)),
                band24(band.size());
            const std::uint8_t* in[4] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                         rows[3].data()};
            const std::uint8_t* in24[4] = {rows24[0].data(), rows24[1].data(), rows24[2].data(),
                                           rows24[3].data()};
            std::uint8_t* y[4] = {&band[0], &band[w], &band[2 * w], &band[3 * w]};
            std::uint8_t* y24[4] = {&band24[0], &band24[w], &band24[2 * w], &band24[3 * w]};
            d.yvu9(in, w, y, &band[4 * w], &band[4 * w + w / 4]);
            Yvu9EncodeBandScalar(in24, w, y24, &band24[4 * w], &band24[4 * w + w / 4]);
            EXPECT_EQ(band, band24) << "YVU9 " << d.bits << "-bit " << w;
        }
    }
}

// Rows of the eight corners of the colour cube in random order, at every depth and level,
// give the models' bytes: the extreme contributions and sums (a chroma pair of two blues
// or two reds, white's luma) that random pixels seldom reach.
TEST(RawDepthModels, CubeCornersAtEveryLevel) {
    std::mt19937 rng(8);
    for (SimdLevel level : {SimdLevel::kSsse3, SimdLevel::kAvx2}) {
        if (!HasSimdLevel(level)) continue;
        const RawKernels& k = RawKernelsFor(level);
        const RawKernels& ref = RawKernelsFor(SimdLevel::kScalar);
        struct Depth {
            int bits;
            I420EncodeRows RawKernels::*i420;
            Yuy2EncodeRow RawKernels::*yuy2;
            Yvu9EncodeBand RawKernels::*yvu9;
        };
        const Depth depths[] = {
            {24, &RawKernels::i420Encode, &RawKernels::yuy2Encode, &RawKernels::yvu9Encode},
            {32, &RawKernels::i420Encode32, &RawKernels::yuy2Encode32, &RawKernels::yvu9Encode32},
            {16, &RawKernels::i420Encode16, &RawKernels::yuy2Encode16, &RawKernels::yvu9Encode16}};
        for (const Depth& d : depths) {
            const int w = 96, bpp = d.bits / 8;
            std::vector<std::uint8_t> rows[4];
            for (auto& row : rows) {
                row.assign(std::size_t(bpp) * w, 0);
                for (int j = 0; j < w; j += 2) {  // pairs of one corner, or of two
                    const unsigned c0 = rng() % 8, c1 = rng() % 3 == 0 ? rng() % 8 : c0;
                    for (int t = 0; t < 2; ++t) {
                        const unsigned c = t == 0 ? c0 : c1;
                        std::uint8_t* p = &row[std::size_t(bpp) * (j + t)];
                        if (d.bits == 16) {
                            const unsigned px = (c & 1 ? 0x1Fu : 0) | (c & 2 ? 0x3E0u : 0) |
                                                (c & 4 ? 0x7C00u : 0) | (rng() % 2 ? 0x8000u : 0);
                            p[0] = std::uint8_t(px), p[1] = std::uint8_t(px >> 8);
                        } else {
                            for (int ch = 0; ch < 3; ++ch) p[ch] = c >> ch & 1 ? 255 : 0;
                            if (bpp == 4) p[3] = std::uint8_t(rng());
                        }
                    }
                }
            }
            std::vector<std::uint8_t> a(4 * w + w / 2), b(a.size());
            (ref.*d.i420)(rows[0].data(), rows[1].data(), w, &a[0], &a[w], &a[2 * w],
                          &a[2 * w + w / 2]);
            (k.*d.i420)(rows[0].data(), rows[1].data(), w, &b[0], &b[w], &b[2 * w],
                        &b[2 * w + w / 2]);
            EXPECT_EQ(a, b) << "I420 " << d.bits << "-bit level " << int(level);
            (ref.*d.yuy2)(rows[2].data(), w, a.data());
            (k.*d.yuy2)(rows[2].data(), w, b.data());
            EXPECT_EQ(a, b) << "YUY2 " << d.bits << "-bit level " << int(level);
            const std::uint8_t* in[4] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                         rows[3].data()};
            std::uint8_t* ya[4] = {&a[0], &a[w], &a[2 * w], &a[3 * w]};
            std::uint8_t* yb[4] = {&b[0], &b[w], &b[2 * w], &b[3 * w]};
            (ref.*d.yvu9)(in, w, ya, &a[4 * w], &a[4 * w + w / 4]);
            (k.*d.yvu9)(in, w, yb, &b[4 * w], &b[4 * w + w / 4]);
            EXPECT_EQ(a, b) << "YVU9 " << d.bits << "-bit level " << int(level);
        }
    }
}

}  // namespace
}  // namespace tv
