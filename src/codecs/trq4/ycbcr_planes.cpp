// SPDX-License-Identifier: MIT
#include "codecs/trq4/ycbcr_planes.h"

#include <cstring>

#include "codecs/common/ycbcr_destination.h"
#include "pixel/output_stage.h"

namespace tv {

// Writes decoded luma and quarter-width, half-height chroma into the YCbCr layout that the
// destination header names. After the optional corner check, T4PL takes the planes unchanged,
// while the other layouts need chroma widened to two samples per block. Only the YUY2 path uses
// scratch.
int WriteTrq4Ycbcr(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                   std::uint32_t W, std::uint32_t H, const OutputOptions& options,
                   const pixel::PixelKernels& kernels, std::uint8_t* scratch,
                   const BITMAPINFOHEADER& dst, void* dstBits) {
    // The check runs when the option word is zero, and before any write, so a rejected picture
    // leaves the destination untouched.
    if (options.words[kCornerCheckOffWord] == 0 && !CornerCheck(H, W, y, u, v))
        return kOutputRejected;
    auto* out = static_cast<std::uint8_t*>(dstBits);
    const std::size_t luma = std::size_t(W) * H;
    const std::uint32_t n = W / 4;  // chroma samples of a row
    // For 320 x 240, luma is 76800 bytes, n is 80 and chroma is 9600, so in T4PL v starts at byte
    // 86400.
    const std::size_t chroma = std::size_t(n) * (H / 2);
    const YcbcrLayout layout = YcbcrLayoutOfTag(dst.biCompression);
    switch (layout) {
        case YcbcrLayout::kT4pl:
            std::memcpy(out, y, luma);
            std::memcpy(out + luma, u, chroma);
            std::memcpy(out + luma + chroma, v, chroma);
            break;
        case YcbcrLayout::kI420:
        case YcbcrLayout::kYv12: {
            // The rows of a 4 x 2 block share one chroma row, as in 4:2:0: each row is
            // widened to two samples per block with the output stage's filter.
            std::memcpy(out, y, luma);
            // The plane pointers come from the layout, so one loop serves both I420 and YV12
            // although they store U and V in opposite order.
            const PlanarDestination p = PlanarPlanes(layout, out, int(W), int(H));
            for (std::uint32_t r = 0; r < H / 2; ++r) {
                WidenChroma(u + std::size_t(r) * n, p.u + r * p.chromaStride, n, 1, true, kernels);
                WidenChroma(v + std::size_t(r) * n, p.v + r * p.chromaStride, n, 1, true, kernels);
            }
            break;
        }
        case YcbcrLayout::kYuy2: {
            std::uint8_t* wu = scratch;
            // Each widened row takes 2 * n bytes, so the two together fill the W bytes of scratch.
            std::uint8_t* wv = scratch + 2 * n;
            const std::size_t rowBytes = Yuy2RowBytes(int(W));
            for (std::uint32_t r = 0; r < H / 2; ++r) {
                WidenChroma(u + std::size_t(r) * n, wu, n, 1, true, kernels);
                WidenChroma(v + std::size_t(r) * n, wv, n, 1, true, kernels);
                for (std::uint32_t t = 2 * r; t < 2 * r + 2; ++t)
                    PackYuy2Row(y + std::size_t(t) * W, 1, wu, wv, int(W), out + t * rowBytes, kernels);
            }
            break;
        }
        default:
            return kOutputRefused;
    }
    return kOutputWritten;
}

}  // namespace tv
