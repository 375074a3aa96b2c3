// SPDX-License-Identifier: MIT
// Internal to the lane decoder: where a batch keeps its code rows, its lane steps and
// the lines above it inside the working block, for the allocation and the kernels alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::lanedec {

// One plane's part of the block (luma: n = W; chroma: n = W/4). Two chains of 32 lanes
// (luma: lines 0-31 and 32-63 of the batch; chroma: the Cb rows and the Cr rows), each
// lane two samples behind the one before and lanes 16-31 two more (a skew of at most
// 64): 32 code rows per chain of R bytes, each used from 64 bytes before its start (the
// transposes read and write a lane's row from its skew before column 0 to 16 bytes past
// the last step); each chain's steps, 32 bytes each; and the line above each chain (luma
// uses the first), read from 16 bytes before it to 32 bytes past the steps.
struct PlaneLayout {
    std::uint32_t steps;  // n + 66 (the last lane's skew 64, and two steps for the next
                          // chain's neighbours), rounded up to 32 (a block of packed
                          // 4-bit codes)
    std::size_t rowBytes, rows, lanes, above, aboveBytes, end;
};

constexpr PlaneLayout Plane(std::uint32_t n, std::size_t at) {
    PlaneLayout p{};
    p.steps = (n + 66 + 31) & ~31u;
    p.rowBytes = (std::size_t(64) + p.steps + 16 + 31) & ~std::size_t(31);
    p.rows = at;
    p.lanes = p.rows + 64 * p.rowBytes;
    p.aboveBytes = (std::size_t(16) + p.steps + 32 + 31) & ~std::size_t(31);
    p.above = p.lanes + 2 * std::size_t(32) * p.steps;
    p.end = p.above + 2 * p.aboveBytes;
    return p;
}

struct Layout {
    PlaneLayout luma, chroma;
};

constexpr Layout ForWidth(std::uint32_t W) {
    Layout l{};
    l.luma = Plane(W, 0);
    l.chroma = Plane(W / 4, l.luma.end);
    return l;
}

}  // namespace tv::lanedec
