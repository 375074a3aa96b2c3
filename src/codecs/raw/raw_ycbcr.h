// SPDX-License-Identifier: MIT
// The raw codecs' decompression into YCbCr destinations (the private ICM_TAVRIN_YCBCR
// switch): a codec's own layout is a copy of the stored frame, other layouts take the
// luma as it stands and the stored chroma resampled to the layout's grid.
#pragma once

#include <cstdint>

#include "codecs/common/ycbcr_destination.h"
#include "codecs/raw/raw_rules.h"

namespace tv {

// The YCbCr layouts a raw format decompresses into: its own and I420, YV12, YUY2.
unsigned RawYcbcrDestinations(const RawFormat& f);

// Writes a stored frame of w x h of format f into a destination of the layout, top-down.
//  - Luma: copied (of an odd-width YUY2 destination the last luma is used twice).
//  - Chroma: the stored samples of each pixel as the RGB decode takes them (a row or
//    column past the stored ones takes the last stored one, neutral 128 where there is
//    none), then:
//      4:2:2 (YUY2) to 4:2:0: the rounded mean of the two rows, (a + b + 1) >> 1 (a last
//        odd row alone);
//      4:2:0 (I420) to 4:2:2: each chroma row used for both its picture rows;
//      YVU9 to either grid: the sample whose block holds the destination sample's pixels
//        (each 4 x 4 sample repeated, no filter).
// kernels: the sequence's pixel kernels (PixelTableOfLevel).
void WriteRawYcbcr(const RawFormat& f, const std::uint8_t* frame, int w, int h, YcbcrLayout layout,
                   std::uint8_t* dst, const pixel::PixelKernels& kernels);

// The checks of a frame message into a YCbCr destination (the begin's headers, a source
// and a destination that hold the frame; ICERR_BADFORMAT otherwise), then the frame.
LRESULT RawDecompressYcbcr(const RawFormat& f, const InstanceBase* inst,
                           const DecompressRequest& req);

}  // namespace tv
