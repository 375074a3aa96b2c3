// SPDX-License-Identifier: MIT
// The interleaved line decoders with SSE2 code unpacking: the same samples as the
// portable form. For each step of 8 samples, SSE2 unpacks every line's 8 codes (and,
// for the first line of a wave, adds the sums of the two samples above), so that the
// serial part per sample is two additions, one table load and one store. The table is
// the decode table widened to the unshifted prediction sum: entry [code << 10 | sum]
// for sum = above + 2 * left + above-right, which saves the shift on every chain.
#include <emmintrin.h>

#include <cstring>

#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/row_decoders.h"
#include "codecs/trq4/row_decoders_wave.h"
#include "codecs/trq4/row_decoders_wave_simd.h"

namespace tv {
namespace {

using namespace wave;

// The 8 codes of a group (its bytes in the low 32 bits of g) as 16-bit lanes.
template <std::uint32_t B>
inline __m128i UnpackCodes(std::uint32_t g) {
    const __m128i v = _mm_cvtsi32_si128(int(g));
    if constexpr (B == 4) {
        // Low nibbles and high nibbles interleaved: byte j gives codes 2j and 2j+1.
        const __m128i nibble = _mm_set1_epi8(0x0F);
        const __m128i codes = _mm_and_si128(_mm_unpacklo_epi8(v, _mm_srli_epi16(v, 4)), nibble);
        return _mm_unpacklo_epi8(codes, _mm_setzero_si128());
    } else {
        // 16-bit windows starting at bytes 0, 1, 2, 3.
        const __m128i words = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 1));
        const __m128i both = _mm_unpacklo_epi64(words, words);
        // Code k starts at bit 3k: window k*3/8 = 0,0,0,1,1,1,2,2 at offsets
        // 0,3,6,1,4,7,2,5; shifting left by 13 - offset puts it at the top.
        const __m128i lanes = _mm_shufflehi_epi16(
            _mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(2, 2, 1, 1));
        const __m128i mul =
            _mm_setr_epi16(1 << 13, 1 << 10, 1 << 7, 1 << 12, 1 << 9, 1 << 6, 1 << 11, 1 << 8);
        return _mm_srli_epi16(_mm_mullo_epi16(lanes, mul), 13);
    }
}

struct Sse2 {
    template <std::uint32_t B, int NP, int KL>
    static void Prepare(const WaveLine* lines, std::uint8_t* const* row, std::uint32_t g,
                        std::uint32_t L, std::uint16_t (*terms)[8]) {
#pragma GCC unroll 8
        for (int i = 0; i < NP * KL; ++i) {
            const __m128i codes =
                UnpackCodes<B>(StepCodes<B>(lines[i], g, 2 * std::uint32_t(i % KL)));
            __m128i extra = _mm_setzero_si128();
            if (i % KL == 0) {
                const std::uint8_t* above = row[i] - L + 8 * g;
                extra = _mm_add_epi16(Load8(above), Load8(above + 1));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(terms[i]),
                            _mm_add_epi16(_mm_slli_epi16(codes, 10), extra));
        }
    }
};

void Widen(const std::uint8_t* T, int codes, std::uint8_t* out) {
    for (int c = 0; c < codes; ++c)
        for (int s = 0; s < 1024; ++s) out[c * 1024 + s] = T[c * 256 + (s >> 2)];
}

}  // namespace

const WideDecodeTables& WideTables() {
    static const WideDecodeTables* tables = [] {
        static WideDecodeTables t;
        Widen(LumaDecodeTable4, 16, t.luma4);
        Widen(LumaDecodeTable3, 8, t.luma3);
        Widen(ChromaDecodeTable, 8, t.chroma);
        return &t;
    }();
    return *tables;
}

void DecodeLumaWaveSse2(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b) {
    DecodeLumaWaveWith<Sse2>(lines, K, L, b);
}

void DecodeChromaWaveSse2(const WaveLine* lines, int K, std::uint32_t L) {
    DecodeChromaWaveWith<Sse2>(lines, K, L);
}

}  // namespace tv
