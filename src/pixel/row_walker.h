// SPDX-License-Identifier: MIT
// The one frame loop of the 4:2:0 converters. A converter is a row kernel, which
// converts whole chunks of a row pair, and a tail, the scalar model run on the pixels
// of the row pair the chunks leave; WalkRowPairs runs both over every row pair of the
// frame. Every SIMD level supplies only its rows.
#pragma once

#include <cstdint>

namespace tv::pixel {

// One row pair of a frame: luma rows y0 (even) and y1 (odd), the chroma row they share,
// output rows d0 and d1, and the pair's number from the first (index & 1 is its place in
// the 4 x 4 dither matrices).
struct RowPair {
    const std::uint8_t* y0;
    const std::uint8_t* y1;
    const std::uint8_t* u;
    const std::uint8_t* v;
    std::uint8_t* d0;
    std::uint8_t* d1;
    int index;
};

// Runs rows(pair, chunks) on the first chunks = w / Chunk chunks of Chunk pixels of every
// row pair, then tail(pair, x0, w) on pixels [x0, w) when any remain (Chunk 0: the tail
// alone, from x0 = 0). Row k of a plane lies at k strides from its first row; strides
// may be negative.
template <int Chunk, typename Rows, typename Tail>
inline void WalkRowPairs(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                         int h, std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
                         std::intptr_t dstStride, Rows rows, Tail tail) {
    int chunks = 0;
    if constexpr (Chunk > 0) chunks = w / Chunk;
    const int done = Chunk * chunks;
    for (int r = 0; r < h / 2; ++r) {
        RowPair p;
        p.y0 = y + 2 * r * yStride;
        p.y1 = p.y0 + yStride;
        p.u = u + r * cStride;
        p.v = v + r * cStride;
        p.d0 = dst + 2 * r * dstStride;
        p.d1 = p.d0 + dstStride;
        p.index = r;
        if (chunks > 0) rows(p, chunks);
        if (done < w) tail(p, done, w);
    }
}

// The tail of a kernel whose rows leave nothing, and the rows of a converter that is its
// tail alone.
struct NoTail {
    void operator()(const RowPair&, int, int) const {}
};
struct NoRows {
    void operator()(const RowPair&, int) const {}
};

// The scalar model of a row pair as a tail.
template <void (*Model)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                        const std::uint8_t*, std::uint8_t*, std::uint8_t*, int, int)>
struct ModelTail {
    void operator()(const RowPair& p, int x0, int x1) const {
        Model(p.y0, p.y1, p.u, p.v, p.d0, p.d1, x0, x1);
    }
};

// The 8-bit model's tail, which takes the pair's place in the dither matrices.
void Rgb8Rows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
              const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1,
              int lowerHalf);
struct Rgb8Tail {
    void operator()(const RowPair& p, int x0, int x1) const {
        Rgb8Rows(p.y0, p.y1, p.u, p.v, p.d0, p.d1, x0, x1, p.index & 1);
    }
};

}  // namespace tv::pixel
