// SPDX-License-Identifier: MIT
#include "platform/bitmap.h"

#include <cstring>

namespace tv {

// Fills in the default output options and turns a pixel position into an address and a signed
// stride.
void SetOutputOptionsDefaults(OutputOptions& options) {
    std::memset(&options, 0, sizeof options);
    options.words[kUseMmxWord] = 1;
}

RowAddress DibRowAddress(const BITMAPINFOHEADER& header, void* bits, LONG x, LONG y) {
    std::intptr_t stride = std::intptr_t(DibStride(header.biWidth, header.biBitCount));
    auto* p = static_cast<std::uint8_t*>(bits);
    if (x > 0) p += (std::intptr_t(x) * header.biBitCount) >> 3;
    if (header.biHeight < 0) {
        const std::intptr_t rows = -std::intptr_t(header.biHeight);
        const std::intptr_t image =
            header.biSizeImage != 0 ? std::intptr_t(header.biSizeImage) : stride * rows;
        // A negative height puts the bottom row last in memory: 3 rows of stride 8 with
        // biSizeImage 0 move p by 16 and make the stride -8.
        p += image - stride;
        stride = -stride;
    }
    if (y > 0) p += std::intptr_t(y) * stride;
    return RowAddress{p, stride};
}

}  // namespace tv
