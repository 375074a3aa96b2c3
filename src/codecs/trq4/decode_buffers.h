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
    kScaledFrame,    // weaving path: I420-shaped frame at destination size
    kLumaB,          // weaving path: set B's luma
    kLumaInterpB,    // set B's luma, lines averaged
    kLumaInterpA,    // set A's luma, lines averaged
    kUPlaneB,        // set B's Cb
    kUInterp,        // the upper field's Cb, lines averaged
    kVPlaneB,        // set B's Cr
    kVInterp,        // the upper field's Cr, lines averaged
    kWovenLuma,      // woven luma, W x 2H
    kWovenU,         // woven Cb, W/4 x H
    kWovenV,         // woven Cr
    kLaneWork,       // the lane decoder's working block (where it runs; LaneWorkBytes)
    kDecodeSlotCount
};

struct DecodeBuffers {
    std::uint8_t* slot[kDecodeSlotCount];
    DWORD fieldBFilled;     // set B has held a whole field since the begin
    LanePairDecoder lanes;  // chosen at the begin; null where the sequence's level has none
};

// 1 when the widths or the magnitudes of the heights of a and b differ: a top-down
// destination of the source's size takes the ordinary path.
int SizesDiffer(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b);

// Bytes of every slot for a sequence from src to dst (0 for slots the path does not
// use); returns SizesDiffer(src, dst).
int DecodeBufferSizes(const BITMAPINFOHEADER& src, const BITMAPINFOHEADER& dst,
                      std::uint64_t sizes[kDecodeSlotCount]);

}  // namespace tv
