// SPDX-License-Identifier: MIT
// The working buffers of a TRQ4 decompression sequence: one record of slots, sized at
// the begin from the source and destination headers, and the size rule that chooses
// between the ordinary path and the weaving path.
#pragma once

#include <cstdint>

#include "codecs/trq4/lane_decoder.h"
#include "platform/types.h"

namespace tv {

// Slots of the DecodeBuffers record, in allocation-table order.
enum DecodeSlot : int {
    kWorkFrame = 0,  // I420-shaped frame at source size; set A's luma in its first W*H bytes
    kUPlaneA,        // set A's Cb, row stride W/4
    kVPlaneA,        // set A's Cr
    kLumaGather,     // luma codes of one odd line
    kVGather,        // Cr codes of one chroma row
    kUGather,        // Cb codes of one chroma row
    kScaledFrame,    // weaving path to a destination other than W x 2H: I420-shaped frame
                     // at destination size
    kLumaB,          // weaving path: set B's luma
    kUPlaneB,        // set B's Cb
    kVPlaneB,        // set B's Cr
    kWovenLuma,      // woven luma, W x 2H
    kWovenU,         // woven Cb, W/4 x H
    kWovenV,         // woven Cr
    kLaneWork,       // the lane decoder's working block (pictures of 4 lines or more;
                     // LaneWorkBytes)
    kDecodeSlotCount
};

// Lowest picture the lane decoder runs on: two line pairs (the first pair is decoded
// before the batches, so a picture of two lines has none). Its block follows the width
// alone; a picture of two lines does not pay for it.
constexpr std::uint32_t kLaneDecodeMinHeight = 4;

struct DecodeBuffers {
    std::uint8_t* slot[kDecodeSlotCount];
    DWORD fieldBFilled;     // set B has held a whole field since the begin
    LanePairDecoder lanes;  // chosen at the begin; null where the sequence's level has none
};

// 1 when the widths or the magnitudes of the heights of a and b differ: a top-down
// destination of the source's size takes the ordinary path.
int SizesDiffer(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b);

// Bytes of every slot for a sequence from src to dst (0 for slots the path does not
// use; the lane block wherever the picture is high enough for it, whatever the level);
// returns SizesDiffer(src, dst).
int DecodeBufferSizes(const BITMAPINFOHEADER& src, const BITMAPINFOHEADER& dst,
                      std::uint64_t sizes[kDecodeSlotCount]);

}  // namespace tv
