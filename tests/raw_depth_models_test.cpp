// SPDX-License-Identifier: MIT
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

// Rewrites one row of w pixels as packed B, G, R. The row must hold w * bits / 8 bytes, and a
// depth other than 16 is read as four bytes a pixel.
std::vector<std::uint8_t> As24(const std::vector<std::uint8_t>& row, int bits, int w) {
    std::vector<std::uint8_t> out(3 * std::size_t(w));
    for (int j = 0; j < w; ++j) {
        if (bits == 16) {
            // The low byte comes first: bytes 0x34, 0x12 make 0x1234, whose channels 20, 17 and 4
            // come out as B 160, G 136 and R 32.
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
        // The widths are multiples of 4, so the w / 2 and w / 4 chroma offsets below are exact.
        for (int w : {4, 8, 36, 100}) {
            std::vector<std::uint8_t> rows[4], rows24[4];
            for (int t = 0; t < 4; ++t) {
                rows[t].resize(std::size_t(d.bits / 8) * w);
                // Random bytes also fill the 5-5-5 top bit and the fourth byte, so a model that
                // let either into its result would differ from the 24-bit one.
                for (auto& b : rows[t]) b = std::uint8_t(rng());
                rows24[t] = As24(rows[t], d.bits, w);
            }
            // Two I420 rows fill 3 * w bytes (for w = 36, luma at 0 and 36, chroma at 72 and 90,
            // end at 108). The rest stays zero on both sides, so a stray write there shows too.
            std::vector<std::uint8_t> got(4 * std::size_t(w)), want(got.size());
            d.i420(rows[0].data(), rows[1].data(), w, &got[0], &got[w], &got[2 * w],
                   &got[2 * w + w / 2]);
            I420EncodeRowsScalar(rows24[0].data(), rows24[1].data(), w, &want[0], &want[w],
                                 &want[2 * w], &want[2 * w + w / 2]);
            EXPECT_EQ(got, want) << "I420 " << d.bits << "-bit " << w;

            // YUY2 overwrites only the first 2 * w bytes; what I420 left behind them is compared
            // again, so an I420 mismatch there fails this check as well.
            d.yuy2(rows[2].data(), w, got.data());
            Yuy2EncodeRowScalar(rows24[2].data(), w, want.data());
            EXPECT_EQ(got, want) << "YUY2 " << d.bits << "-bit " << w;

            // Four luma rows, then two chroma planes of w / 4 bytes: for w = 36 they start at 144
            // and 153 and end at 162.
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

}  // namespace
}  // namespace tv
