// SPDX-License-Identifier: MIT
// The interleaved line decoders with SSSE3 code unpacking: as the SSE2 form, with one
// byte shuffle placing each code's bytes in its 16-bit lane. The same samples as the
// portable form.
#include <tmmintrin.h>

#include <cstring>

#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/row_decoders.h"
#include "codecs/trq4/row_decoders_wave.h"
#include "codecs/trq4/row_decoders_wave_simd.h"

namespace tv {
namespace {

using namespace wave;

// The 8 codes of a group (its bytes in the low 32 bits of g), each shifted left by 10,
// as 16-bit lanes.
template <std::uint32_t B>
inline __m128i UnpackCodes(std::uint32_t g) {
    const __m128i v = _mm_cvtsi32_si128(int(g));
    if constexpr (B == 4) {
        // Lane k holds byte k/2; 2^12 brings the low nibble to the top, 2^8 the high one.
        const __m128i spread = _mm_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1);
        const __m128i mul =
            _mm_setr_epi16(1 << 12, 1 << 8, 1 << 12, 1 << 8, 1 << 12, 1 << 8, 1 << 12, 1 << 8);
        const __m128i top = _mm_mullo_epi16(_mm_shuffle_epi8(v, spread), mul);
        return _mm_slli_epi16(_mm_srli_epi16(top, 12), 10);
    } else {
        // Lane k holds the 16-bit window at byte 3k/8 (0,0,0,1,1,1,2,2); the code sits at
        // offset 0,3,6,1,4,7,2,5 in it and 2^(13 - offset) brings it to the top.
        const __m128i spread = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 1, 2, 1, 2, 1, 2, 2, 3, 2, 3);
        const __m128i mul =
            _mm_setr_epi16(1 << 13, 1 << 10, 1 << 7, 1 << 12, 1 << 9, 1 << 6, 1 << 11, 1 << 8);
        const __m128i top = _mm_mullo_epi16(_mm_shuffle_epi8(v, spread), mul);
        return _mm_slli_epi16(_mm_srli_epi16(top, 13), 10);
    }
}

struct Ssse3 {
    template <std::uint32_t B, int NP, int KL>
    static void Prepare(const WaveLine* lines, std::uint8_t* const* row, std::uint32_t g,
                        std::uint32_t L, std::uint16_t (*terms)[8]) {
#pragma GCC unroll 8
        for (int i = 0; i < NP * KL; ++i) {
            __m128i t = UnpackCodes<B>(StepCodes<B>(lines[i], g, 2 * std::uint32_t(i % KL)));
            if (i % KL == 0) {
                const std::uint8_t* above = row[i] - L + 8 * g;
                t = _mm_add_epi16(t, _mm_add_epi16(Load8(above), Load8(above + 1)));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(terms[i]), t);
        }
    }
};

}  // namespace

void DecodeLumaWaveSsse3(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b) {
    DecodeLumaWaveWith<Ssse3>(lines, K, L, b);
}

void DecodeChromaWaveSsse3(const WaveLine* lines, int K, std::uint32_t L) {
    DecodeChromaWaveWith<Ssse3>(lines, K, L);
}

}  // namespace tv
