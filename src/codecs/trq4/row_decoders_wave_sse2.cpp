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

namespace tv {
namespace {

using namespace wave;

struct WideTables {
    std::uint8_t luma4[16 * 1024];
    std::uint8_t luma3[8 * 1024];
    std::uint8_t chroma[8 * 1024];
};

void Widen(const std::uint8_t* T, int codes, std::uint8_t* out) {
    for (int c = 0; c < codes; ++c)
        for (int s = 0; s < 1024; ++s) out[c * 1024 + s] = T[c * 256 + (s >> 2)];
}

// Built from the decode tables on first use.
const WideTables& Wide() {
    static const WideTables* tables = [] {
        static WideTables t;
        Widen(LumaDecodeTable4, 16, t.luma4);
        Widen(LumaDecodeTable3, 8, t.luma3);
        Widen(ChromaDecodeTable, 8, t.chroma);
        return &t;
    }();
    return *tables;
}

// The 8 codes of a group (its bytes in the low 32 bits of g) as 16-bit lanes.
template <std::uint32_t B>
inline __m128i UnpackCodes(std::uint32_t g) {
    const __m128i v = _mm_cvtsi32_si128(int(g));
    // 16-bit windows starting at bytes 0, 1, 2, 3.
    const __m128i words = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 1));
    const __m128i both = _mm_unpacklo_epi64(words, words);
    if constexpr (B == 4) {
        // Lanes take windows 0,0,1,1,2,2,3,3; the low nibble moves to the top with 2^12,
        // the high one with 2^8.
        const __m128i lanes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 1, 0, 0)),
                                                  _MM_SHUFFLE(3, 3, 2, 2));
        const __m128i mul = _mm_setr_epi16(1 << 12, 1 << 8, 1 << 12, 1 << 8, 1 << 12, 1 << 8,
                                           1 << 12, 1 << 8);
        return _mm_srli_epi16(_mm_mullo_epi16(lanes, mul), 12);
    } else {
        // Code k starts at bit 3k: window k*3/8 = 0,0,0,1,1,1,2,2 at offsets
        // 0,3,6,1,4,7,2,5; shifting left by 13 - offset puts it at the top.
        const __m128i lanes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 0, 0, 0)),
                                                  _MM_SHUFFLE(2, 2, 1, 1));
        const __m128i mul = _mm_setr_epi16(1 << 13, 1 << 10, 1 << 7, 1 << 12, 1 << 9, 1 << 6,
                                           1 << 11, 1 << 8);
        return _mm_srli_epi16(_mm_mullo_epi16(lanes, mul), 13);
    }
}

