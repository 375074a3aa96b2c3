// TRQ4 decompression: the working buffers of a sequence, the format rules a sequence
// needs, and the per-frame entry.
#pragma once

#include <cstdint>

#include "codecs/trq4/lane_decoder.h"
#include "codecs/trq4/trq4_instance.h"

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
    DWORD fieldBFilled;  // set B has held a whole field since the begin
    LanePairDecoder lanes;  // chosen at the begin; null where the processor has none
};

// 1 when the widths or the magnitudes of the heights of a and b differ: a top-down
// destination of the source's size takes the ordinary path.
int SizesDiffer(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b);

// Bytes of every slot for a sequence from src to dst (0 for slots the path does not
// use); returns SizesDiffer(src, dst).
int DecodeBufferSizes(const BITMAPINFOHEADER& src, const BITMAPINFOHEADER& dst,
                      std::uint64_t sizes[kDecodeSlotCount]);

// The decoder's own rules for a decompression request, for the format query to apply
// after its own checks: ICERR_BADFORMAT for a source whose width is not a multiple of 4
// of at least 4 or whose height is not even and at least 2 (or whose planes could not be
// addressed); with a destination, ICERR_BADPARAM for one of zero width or height, of a
// size beyond what the buffers can address, or placed (xDst, yDst) so that the picture
// would leave the bitmap. ICERR_OK otherwise.
LRESULT Trq4CheckDecodeFormats(const DecompressRequest& request);

// Makes the MMX choice and allocates the DecodeBuffers; 1 on success, 0 on failure
// (nothing left allocated).
int DecodeBegin(Trq4Instance* inst, const BITMAPINFOHEADER& src, const BITMAPINFOHEADER& dst);
void DecodeEnd(Trq4Instance* inst);

// Decodes one frame into the destination. ICERR_OK when the frame was handled (drawn,
// or not drawn as the format intends); ICERR_BADFORMAT for a malformed frame, which
// draws nothing.
LRESULT DecodeFrameEntry(Trq4Instance* inst, const BITMAPINFOHEADER& src, const void* frame,
                         const BITMAPINFOHEADER& dst, void* dstBits, LONG xDst, LONG yDst);

}  // namespace tv
