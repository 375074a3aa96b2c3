// Bilinear resampling of one 8-bit plane in 10-bit fixed point.
#include "pixel/scaler.h"

#include <cstring>

namespace tv {
namespace {

// Signed division by 1024 and by 1048576, truncating toward zero.
inline std::int32_t Div1024(std::int32_t v) { return v / 1024; }
inline std::int32_t Div1048576(std::int32_t v) { return v / 1048576; }

inline std::uint8_t Clip(std::int32_t v) { return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A position as sample index and fraction, held at the first or last sample when it lies
// outside the plane.
struct Tap {
    std::int32_t index, fraction;
};
inline Tap Locate(std::int64_t pos, std::int32_t size) {
    if (pos < 0) return Tap{0, 0};
    if (pos >= std::int64_t(size) * 1024) return Tap{size - 1, 0};
    return Tap{std::int32_t(pos >> 10), std::int32_t(pos & 1023)};
}

inline std::uint8_t Sample(const std::uint8_t* ra, const std::uint8_t* rb, std::int32_t p,
                           std::int32_t q, std::int32_t fx, std::int32_t fy) {
    const std::int32_t s00 = ra[p], s01 = ra[q], s10 = rb[p], s11 = rb[q];
    return Clip(s00 + Div1024(fx * (s01 - s00)) +
                Div1048576(fy * (1024 * (s10 - s00) + fx * (s00 - s01 - s10 + s11))));
}

}  // namespace

// Positions run as sums of the steps. A position before the first or past the last source
// row or column is held at that edge, so no step can make the scaler read outside the
// source. Columns whose right neighbour exists are computed without any test per sample;
// rows that sit exactly on a source row need only the horizontal term, and a unit
// horizontal step on such a row is a copy.
void ResamplePlane(const std::uint8_t* src, std::uint8_t* dst, std::int32_t sh, std::int32_t sw,
                   std::int32_t dh, std::int32_t dw, std::int32_t X, std::int32_t S) {
    if (dh <= 0 || dw <= 0 || sh <= 0 || sw <= 0) return;
    // Columns [0, inner) have 0 <= position < (sw - 1) x 1024, so p + 1 is a column.
    std::int32_t inner = 0;
    if (X > 0 && sw > 1) {
        const std::int64_t limit = (std::int64_t(sw - 1) * 1024 + X - 1) / X;
        inner = limit < dw ? std::int32_t(limit) : dw;
    }
    std::int64_t ypos = 0;
    for (std::int32_t i = 0; i < dh; ++i, ypos += S) {
        const Tap row = Locate(ypos, sh);
        const std::int32_t a = row.index, fy = row.fraction;
        const std::int32_t b = a + 1 > sh - 1 ? a : a + 1;
        const std::uint8_t* ra = src + std::intptr_t(a) * sw;
        const std::uint8_t* rb = src + std::intptr_t(b) * sw;
        std::uint8_t* out = dst + std::intptr_t(i) * dw;
        std::int32_t j = 0;
        if (fy == 0 && X == 1024) {
            j = inner;
            std::memcpy(out, ra, std::size_t(j));
        } else if (fy == 0) {
            std::int32_t x = 0;
            for (; j < inner; ++j, x += X) {
                const std::int32_t p = x >> 10, fx = x & 1023;
                const std::int32_t s00 = ra[p];
                out[j] = Clip(s00 + Div1024(fx * (ra[p + 1] - s00)));
            }
        } else {
            std::int32_t x = 0;
            for (; j < inner; ++j, x += X) out[j] = Sample(ra, rb, x >> 10, (x >> 10) + 1, x & 1023, fy);
        }
        for (std::int64_t x = std::int64_t(j) * X; j < dw; ++j, x += X) {
            const Tap col = Locate(x, sw);
            const std::int32_t q = col.index + 1 > sw - 1 ? col.index : col.index + 1;
            out[j] = Sample(ra, rb, col.index, q, col.fraction, fy);
        }
    }
}

}  // namespace tv
