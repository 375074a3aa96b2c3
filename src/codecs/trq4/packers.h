// SPDX-License-Identifier: MIT
// The TRQ4 packers: the pair coder's entries (code in bits 0-3) packed into the frame's
// even-line and odd-line segments, 8 codes to a group, 32 at a time through the kernel
// table (packLuma32: PackLuma32Scalar, PackLuma32Avx2 in packers_avx2.cpp).
#pragma once

#include <cstdint>

#include "codecs/trq4/encoder_kernels.h"

namespace tv {

#if defined(TAVRIN_X86)
// The packing of 32 codes (Trq4EncodeKernels::packLuma32).
void PackLuma32Avx2(const std::uint16_t* entries, int b, std::uint8_t* out);
#endif

// Packs the codes of the even line's entries as an EvenLineSegment at out
// (EvenSegmentBytes bytes, padding written as zero) and returns the end. The packing
// kernel is the table's (the sequence's level, Trq4EncodeTableOfLevel).
std::uint8_t* PackEvenSegment(const std::uint16_t* entries, std::uint32_t W, int b,
                              std::uint8_t* out, const Trq4EncodeKernels& k);
// Packs the odd line's codes with the chroma row's as an OddLineSegment.
std::uint8_t* PackOddSegment(const std::uint16_t* luma, const std::uint16_t* cb,
                             const std::uint16_t* cr, std::uint32_t W, int b, std::uint8_t* out,
                             const Trq4EncodeKernels& k);

}  // namespace tv
