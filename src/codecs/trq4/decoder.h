// TRQ4 decompression: the working buffers of a sequence and the per-frame entry.
#pragma once

#include "codecs/trq4/trq4_instance.h"

namespace tv {

// 1 when the widths or the heights of a and b differ (signed values as they stand).
int SizesDiffer(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b);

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
