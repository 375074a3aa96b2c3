// SPDX-License-Identifier: MIT
// The TRQ4 encoder's table of kernels: the row and pair conversions from RGB, the
// neighbour terms of a finished line and the packing of 32 luma codes. The scalar entries are the model;
// the SSE2 and AVX2 files supply tables of their own (null where a level has no kernel)
// and Trq4EncodeTableOfLevel fills one table per level from the scalar entries up.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

namespace tv {

// Row kernel of the pair path for 24- or 32-bit pixels: luma of W pixels (W a multiple
// of 4) to luma[x] (16-bit, the slots the line is coded in), and the chroma sums of
// each group of 4 pixels stored to crSum[j] and cbSum[j]; with accumulate (the second
// line of a pair) they are added to the sums there, and the mean of the block's 8
// values, rounded down, is stored.
using RowKernel = void (*)(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                           std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate);

// Pair kernel of the lane coder for 24- or 32-bit pixels: the two lines of a pair (W
// pixels each, W a multiple of 4) to the complements of their luma samples, 255 - Y, at
// luma0[x] and luma1[x], and the complements of the block means (the mean of the
// block's 8 values, rounded down) at cb[j] and cr[j]: the bytes the lane coder codes,
// in line order.
using PairKernel = void (*)(const std::uint8_t* line0, const std::uint8_t* line1,
                            std::uint32_t W, std::uint8_t* luma0, std::uint8_t* luma1,
                            std::uint8_t* cb, std::uint8_t* cr);

struct Trq4EncodeKernels {
    RowKernel convert24;  // 3 bytes per pixel
    RowKernel convert32;  // 4 bytes per pixel (8- and 16-bit rows after widening)
    PairKernel convertPair24;
    PairKernel convertPair32;
    // The neighbour terms of a finished line of n entries: sums[x] = (up[x + 1] + up[x])
    // >> 1 for x = 0 .. n - 2 (entries are below 32768, so 16-bit sums do not wrap).
    void (*neighbourSums)(const std::uint16_t* up, std::uint32_t n, std::uint16_t* sums);
    // The codes of 32 entries packed at b bits each (4b bytes at out).
    void (*packLuma32)(const std::uint16_t* entries, int b, std::uint8_t* out);
};

// The ladder's table of a level the processor has; built once.
const Trq4EncodeKernels& Trq4EncodeTableOfLevel(SimdLevel level);

// The scalar entries.
void NeighbourSumsScalar(const std::uint16_t* up, std::uint32_t n, std::uint16_t* sums);
void PackLuma32Scalar(const std::uint16_t* entries, int b, std::uint8_t* out);

#if defined(TAVRIN_X86)
// Defined in the instruction-set files.
extern const Trq4EncodeKernels kTrq4EncodeSse2;
extern const Trq4EncodeKernels kTrq4EncodeAvx2;
#endif

}  // namespace tv
