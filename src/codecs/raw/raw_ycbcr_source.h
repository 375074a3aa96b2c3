// SPDX-License-Identifier: MIT
// The raw codecs' compression from YCbCr sources (ICM_TAVRIN_YCBCR): the luma copied, the
// chroma copied where the source has the codec's own chroma grid and otherwise taken as
// the rounded mean of the source's chroma over each of the codec's chroma blocks (which
// repeats a sample where the block lies inside one of the source's).
#pragma once

#include <cstdint>

#include "codecs/common/ycbcr_source.h"
#include "platform/cpu.h"

namespace tv {

// Each writes exactly the codec's frame of W x H (I420: W and H even; YUY2: W even;
// YVU9: W a multiple of 4, H even) from the top-left W x H pixels of the source, with
// the pixel table's YUY2 row kernels of the level given (the sequence's).
void YcbcrToI420Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level);
void YcbcrToYuy2Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level);
void YcbcrToYvu9Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level);

}  // namespace tv
