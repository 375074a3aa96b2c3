// SPDX-License-Identifier: MIT
// The raw codecs' SIMD encoders give their scalar models' bytes for every colour: rows of
// 4096 pixels whose 24-bit colours are row << 12 | column, so that 4096 rows hold each
// colour once, as 24-bit and as 32-bit pixels (a random fourth byte), through the I420,
// YUY2 and YVU9 kernels of each level. Every pixel's luma and chroma contributions are
// then computed once by each kernel, next to a neighbour of the next colour and of the
// next row's; sums of extreme contributions are the subject of the random and
// cube-corner rows in raw_kernels_test.cpp and kernel_tables_test.cpp. The YUY2
// unpacking takes every chroma value next to the extremes.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "codecs/raw/raw_convert.h"

namespace tv {
namespace {

constexpr int kW = 4096;      // pixels a row
constexpr int kRows = 4096;   // rows of the whole cube
constexpr int kBand = 64;     // rows converted at a time

// Rows r0 .. r0 + kBand - 1 of the cube at the given depth.
std::vector<std::uint8_t> CubeRows(int r0, int bits, std::mt19937& rng) {
    const int bpp = bits / 8;
    std::vector<std::uint8_t> rows(std::size_t(kBand) * kW * bpp);
    for (int r = 0; r < kBand; ++r) {
        for (int j = 0; j < kW; ++j) {
            const unsigned c = unsigned(r0 + r) << 12 | unsigned(j);
            std::uint8_t* p = &rows[(std::size_t(r) * kW + j) * bpp];
            p[0] = std::uint8_t(c), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c >> 16);
            if (bpp == 4) p[3] = std::uint8_t(rng());
        }
    }
    return rows;
}

TEST(RawKernelsEveryColour, EncodersMatchTheModels) {
    struct Depth {
        int bits;
        I420EncodeRows RawKernels::*i420;
        Yuy2EncodeRow RawKernels::*yuy2;
        Yvu9EncodeBand RawKernels::*yvu9;
    };
    const Depth depths[] = {
        {24, &RawKernels::i420Encode, &RawKernels::yuy2Encode, &RawKernels::yvu9Encode},
        {32, &RawKernels::i420Encode32, &RawKernels::yuy2Encode32, &RawKernels::yvu9Encode32}};
    const RawKernels& model = RawTableOfLevel(SimdLevel::kScalar);
    std::mt19937 rng(11);
    for (const SimdLevel level : {SimdLevel::kSsse3, SimdLevel::kAvx2}) {
        if (!HasSimdLevel(level)) continue;
        const RawKernels& k = RawTableOfLevel(level);
        for (const Depth& d : depths) {
            const std::size_t rowBytes = std::size_t(kW) * (d.bits / 8);
            for (int r0 = 0; r0 < kRows; r0 += kBand) {
                const std::vector<std::uint8_t> rows = CubeRows(r0, d.bits, rng);
                const auto row = [&](int r) { return rows.data() + std::size_t(r) * rowBytes; };
                // Luma of kBand rows, then the chroma planes of each layout.
                std::vector<std::uint8_t> want(std::size_t(kBand) * kW * 2), got(want.size());
                for (int r = 0; r < kBand; r += 2) {
                    for (const auto& [table, out] : {std::pair{&model, &want}, std::pair{&k, &got}}) {
                        std::uint8_t* y = out->data() + std::size_t(r) * kW;
                        std::uint8_t* u = out->data() + std::size_t(kBand) * kW +
                                          std::size_t(r / 2) * (kW / 2);
                        (table->*d.i420)(row(r), row(r + 1), kW, y, y + kW, u,
                                         u + std::size_t(kBand / 2) * (kW / 2));
                    }
                }
                ASSERT_EQ(got, want) << "i420 level " << int(level) << " " << d.bits
                                     << "-bit rows from " << r0;
                for (int r = 0; r < kBand; ++r) {
                    (model.*d.yuy2)(row(r), kW, want.data() + std::size_t(r) * kW * 2);
                    (k.*d.yuy2)(row(r), kW, got.data() + std::size_t(r) * kW * 2);
                }
                ASSERT_EQ(got, want) << "yuy2 level " << int(level) << " " << d.bits
                                     << "-bit rows from " << r0;
                for (int r = 0; r < kBand; r += 4) {
                    for (const auto& [table, out] : {std::pair{&model, &want}, std::pair{&k, &got}}) {
                        const std::uint8_t* in[4] = {row(r), row(r + 1), row(r + 2), row(r + 3)};
                        std::uint8_t* y[4];
                        for (int t = 0; t < 4; ++t) y[t] = out->data() + std::size_t(r + t) * kW;
                        std::uint8_t* v = out->data() + std::size_t(kBand) * kW +
                                          std::size_t(r / 4) * (kW / 4);
                        (table->*d.yvu9)(in, kW, y, v, v + std::size_t(kBand / 4) * (kW / 4));
                    }
                }
                ASSERT_EQ(got, want) << "yvu9 level " << int(level) << " " << d.bits
                                     << "-bit rows from " << r0;
            }
        }
    }
}

// YUY2 unpacking of row pairs whose chroma bytes take every value: row a's U and V of
// pixel group g are g and 255 - g (g < 256), row b's all 255, all 0 or random, and the
// luma random; with both chroma rules.
TEST(RawKernelsEveryColour, Yuy2UnpackMatchesTheModel) {
    constexpr int kGroups = 256 + 9;  // a remainder for the narrower steps and the model
    std::mt19937 rng(12);
    const RawKernels& model = RawTableOfLevel(SimdLevel::kScalar);
    std::vector<std::uint8_t> a(8 * kGroups), b(8 * kGroups);
    for (const SimdLevel level : {SimdLevel::kSsse3, SimdLevel::kAvx2}) {
        if (!HasSimdLevel(level)) continue;
        const RawKernels& k = RawTableOfLevel(level);
        for (int other = 0; other < 3; ++other) {
            for (int g = 0; g < kGroups; ++g) {
                for (int t = 0; t < 8; ++t) {
                    const int chroma = t % 4 == 1 ? g % 256 : 255 - g % 256;
                    a[8 * g + t] = std::uint8_t(t % 2 == 0 ? rng() : unsigned(chroma));
                    b[8 * g + t] = std::uint8_t(
                        t % 2 == 0 || other == 2 ? rng() : (other == 0 ? 255u : 0u));
                }
            }
            for (bool mmx : {false, true}) {
                std::vector<std::uint8_t> want(10 * kGroups), got(want.size());
                for (auto& [table, out] : {std::pair{&model, &want}, std::pair{&k, &got}}) {
                    std::uint8_t* p = out->data();
                    table->yuy2Unpack(a.data(), b.data(), kGroups, p, p + 4 * kGroups,
                                      p + 8 * kGroups, p + 9 * kGroups, mmx);
                }
                ASSERT_EQ(got, want) << "level " << int(level) << " rows b " << other
                                     << (mmx ? " mmx" : " portable");
            }
        }
    }
}

}  // namespace
}  // namespace tv
