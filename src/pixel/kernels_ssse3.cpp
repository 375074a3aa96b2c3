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
        Store16(d + 16 * reg,
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, k.m[reg][0]), _mm_shuffle_epi8(g, k.m[reg][1])),
                             _mm_shuffle_epi8(r, k.m[reg][2])));
    }
}

void Rgb24(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w, int h,
           std::intptr_t yStride, std::intptr_t cStride, std::uint8_t* dst,
           std::intptr_t dstStride) {
    const BgrMasks masks = MakeMasks();
    const int chunks = w / 32;
    for (int r = 0; r < h / 2; ++r) {
        const std::uint8_t* y0 = y + 2 * r * yStride;
        const std::uint8_t* y1 = y0 + yStride;
        const std::uint8_t* ur = u + r * cStride;
        const std::uint8_t* vr = v + r * cStride;
        std::uint8_t* d0 = dst + 2 * r * dstStride;
        std::uint8_t* d1 = d0 + dstStride;
        for (int c = 0; c < chunks; ++c) {
            const QuarterTerms t = QuarterChromaTerms(Load16(ur + 16 * c), Load16(vr + 16 * c));
            for (int row = 0; row < 2; ++row) {
                const std::uint8_t* yr = (row == 0 ? y0 : y1) + 32 * c;
                std::uint8_t* d = (row == 0 ? d0 : d1) + 96 * c;
                const __m128i la = Luma4(Load16(yr));
                const __m128i lb = Luma4(Load16(yr + 16));
                StoreBgr(d, Channel(la, t.bposLo, t.bnegLo), Channel(la, t.gposLo, t.gnegLo),
                         Channel(la, t.rposLo, t.rnegLo), masks);
                StoreBgr(d + 48, Channel(lb, t.bposHi, t.bnegHi), Channel(lb, t.gposHi, t.gnegHi),
                         Channel(lb, t.rposHi, t.rnegHi), masks);
            }
        }
        if (32 * chunks < w) Rgb24ModelRows(y0, y1, ur, vr, d0, d1, 32 * chunks, w);
    }
}

}  // namespace

const SimdKernels kSsse3Kernels = {nullptr, nullptr, Rgb24, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace tv::pixel
