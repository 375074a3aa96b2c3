// Bilinear resampling of one 8-bit plane in 10-bit fixed point.
#include "pixel/scaler.h"

namespace tv {

// Positions run as sums of the steps (64-bit, so that no step and size can overflow
// them). A position before the first or past the last source row or column is held at
// that edge, so no step can make the scaler read outside the source.
void ResamplePlane(const std::uint8_t* src, std::uint8_t* dst, std::int32_t sh, std::int32_t sw,
                   std::int32_t dh, std::int32_t dw, std::int32_t X, std::int32_t S) {
    if (dh <= 0 || dw <= 0 || sh <= 0 || sw <= 0) return;
    std::int64_t ypos = 0;
    for (std::int32_t i = 0; i < dh; ++i, ypos += S) {
        std::int32_t a, fy;
        if (ypos < 0) {
            a = 0;
            fy = 0;
        } else if (ypos >= std::int64_t(sh) * 1024) {
            a = sh - 1;
            fy = 0;
        } else {
            a = std::int32_t(ypos >> 10);
            fy = std::int32_t(ypos & 1023);
        }
        const std::int32_t b = a + 1 > sh - 1 ? a : a + 1;
        const std::uint8_t* ra = src + std::intptr_t(a) * sw;
        const std::uint8_t* rb = src + std::intptr_t(b) * sw;
        std::uint8_t* out = dst + std::intptr_t(i) * dw;
        std::int64_t xpos = 0;
        for (std::int32_t j = 0; j < dw; ++j, xpos += X) {
            std::int32_t p, fx;
            if (xpos < 0) {
                p = 0;
                fx = 0;
            } else if (xpos >= std::int64_t(sw) * 1024) {
                p = sw - 1;
                fx = 0;
            } else {
                p = std::int32_t(xpos >> 10);
                fx = std::int32_t(xpos & 1023);
            }
            const std::int32_t q = p + 1 > sw - 1 ? p : p + 1;
            const std::int32_t s00 = ra[p], s01 = ra[q], s10 = rb[p], s11 = rb[q];
            // Divisions of signed values truncate toward zero, as the arithmetic requires.
            std::int32_t value = s00 + (fx * (s01 - s00)) / 1024 +
                                 (fy * (1024 * (s10 - s00) + fx * (s00 - s01 - s10 + s11))) /
                                     1048576;
            out[j] = std::uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
        }
    }
}

}  // namespace tv
