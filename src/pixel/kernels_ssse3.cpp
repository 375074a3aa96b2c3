// SPDX-License-Identifier: MIT
// SSSE3 kernels of the pixel pipeline: the 24-bit converter, whose B G R interleave is
// three byte shuffles per output register.
#include <tmmintrin.h>

#include "pixel/kernels.h"
#include "pixel/simd_sse2.h"
#include "pixel/tables.h"

namespace tv::pixel {
namespace {

using namespace sse2;

// Shuffle masks: output register m (bytes 16m .. 16m + 15 of 16 B G R pixels) takes, for
// channel ch, byte k / 3 of that channel's plane where k mod 3 == ch.
struct BgrMasks {
    __m128i m[3][3];
};
BgrMasks MakeMasks() {
    BgrMasks masks;
    for (int reg = 0; reg < 3; ++reg) {
        for (int ch = 0; ch < 3; ++ch) {
            alignas(16) std::int8_t b[16];
            for (int i = 0; i < 16; ++i) {
                const int k = 16 * reg + i;
                b[i] = std::int8_t(k % 3 == ch ? k / 3 : -128);
            }
            masks.m[reg][ch] = Load16(b);
        }
    }
    return masks;
}

inline void StoreBgr(std::uint8_t* d, __m128i b, __m128i g, __m128i r, const BgrMasks& k) {
    for (int reg = 0; reg < 3; ++reg) {
        Store16(d + 16 * reg, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, k.m[reg][0]),
                                                        _mm_shuffle_epi8(g, k.m[reg][1])),
                                           _mm_shuffle_epi8(r, k.m[reg][2])));
    }
}

void Rgb24(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
           std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst, std::intptr_t dstStride) {
    const BgrMasks masks = MakeMasks();
    auto store = [masks](std::uint8_t* d, __m128i b0, __m128i g0, __m128i r0, __m128i b1,
                         __m128i g1, __m128i r1) {
        StoreBgr(d, b0, g0, r0, masks);
        StoreBgr(d + 48, b1, g1, r1, masks);
    };
    QuarterConvert(y, u, v, w, h, yStride, cStride, dst, dstStride, 3, store,
                   ModelTail<Rgb24ModelRows>{});
}

}  // namespace

const PixelKernels kPixelSsse3 = {
    .rgb8 = nullptr,
    .rgb16 = nullptr,
    .rgb24 = Rgb24,
    .rgb32 = nullptr,
    .preDither16 = nullptr,
    .flip = nullptr,
    .widen = nullptr,
    .blendRows = nullptr,
    .interpolateRow = nullptr,
    .packYuy2 = nullptr,
    .splitYuy2 = nullptr,
};

}  // namespace tv::pixel
