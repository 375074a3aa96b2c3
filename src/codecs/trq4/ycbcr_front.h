// SPDX-License-Identifier: MIT
// The TRQ4 encoder's front end for YCbCr sources (ICM_TAVRIN_YCBCR): a line pair of the
// source to the bytes the coders take, as the RGB pair kernels give them for RGB input
// (PairKernel: complements of the luma samples and of the 4 x 2 blocks' chroma). Luma is
// taken as it stands and each block's chroma is the rounded mean (half up) of the
// source's chroma over the block. Both are limited to the ranges the RGB road gives
// (luma 16..235, chroma 16..240): the lane coder's quantiser is exact only for
// prediction errors within those ranges.
//
// The row kernels are a table in the style of the others: the scalar entries are the
// model, the SSE2 file has a table of its own, Trq4YcbcrTableOfLevel fills one per level.
#pragma once

#include <cstdint>

#include "codecs/common/ycbcr_source.h"
#include "platform/cpu.h"

namespace tv {

struct Trq4YcbcrKernels {
    // out[i] = 255 - min(max(src[i], lo), hi) for i < n.
    void (*complement)(const std::uint8_t* src, std::uint32_t n, std::uint8_t lo, std::uint8_t hi,
                       std::uint8_t* out);
    // The blocks of a 4:2:0 chroma row: out[j] = 255 - clamp((c[2j] + c[2j + 1] + 1) >> 1,
    // 16, 240) for j < n.
    void (*chromaPairs)(const std::uint8_t* c, std::uint32_t n, std::uint8_t* out);
    // Two YUY2 rows (W pixels, W a multiple of 4) to complemented luma (16..235) and the
    // blocks' chroma: cb[j] = 255 - clamp((U of pixels 4j and 4j + 2 of both rows, summed,
    // + 2) >> 2, 16, 240), cr likewise from V.
    void (*yuy2Pair)(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t W,
                     std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);
};

const Trq4YcbcrKernels& Trq4YcbcrTableOfLevel(SimdLevel level);

void ComplementScalar(const std::uint8_t* src, std::uint32_t n, std::uint8_t lo, std::uint8_t hi,
                      std::uint8_t* out);
void ChromaPairsScalar(const std::uint8_t* c, std::uint32_t n, std::uint8_t* out);
void Yuy2PairScalar(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t W,
                    std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);

#if defined(TAVRIN_X86)
extern const Trq4YcbcrKernels kTrq4YcbcrSse2;
#endif

// Line pair k (lines 2k and 2k + 1 of the coded frame, W pixels from the left) of the
// source to the complemented bytes. scratch holds W / 2 bytes.
void YcbcrPairComplements(const YcbcrSource& s, std::uint32_t k, std::uint32_t W,
                          const Trq4YcbcrKernels& t, std::uint8_t* scratch, std::uint8_t* luma0,
                          std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);

}  // namespace tv
