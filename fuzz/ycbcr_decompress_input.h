// SPDX-License-Identifier: MIT
// The fuzz input layout shared by the YCbCr decompression fuzz target and its seed maker:
// a source codec, a destination layout and flags, each one byte, then the headers' values
// and the frame.
#pragma once

#include <cstdint>

#include "platform/bitmap.h"

namespace tv::fuzz {

struct YcbcrSource {
    FOURCC handler, tag;
    WORD bits;  // of the raw formats; TRQ4 takes its depth from the input
};
constexpr YcbcrSource kYcbcrSources[] = {{kHandlerTrq4, kTagTrq4, 24},
                                         {kHandlerI420, kTagI420, 12},
                                         {kHandlerYuy2, kTagYuy2, 16},
                                         {kHandlerYvu9, kTagYvu9, 9}};

struct YcbcrLayoutInfo {
    FOURCC tag;
    WORD bits;
};
constexpr YcbcrLayoutInfo kYcbcrLayouts[] = {
    {kTagT4pl, 10}, {kTagI420, 12}, {kTagYv12, 12}, {kTagYuy2, 16}, {kTagYvu9, 9}};

enum YcbcrFlags : std::uint8_t {
    kYcbcrNoMmx = 1 << 0,
    kYcbcrCornersOff = 1 << 1,
    kYcbcrTopDown = 1 << 2,
    kYcbcrOtherSize = 1 << 3,
    kYcbcrOtherDepth = 1 << 4,
    kYcbcrEx = 1 << 5,
    kYcbcrSequence = 1 << 6,
    kYcbcrShortSource = 1 << 7,
};

// The bytes of a destination of the layout (as ICM_TAVRIN_YCBCR documents them).
inline std::uint64_t YcbcrLayoutBytes(FOURCC tag, std::int64_t w, std::int64_t h) {
    if (w < 0 || h < 0) return 0;
    const std::uint64_t W = std::uint64_t(w), H = std::uint64_t(h);
    if (tag == kTagT4pl) return W * H + 2 * (W / 4) * (H / 2);
    if (tag == kTagYuy2) return 4 * ((W + 1) / 2) * H;
    if (tag == kTagYvu9) return W * H * 9 / 8;
    return W * H + 2 * ((W + 1) / 2) * ((H + 1) / 2);
}

// The bytes of a raw codec's stored frame.
inline std::uint64_t YcbcrStoredBytes(FOURCC tag, std::uint64_t w, std::uint64_t h) {
    return tag == kTagI420 ? w * h * 3 / 2 : (tag == kTagYuy2 ? w * h * 2 : w * h * 9 / 8);
}

}  // namespace tv::fuzz
