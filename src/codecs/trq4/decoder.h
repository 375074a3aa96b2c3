// SPDX-License-Identifier: MIT
// TRQ4 decompression: the format rules a sequence needs, the begin and end that make and
// release its working buffers (decode_buffers.h), and the per-frame entry.
#pragma once

#include <cstdint>

#include "codecs/trq4/decode_buffers.h"
#include "codecs/trq4/trq4_instance.h"

namespace tv {

// The decoder's own rules for a decompression request, for the format query to apply
// after its own checks: ICERR_BADFORMAT for a source whose width is not a multiple of 4
// of at least 4 or whose height is not even and at least 2 (or whose planes could not be
// addressed, or whose working memory would not fit in 31 bits); with a destination,
// ICERR_BADPARAM for one of zero width or height, of a size beyond what the buffers can
// address or that takes the working memory past 31 bits, or placed (xDst, yDst) so that the picture
// would leave the bitmap. ICERR_OK otherwise.
LRESULT Trq4CheckDecodeFormats(const DecompressRequest& request);

// Makes the MMX choice and allocates the DecodeBuffers; false (nothing left allocated)
// when an allocation fails.
bool DecodeBegin(Trq4Instance* inst, const BITMAPINFOHEADER& src, const BITMAPINFOHEADER& dst);
void DecodeEnd(Trq4Instance* inst);

// Decodes one frame into the destination. ICERR_OK when the frame was handled (drawn,
// or not drawn as the format intends); ICERR_BADFORMAT for a malformed frame, which
// draws nothing.
LRESULT DecodeFrameEntry(Trq4Instance* inst, const BITMAPINFOHEADER& src, const void* frame,
                         const BITMAPINFOHEADER& dst, void* dstBits, LONG xDst, LONG yDst);

}  // namespace tv
