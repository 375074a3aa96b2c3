// SPDX-License-Identifier: MIT
#include "pixel/ycbcr_rows.h"

#include "pixel/kernels.h"

namespace tv {
namespace pixel {

// Interleaves planes into YUY2 and splits rows back with plain byte loops, behind two entry points
// that hand the work to the kernels of the caller's table. The entry points drop a count of zero
// or less, so they enter a kernel with at least one pair. A pair is two pixels.
void PackYuy2Scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                    std::uint8_t* out, int pairs) {
    for (int c = 0; c < pairs; ++c) {
        out[4 * c] = y[2 * c];
        out[4 * c + 1] = u[c];
        out[4 * c + 2] = y[2 * c + 1];
        out[4 * c + 3] = v[c];
    }
}

void SplitYuy2Scalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya,
                     std::uint8_t* yb, std::uint8_t* u, std::uint8_t* v, int pairs) {
    for (int c = 0; c < pairs; ++c) {
        const std::uint8_t* p = a + 4 * c;
        const std::uint8_t* q = b + 4 * c;
        ya[2 * c] = p[0];
        ya[2 * c + 1] = p[2];
        yb[2 * c] = q[0];
        yb[2 * c + 1] = q[2];
        // The added 1 rounds halves up: 10 and 13 give 24 >> 1 = 12. The sum is an int, so 255 +
        // 255 does not wrap.
        u[c] = std::uint8_t((p[1] + q[1] + 1) >> 1);
        v[c] = std::uint8_t((p[3] + q[3] + 1) >> 1);
    }
}

}  // namespace pixel

void PackYuy2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
              std::uint8_t* out, int pairs, const pixel::PixelKernels& kernels) {
    if (pairs > 0) kernels.packYuy2(y, u, v, out, pairs);
}

void SplitYuy2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya, std::uint8_t* yb,
               std::uint8_t* u, std::uint8_t* v, int pairs, const pixel::PixelKernels& kernels) {
    if (pairs > 0) kernels.splitYuy2(a, b, ya, yb, u, v, pairs);
}

}  // namespace tv
