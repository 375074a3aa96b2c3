// SPDX-License-Identifier: MIT
// The TRQ4 decoder's lane form: up to 32 line pairs at once, one line per byte lane of
// 256-bit registers (64 luma lines in two registers, the second's first line taking the
// first's last as the line above; the 32 Cb and the 32 Cr rows ride along in two more),
// each line two samples behind the one above (two more between the halves of a
// register), as in the encoder's lane coder. The four chains are independent within a
// step, so each hides the others' latency. One step decodes one sample of every line:
// the prediction from the neighbours in the registers, the window base of the
// prediction as a nibble count, the level as two byte shuffles and the lower limit as a
// maximum (the upper one is the top of the lifted byte), exactly the decode table's
// entry [code][P].
//
// A batch brings the codes of its lines into rows (4-bit luma codes still packed, the
// others one byte per code), into lane order (16 x 16 byte transposes, packed codes
// split after), runs the steps in pieces where every chain keeps its edge or middle
// rule, and brings the samples back into line order, straight into the planes (the ends
// of the lines, where the transposes reach past them, by way of the block's rows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpu.h"

namespace tv {

// Pairs first .. first + count - 1 of a frame (first >= 1, count 1..32); every line
// above them is decoded.
struct LanePairs {
    const std::uint8_t* coded;  // the frame after its ModeWord
    std::uint32_t width;        // W: a multiple of 4, at least 4
    std::uint32_t codeBits;     // luma b: 3 or 4
    std::uint32_t first, count;
    std::uint8_t* y;  // W x H
    std::uint8_t* u;  // W/4 x H/2
    std::uint8_t* v;
    std::uint8_t* work;  // LaneWorkBytes(W), kept from batch to batch
};

using LanePairDecoder = void (*)(const LanePairs& batch);

// Line pairs of one lane batch.
constexpr std::uint32_t kLanePairs = 32;

// Bytes of the working block of a batch of width W.
std::size_t LaneWorkBytes(std::uint32_t W);

// The lane decoder's table. The scalar entry is the model: the pairs through the
// portable row decoders, one after the other (frame_decoder.cpp).
struct LaneDecodeKernels {
    LanePairDecoder pairs;
};

// The table of a SIMD level the processor has (the ladder from kLaneDecodeScalar up:
// every entry set, built once).
const LaneDecodeKernels& LaneDecodeTableOfLevel(SimdLevel level);

// Whether a sequence at this level decodes in lane batches: only where the level has a
// lane decoder of its own (AVX2); elsewhere the interleaved decoders serve better.
bool LaneDecodeServes(SimdLevel level);

void DecodeLanePairsScalar(const LanePairs& batch);
#if defined(TAVRIN_X86)
void DecodeLanePairsAvx2(const LanePairs& batch);
#endif

}  // namespace tv
