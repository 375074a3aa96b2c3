// The lane coder's entry points for AVX2. The coding kernels hold both registers of a
// batch in one 256-bit register (lanes 0-15 in its low half, 16-31 in its high half),
// so one instruction serves both; the tables sit in both halves, as the byte shuffle
// works within each half. The gather transposes both halves at once; the scatter and
// the packing are the SSSE3 ones, compiled for AVX2.
#include "codecs/trq4/lane_coder_simd.h"

namespace tv {
namespace {

using O = lanes::Ops256;

inline __m256i Load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

inline __m256i Halves(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// One batch walked step by step, so that two batches (luma and chroma) can share a loop
// and overlap their chains.
template <bool Chroma>
struct Walker {
    lanes::Quantiser<O> q;
    __m256i skew, leftOnly;
    // Local copies: the stores below could otherwise alias the batch record.
    const std::uint8_t* in;
    std::uint8_t* codes;
    std::uint8_t* recon;
    const std::uint8_t* aboveA;
    const std::uint8_t* aboveB;
    std::uint32_t n, steps, fastFrom, fastTo;
    __m256i out1 = _mm256_setzero_si256(), out2 = _mm256_setzero_si256();

    explicit Walker(const LaneBatch& j)
        : q(*j.q),
          in(j.in),
          codes(j.codes),
          recon(j.recon),
          aboveA(j.aboveA),
          aboveB(j.aboveB),
          n(j.n),
          steps(j.steps) {
        skew = Chroma
                   ? _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 0,
                                      2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30)
                   : _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32,
                                      34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62);
        std::uint8_t bytes[kLanes];
        lanes::LaneBytes(j.leftOnly, bytes);
        leftOnly = Load32(bytes);
        const std::uint32_t maxSkew = LaneSkew(Chroma, kLanes - 1);
        fastFrom = maxSkew + 1 < steps ? maxSkew + 1 : steps;
        fastTo = n >= 1 && n - 1 > fastFrom ? n - 1 : fastFrom;
        if (j.leftOnly != 0) fastFrom = fastTo = steps;
    }

    // Above and above-right of each lane: lane i - 1's reconstructions of steps t - 2 and
    // t - 1, lanes 0 and 16 the lines above the batch or (luma) lane 15.
    inline void Neighbours(std::uint32_t t, __m256i& up, __m256i& ur) const {
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveA + t - 15));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveA + t - 14));
        __m256i head2, head1;
        if (Chroma) {
            head2 = Halves(a2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveB + t - 15)));
            head1 = Halves(a1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveB + t - 14)));
        } else {
            head2 = Halves(a2, _mm256_castsi256_si128(out2));
            head1 = Halves(a1, _mm256_castsi256_si128(out1));
        }
        up = _mm256_alignr_epi8(out2, head2, 15);
        ur = _mm256_alignr_epi8(out1, head1, 15);
    }

    inline void Step(std::uint32_t t) {
        __m256i up, ur;
        Neighbours(t, up, ur);
        const __m256i P = t >= fastFrom && t < fastTo
                              ? lanes::Middle<O>(up, ur, out1)
                              : lanes::Edge<O>(t, n, skew, leftOnly, up, ur, out1);
        __m256i c;
        const __m256i v = q.Code(P, Load32(in + 32 * t), c);
        Store32(codes + 32 * t, c);
        Store32(recon + 32 * t, v);
        out2 = out1;
        out1 = v;
    }
};

template <bool Chroma>
void CodeLanes256(const LaneBatch& j) {
    Walker<Chroma> w(j);
    for (std::uint32_t t = 0; t < w.steps; ++t) w.Step(t);
}

}  // namespace

void CodeLumaLanesAvx2(const LaneBatch& batch) { CodeLanes256<false>(batch); }

void CodeChromaLanesAvx2(const LaneBatch& batch) { CodeLanes256<true>(batch); }

// The chroma batch rides along with the luma batch: its steps (a quarter as many) share
// the luma loop, and the two chains overlap.
void CodeBothLanesAvx2(const LaneBatch& luma, const LaneBatch& chroma) {
    Walker<false> l(luma);
    Walker<true> c(chroma);
    std::uint32_t t = 0;
    for (; t < l.steps && t < c.steps; ++t) {
        l.Step(t);
        c.Step(t);
    }
    for (; t < l.steps; ++t) l.Step(t);
    for (; t < c.steps; ++t) c.Step(t);
}

// Both halves of the lanes in one pass: lines i and 16 + i share a register, and the
// transpose of each 16-byte half gives whole 32-byte steps.
void GatherLanesAvx2(const std::uint8_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                     std::uint8_t* in) {
    auto at = [&](std::uint32_t i, std::uint32_t t) {
        return reinterpret_cast<const __m128i*>(rows[i] + (std::ptrdiff_t(t) -
                                                           std::ptrdiff_t(LaneSkew(chroma, i))));
    };
    for (std::uint32_t t = 0; t < steps; t += 16) {
        __m256i x[16], o[16];
        for (std::uint32_t i = 0; i < 16; ++i)
            x[i] = Halves(_mm_loadu_si128(at(i, t)), _mm_loadu_si128(at(16 + i, t)));
        lanes::TransposeBytes16<O>(x, o);
        for (std::uint32_t k = 0; k < 16; ++k) Store32(in + kLanes * (t + k), o[k]);
    }
}

void ScatterLanesAvx2(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                      std::uint8_t* const rows[kLanes]) {
    lanes::Scatter(codes, chroma, steps, rows);
}

void PackCodes32Avx2(const std::uint8_t* codes, int b, std::uint8_t* out) {
    lanes::Pack32(codes, b, out);
}

}  // namespace tv