inline __m128i Load8(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

template <std::uint32_t B, std::uint32_t Shift, bool WideLoad, int NP, int KL>
void Wave(const WaveLine* lines, std::uint32_t L, const std::uint8_t* T, const std::uint8_t* TW) {
    constexpr int K = NP * KL;
    const std::uint32_t gStart = 1;
    // The last step may take the first line up to its last sample with the three-tap
    // prediction (reading the sample after the line above, which is this line's first);
    // that sample is then decoded again with the two-tap prediction below.
    const std::uint32_t gEnd = L >= 8 ? (L - 8) / 8 + 1 : 0;
    const bool inner = gEnd > gStart;
    const std::uint32_t head = inner ? 8 * gStart : L;
    const std::uint32_t tail = inner ? 8 * gEnd : L;

    for (int i = 0; i < K; ++i) {
        const std::uint32_t lag = 2 * std::uint32_t(i % KL);
        Span<B, Shift, WideLoad>(lines[i], 0, head > lag ? head - lag : 0, L, T);
    }
    if (inner) {
        std::size_t l1[K], l2[K];
        std::uint8_t* row[K];
#pragma GCC unroll 8
        for (int i = 0; i < K; ++i) {
            const std::uint32_t p = head - 2 * std::uint32_t(i % KL);
            row[i] = lines[i].row;
            l1[i] = row[i][p - 1];
            l2[i] = row[i][p - 2];
        }
        alignas(16) std::uint16_t terms[K][8];
        for (std::uint32_t g = gStart; g < gEnd; ++g) {
#pragma GCC unroll 8
            for (int i = 0; i < K; ++i) {
                const std::uint32_t lag = 2 * std::uint32_t(i % KL);
                // Codes of the 8 samples this line decodes in the step, as one group.
                std::uint32_t packed;
                if constexpr (Shift == 2) {
                    // Luma codes lie contiguous: one load holds groups g-1 and g.
                    const std::uint8_t* at = lines[i].codes + std::size_t(g) * B;
                    if (lag == 0) {
                        std::memcpy(&packed, at, 4);
                    } else {
                        std::uint64_t two;
                        std::memcpy(&two, at - B, 8);
                        packed = std::uint32_t(two >> (B * (8 - lag)));
                    }
                } else {
                    const std::uint64_t now = LoadGroup<B, WideLoad>(GroupAddress<B, Shift>(lines[i], g));
                    std::uint64_t w = now;
                    if (lag != 0) {
                        const std::uint64_t before =
                            LoadGroup<B, WideLoad>(GroupAddress<B, Shift>(lines[i], g - 1));
                        w = (before >> (B * (8 - lag))) | (now << (B * lag));
                    }
                    packed = std::uint32_t(w);
                }
                if constexpr (B == 3) packed &= 0xFFFFFFu;
                const __m128i codes = UnpackCodes<B>(packed);
                __m128i extra = _mm_setzero_si128();
                if (i % KL == 0) {
                    const std::uint8_t* above = row[i] - L + 8 * g;
                    extra = _mm_add_epi16(Load8(above), Load8(above + 1));
                }
                _mm_store_si128(reinterpret_cast<__m128i*>(terms[i]),
                                _mm_add_epi16(_mm_slli_epi16(codes, 10), extra));
            }
            // Read the terms back from memory (a load each) rather than from the vector
            // registers (a slower extraction each).
            __asm__ volatile("" ::: "memory");
#pragma GCC unroll 8
            for (std::uint32_t k = 0; k < 8; ++k) {
                std::size_t next[K];
#pragma GCC unroll 8
                for (int i = 0; i < K; ++i) {
                    // Everything but this line's own left sample first, so that the
                    // chain from one sample to the next is one address computation and
                    // one load.
                    std::size_t partial = terms[i][k];
                    if (i % KL != 0) partial += l2[i - 1] + l1[i - 1];
                    next[i] = TW[partial + 2 * l1[i]];
                }
#pragma GCC unroll 8
                for (int i = 0; i < K; ++i) {
                    row[i][8 * g + k - 2 * std::uint32_t(i % KL)] = std::uint8_t(next[i]);
                    l2[i] = l1[i];
                    l1[i] = next[i];
                }
            }
        }
    }
    for (int i = 0; i < K; ++i) {
        const std::uint32_t lag = 2 * std::uint32_t(i % KL);
        const std::uint32_t from = head > lag ? head - lag : 0;
        std::uint32_t start = inner ? tail - lag : from;
        if (inner && start > L - 1) start = L - 1;
        Span<B, Shift, WideLoad>(lines[i], start, L, L, T);
    }
}

}  // namespace

void DecodeLumaWaveSse2(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b) {
    const WideTables& w = Wide();
    if (b == 4) {
        if (K == 4) return Wave<4, 2, true, 1, 4>(lines, L, LumaDecodeTable4, w.luma4);
        if (K == 2) return Wave<4, 2, true, 1, 2>(lines, L, LumaDecodeTable4, w.luma4);
        return Wave<4, 2, true, 1, 1>(lines, L, LumaDecodeTable4, w.luma4);
    }
    if (K == 4) return Wave<3, 2, true, 1, 4>(lines, L, LumaDecodeTable3, w.luma3);
    if (K == 2) return Wave<3, 2, true, 1, 2>(lines, L, LumaDecodeTable3, w.luma3);
    return Wave<3, 2, true, 1, 1>(lines, L, LumaDecodeTable3, w.luma3);
}

void DecodeChromaWaveSse2(const WaveLine* lines, int K, std::uint32_t L) {
    const WideTables& w = Wide();
    if (K == 4) return Wave<3, 2, true, 2, 2>(lines, L, ChromaDecodeTable, w.chroma);
    return Wave<3, 2, true, 2, 1>(lines, L, ChromaDecodeTable, w.chroma);
}

}  // namespace tv
