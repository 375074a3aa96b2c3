// SPDX-License-Identifier: MIT
#include "codecs/trq4/weave.h"

#include <cstring>

namespace tv {

// Merges two planes of equal size, taken as the two fields of one picture, into a plane of twice
// the height. UpperIsB tells which plane supplies the even lines, and WeaveFields builds the
// result from upper and lower in that order. Both work out line averages inline with the same
// truncating (a + b) >> 1 that AverageLines stores, so a change to the rounding has to be made in
// all three.
void AverageLines(const std::uint8_t* source, std::uint8_t* target, std::uint32_t lines,
                  std::uint32_t width) {
    if (lines == 0) return;
    for (std::uint32_t i = 0; i + 1 < lines; ++i) {
        const std::uint8_t* s0 = source + std::size_t(i) * width;
        const std::uint8_t* s1 = s0 + width;
        std::uint8_t* t = target + std::size_t(i) * width;
        for (std::uint32_t x = 0; x < width; ++x) t[x] = std::uint8_t((s0[x] + s1[x]) >> 1);
    }
    std::memcpy(target + std::size_t(lines - 1) * width, source + std::size_t(lines - 1) * width,
                width);
}

bool UpperIsB(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t W, std::uint32_t H) {
    const std::uint32_t half = W / 2;
    // Keeps the divisions by half below from dividing by zero.
    if (half == 0) return true;
    std::uint32_t SA = 0, SB = 0;
    // The rows measured end before the last one, so each has a line below it.
    for (std::uint32_t r = H >> 3; r < (3 * H) >> 3; ++r) {
        const std::size_t row = std::size_t(r) * W;
        std::uint32_t sA = 0, sB = 0;
        for (std::uint32_t x = W >> 2; x < (3 * W) >> 2; ++x) {
            const int interpA = (a[row + x] + a[row + W + x]) >> 1;
            const int interpB = (b[row + x] + b[row + W + x]) >> 1;
            const int dA = int(a[row + x]) - interpB;
            const int dB = int(b[row + x]) - interpA;
            sA += std::uint32_t(dA * dA);
            sB += std::uint32_t(dB * dB);
        }
        // Dividing each row's sum by the half width keeps the totals small enough for 32 bits over
        // many rows.
        SA += sA / half;
        SB += sB / half;
    }
    // A tie picks b, also when H is below 3 and no row is measured.
    return SB >= SA;
}

void WeaveFields(const std::uint8_t* upper, const std::uint8_t* lower, int threshold,
                 std::uint32_t lines, std::uint32_t width, std::uint8_t* target) {
    if (lines == 0) return;
    for (std::uint32_t i = 0; i < lines; ++i) {
        const std::size_t src = std::size_t(i) * width;
        std::uint8_t* even = target + 2 * src;
        std::uint8_t* odd = even + width;
        std::memcpy(even, upper + src, width);
        // The last upper line has no line below to average with, so its odd partner is copied from
        // lower whatever the threshold.
        if (i + 1 < lines) {
            const std::uint8_t* up0 = upper + src;
            const std::uint8_t* up1 = up0 + width;
            for (std::uint32_t x = 0; x < width; ++x) {
                const int lo = lower[src + x];
                const int in = (up0[x] + up1[x]) >> 1;
                const int d = lo > in ? lo - in : in - lo;
                // With upper samples 100 and 110, in is 105; at threshold 10 a lower sample of 112
                // is kept, while 120 is replaced by 105.
                odd[x] = std::uint8_t(d < threshold ? lo : in);
            }
        } else {
            std::memcpy(odd, lower + src, width);
        }
    }
}

}  // namespace tv
