// SPDX-License-Identifier: MIT
// The TRQ4 pair coder, which the frame driver uses: one or two line pairs coded at once,
// each line two samples behind the line it predicts from (which is all it needs of it)
// and the Cr and Cb rows side by side, so that the independent prediction chains
// overlap; each sample costs one table lookup. It gives the bytes of the reference coder
// (reference_coder.h).
#pragma once

#include <cstdint>

#include "codecs/trq4/encoder_kernels.h"

namespace tv {

// Working memory of the pair kernels. Each coded sample is kept as a 16-bit entry: its
// code in bits 0-3 and its reconstruction v in bits 7-14 (v << 7). Before a line is
// coded its entry slots hold its input: the luma sample, or the mean of the chroma
// block's 8 values, rounded down; coding replaces each by its entry.
struct PairRows {
    std::uint16_t* evenEntries;  // W: line 2k
    std::uint16_t* oddEntries;   // W: line 2k+1
    std::uint16_t* crEntries;    // W/4: chroma row k
    std::uint16_t* cbEntries;
    std::uint32_t width;  // W, a multiple of 4, at least 4
};

// What the first line (and row) of a batch needs of the line (and rows) coded before
// it, taken before its slots are reused: the neighbour terms (up[x + 1] + up[x]) >> 1
// and the first and last entries.
struct PairAbove {
    std::uint16_t* luma;  // W - 1 terms
    std::uint16_t* cr;    // W/4 - 1
    std::uint16_t* cb;
    std::uint32_t lumaFirst, lumaLast, crFirst, crLast, cbFirst, cbLast;
};

// Takes the odd line and the chroma rows of `previous` as the lines above the next
// batch, summing their neighbour terms with the table's kernel.
void PrepareAbove(const PairRows& previous, PairAbove& above, const Trq4EncodeKernels& k);

// Codes luma lines 2k and 2k+1 and chroma row k in p. firstPair: k = 0 (above is then
// not read). highQuality: 4-bit luma codes.
void CodePair(const PairRows& p, const PairAbove& above, bool firstPair, bool highQuality);

// Codes pairs k (in a) and k+1 (in b) at once, as CodePair(a) then CodePair(b) would.
void CodeTwoPairs(const PairRows& a, const PairRows& b, const PairAbove& above, bool firstPair,
                  bool highQuality);

#if defined(TAVRIN_X86)
// The neighbour sums 8 at a time (Trq4EncodeKernels::neighbourSums).
void NeighbourSumsSse2(const std::uint16_t* up, std::uint32_t n, std::uint16_t* sums);
#endif

}  // namespace tv
