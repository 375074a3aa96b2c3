// SPDX-License-Identifier: MIT
#include "codecs/trq4/ycbcr_front.h"

#include <algorithm>

#include "platform/simd_ladder.h"

namespace tv {
namespace {

// Turns two lines of a YCbCr source into limited, complemented luma and chroma bytes.
// YcbcrPairComplements picks the steps for the source layout and runs them through a kernel table,
// which Trq4YcbcrTableOfLevel supplies for a SIMD level. The scalar kernels here define the
// results the faster ones must match. Limiting comes before complementing, so luma leaves as
// 20..239 and chroma as 15..239.
inline std::uint8_t Complement(int v, int lo, int hi) {
    return std::uint8_t(255 - std::min(std::max(v, lo), hi));
}

}  // namespace

void ComplementScalar(const std::uint8_t* src, std::uint32_t n, std::uint8_t lo, std::uint8_t hi,
                      std::uint8_t* out) {
    for (std::uint32_t i = 0; i < n; ++i) out[i] = Complement(src[i], lo, hi);
}

void ChromaPairsScalar(const std::uint8_t* c, std::uint32_t n, std::uint8_t* out) {
    // The + 1 rounds halves up: 100 and 101 give 101, which is stored as 154.
    for (std::uint32_t j = 0; j < n; ++j) out[j] = Complement((c[2 * j] + c[2 * j + 1] + 1) >> 1, 16, 240);
}

void Yuy2PairScalar(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t W,
                    std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr) {
    for (std::uint32_t x = 0; x < W; ++x) {
        luma0[x] = Complement(row0[2 * x], 16, 235);
        luma1[x] = Complement(row1[2 * x], 16, 235);
    }
    for (std::uint32_t j = 0; j < W / 4; ++j) {
        // Four pixels take 8 bytes, with U at offsets 1 and 5 and V at 3 and 7. U samples 100,
        // 101, 101, 101 sum to 403, and (403 + 2) >> 2 is 101, stored as 154.
        const std::uint8_t* a = row0 + 8 * j;
        const std::uint8_t* b = row1 + 8 * j;
        cb[j] = Complement((a[1] + a[5] + b[1] + b[5] + 2) >> 2, 16, 240);
        cr[j] = Complement((a[3] + a[7] + b[3] + b[7] + 2) >> 2, 16, 240);
    }
}

namespace {
constexpr Trq4YcbcrKernels kTrq4YcbcrScalar = {
    .complement = ComplementScalar,
    .chromaPairs = ChromaPairsScalar,
    .yuy2Pair = Yuy2PairScalar,
};

const Trq4YcbcrKernels* OwnTable(SimdLevel level) {
#if defined(TAVRIN_X86)
    // Only the SSE2 level has a table of its own; for others the null result tells the ladder so.
    if (level == SimdLevel::kSse2) return &kTrq4YcbcrSse2;
#else
    (void)level;
#endif
    return nullptr;
}
}  // namespace

const Trq4YcbcrKernels& Trq4YcbcrTableOfLevel(SimdLevel level) {
    static const SimdLadder<Trq4YcbcrKernels> ladder(kTrq4YcbcrScalar, OwnTable);  // built once
    return ladder[level];
}

void YcbcrPairComplements(const YcbcrSource& s, std::uint32_t k, std::uint32_t W,
                          const Trq4YcbcrKernels& t, std::uint8_t* scratch, std::uint8_t* luma0,
                          std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr) {
    const std::uint32_t n = W / 4;
    const int y = int(2 * k);
    // YUY2 interleaves luma and chroma, so one kernel fills all four outputs. Returning here also
    // keeps this layout out of the switch's default case.
    if (s.layout == YcbcrLayout::kYuy2) {
        t.yuy2Pair(LumaRow(s, y), LumaRow(s, y + 1), W, luma0, luma1, cb, cr);
        return;
    }
    t.complement(LumaRow(s, y), W, 16, 235, luma0);
    t.complement(LumaRow(s, y + 1), W, 16, 235, luma1);
    switch (s.layout) {
        case YcbcrLayout::kI420:
        case YcbcrLayout::kYv12:  // chroma row k covers both lines
            t.chromaPairs(s.cb + k * s.cStride, n, cb);
            t.chromaPairs(s.cr + k * s.cStride, n, cr);
            break;
        case YcbcrLayout::kT4pl:  // the blocks themselves
            t.complement(s.cb + k * s.cStride, n, 16, 240, cb);
            t.complement(s.cr + k * s.cStride, n, 16, 240, cr);
            break;
        default:  // YVU9: a block lies inside one sample of its band
            // The cb means fill the first n bytes of scratch and the cr means the next n, hence
            // its W / 2 bytes. They are plain means, so they still need the limit and complement
            // below.
            ChromaBlockMeans(s, y, 1, 2, int(n), scratch, scratch + n, 1);
            t.complement(scratch, n, 16, 240, cb);
            t.complement(scratch + n, n, 16, 240, cr);
            break;
    }
}

}  // namespace tv
