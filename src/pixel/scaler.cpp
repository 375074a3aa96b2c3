// SPDX-License-Identifier: MIT
// Bilinear resampling of one 8-bit plane in 10-bit fixed point.
#include "pixel/scaler.h"

#include "pixel/kernels.h"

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

}  // namespace

namespace pixel {
void BlendRowsScalar(const std::int16_t* va, const std::int32_t* ha, const std::int32_t* hb,
                     std::int32_t fy, std::uint8_t* out, std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k) out[k] = Clip(va[k] + Div1048576(fy * (hb[k] - ha[k])));
}
void InterpolateRowScalar(const std::uint8_t* row, const std::int32_t* p, const std::int32_t* fx,
                          std::int32_t* h, std::int16_t* v, std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t s0 = row[p[k]], d = fx[k] * (row[p[k] + 1] - s0);
        h[k] = 1024 * s0 + d;
        v[k] = std::int16_t(s0 + Div1024(d));
    }
}
}  // namespace pixel

// One source row interpolated horizontally at the taps of a block of columns: the exact
// value h = 1024 s0 + fx (s1 - s0) and v = s0 + (fx (s1 - s0)) / 1024, the value the
// scaler gives on a destination row that sits exactly on this source row.
struct RowCache {
    std::int32_t row;
    std::int32_t h[256];
    std::int16_t v[256];
};

// The bilinear value s00 + (fx (s01 - s00)) / 1024 + (fy (1024 (s10 - s00) + fx (s00 - s01 -
// s10 + s11))) / 1048576 equals va + (fy (hb - ha)) / 1048576 with the rows' horizontal
// values above, so each source row is interpolated horizontally once per block of
// columns, and each destination sample costs one multiplication.
void ResamplePlane(const std::uint8_t* src, std::uint8_t* dst, std::int32_t sh, std::int32_t sw,
                   std::int32_t dh, std::int32_t dw, std::int32_t X, std::int32_t S,
                   const pixel::PixelKernels& kernels) {
    if (dh <= 0 || dw <= 0 || sh <= 0 || sw <= 0) return;
    constexpr std::int32_t kBlock = 256;
    std::int32_t p[kBlock], q[kBlock], fx[kBlock];
    RowCache cache[2];
    const auto blend = kernels.blendRows;
    const auto interpolate = kernels.interpolateRow;
    for (std::int32_t j0 = 0; j0 < dw; j0 += kBlock) {
        const std::int32_t n = dw - j0 < kBlock ? dw - j0 : kBlock;
        std::int64_t x = std::int64_t(j0) * X;
        for (std::int32_t k = 0; k < n; ++k, x += X) {
            const Tap col = Locate(x, sw);
            p[k] = col.index;
            q[k] = col.index + 1 > sw - 1 ? col.index : col.index + 1;
            fx[k] = col.fraction;
        }
        // Taps [0, inner) have their right neighbour and three more samples in the row
        // (positions only grow with a positive step).
        std::int32_t inner = 0;
        if (X > 0)
            while (inner < n && p[inner] + 3 <= sw - 1) ++inner;
        cache[0].row = cache[1].row = -1;
        int lastUsed = 0;
        // The cached horizontal values of source row r, computed when not there.
        auto rowValues = [&](std::int32_t r, int keep) -> const RowCache& {
            for (int c = 0; c < 2; ++c)
                if (cache[c].row == r) return cache[c];
            RowCache& slot = cache[keep == 0 ? 1 : 0];
            const std::uint8_t* s = src + std::intptr_t(r) * sw;
            interpolate(s, p, fx, slot.h, slot.v, inner);
            for (std::int32_t k = inner; k < n; ++k) {
                const std::int32_t s0 = s[p[k]], d = fx[k] * (s[q[k]] - s0);
                slot.h[k] = 1024 * s0 + d;
                slot.v[k] = std::int16_t(s0 + Div1024(d));
            }
            slot.row = r;
            return slot;
        };
        std::int64_t y = 0;
        for (std::int32_t i = 0; i < dh; ++i, y += S) {
            const Tap row = Locate(y, sh);
            const std::int32_t a = row.index, fy = row.fraction;
            const std::int32_t b = a + 1 > sh - 1 ? a : a + 1;
            std::uint8_t* out = dst + std::intptr_t(i) * dw + j0;
            const RowCache& ra = rowValues(a, -1);
            lastUsed = &ra == &cache[0] ? 0 : 1;
            if (fy == 0 || b == a) {
                for (std::int32_t k = 0; k < n; ++k) out[k] = std::uint8_t(ra.v[k]);
                continue;
            }
            const RowCache& rb = rowValues(b, lastUsed);
            blend(ra.v, ra.h, rb.h, fy, out, n);
        }
    }
}

}  // namespace tv
