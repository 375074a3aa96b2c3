// The lane coder's entry points for AVX2. The coding kernels hold both registers of a
// batch in one 256-bit register (lanes 0-15 in its low half, 16-31 in its high half),
// so one instruction serves both chains; the tables sit in both halves, as the byte
// shuffle works within each half. The transposes are the SSSE3 ones, compiled for AVX2.
#include <immintrin.h>

#include "codecs/trq4/lane_coder_simd.h"

namespace tv {
namespace {

inline __m256i Load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline __m256i Both(const std::uint8_t* table16) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table16)));
}
inline __m256i Blend(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

struct Count {
    __m256i count, thr, bias;
    explicit Count(const NibbleCount& c)
        : count(Both(c.count)), thr(Both(c.thr)), bias(_mm256_set1_epi8(char(c.bias))) {}
};

struct Looked {
    __m256i count, more;
};
inline Looked Look(const Count& c, __m256i x, __m256i nibble) {
    const __m256i y = _mm256_add_epi8(x, c.bias);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(y, 4), nibble);
    const __m256i lo = _mm256_and_si256(y, nibble);
    return {_mm256_shuffle_epi8(c.count, hi), _mm256_cmpgt_epi8(lo, _mm256_shuffle_epi8(c.thr, hi))};
}

// The arithmetic of lanes::Quantiser, 32 lanes at a time.
struct Quantiser {
    Count pos, neg, base;
    __m256i raiseBy, lowerBy, vMin, vMax, nibble, lowerAt;
    explicit Quantiser(const LaneQuantiser& q)
        : pos(q.pos), neg(q.neg), base(q.base), raiseBy(Both(q.raiseBy)), lowerBy(Both(q.lowerBy)),
          vMin(_mm256_set1_epi8(char(q.vMin))), vMax(_mm256_set1_epi8(char(q.vMax))),
          nibble(_mm256_set1_epi8(0x0F)), lowerAt(_mm256_set1_epi8(0x7F)) {}

    inline __m256i Code(__m256i P, __m256i s, __m256i& code) const {
        const Looked p = Look(pos, _mm256_subs_epu8(P, s), nibble);
        const Looked n = Look(neg, _mm256_subs_epu8(s, P), nibble);
        const Looked b = Look(base, P, nibble);
        // d = (p.count - n.count) - (p.more - n.more); the compares come last, so all
        // else is summed beforehand, and the two ends of the chain below (the raised
        // and the lowered sample) are formed side by side: with one of raise and lower
        // zero, the sample is (P + lower, at most vMax) + (P - raise, at least vMin) - P.
        const __m256i more = _mm256_sub_epi8(p.more, n.more);
        const __m256i counts = _mm256_sub_epi8(p.count, n.count);
        const __m256i d = _mm256_sub_epi8(counts, more);
        code = _mm256_add_epi8(d, _mm256_add_epi8(b.count, b.more));
        const __m256i raise = _mm256_shuffle_epi8(raiseBy, d);
        const __m256i lower =
            _mm256_shuffle_epi8(lowerBy, _mm256_sub_epi8(_mm256_add_epi8(counts, lowerAt), more));
        const __m256i up = _mm256_min_epu8(_mm256_adds_epu8(P, lower), vMax);
        const __m256i down = _mm256_sub_epi8(_mm256_max_epu8(_mm256_subs_epu8(P, raise), vMin), P);
        return _mm256_add_epi8(up, down);
    }
};

inline __m256i Halves(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

template <bool Chroma>
void CodeLanes256(const LaneBatch& j) {
    const Quantiser q(*j.q);
    constexpr std::uint32_t maxSkew = LaneSkew(Chroma, kLanes - 1);
    const __m256i skew = Chroma ? _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                                   28, 30, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20,
                                                   22, 24, 26, 28, 30)
                                : _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                                   28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50,
                                                   52, 54, 56, 58, 60, 62);
    std::uint8_t leftOnlyBytes[32];
    for (std::uint32_t i = 0; i < kLanes; ++i) {
        leftOnlyBytes[i] = std::uint8_t((j.leftOnly >> i) & 1 ? 0xFF : 0);
    }
    const __m256i leftOnly = Load32(leftOnlyBytes);
    // Local copies: the stores below could otherwise alias the batch record.
    const std::uint8_t* const in = j.in;
    std::uint8_t* const codes = j.codes;
    std::uint8_t* const recon = j.recon;
    const std::uint8_t* const aboveA = j.aboveA;
    const std::uint8_t* const aboveB = j.aboveB;
    const std::uint32_t n = j.n;
    __m256i out1 = _mm256_setzero_si256(), out2 = _mm256_setzero_si256();

    // Above and above-right of each lane: lane i - 1's reconstructions of steps t - 2 and
    // t - 1, lanes 0 and 16 the lines above the batch or (luma) lane 15.
    auto neighbours = [&](std::uint32_t t, __m256i& up, __m256i& ur) {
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
    };
    auto code = [&](std::uint32_t t, __m256i P) {
        __m256i c;
        const __m256i v = q.Code(P, Load32(in + 32 * t), c);
        Store32(codes + 32 * t, c);
        Store32(recon + 32 * t, v);
        out2 = out1;
        out1 = v;
    };
    auto edgeStep = [&](std::uint32_t t) {
        __m256i up, ur;
        neighbours(t, up, ur);
        const std::uint32_t last = t - (n - 1);
        const __m256i first = _mm256_cmpeq_epi8(skew, _mm256_set1_epi8(char(t < 64 ? t : 255)));
        const __m256i end = _mm256_cmpeq_epi8(skew, _mm256_set1_epi8(char(last < 64 ? last : 255)));
        __m256i x = up, y = Blend(end, up, ur), z = out1;
        x = Blend(leftOnly, z, x);
        y = Blend(leftOnly, z, y);
        x = Blend(first, up, x);
        y = Blend(first, up, y);
        z = Blend(first, up, z);
        code(t, _mm256_avg_epu8(_mm256_avg_epu8(x, y), z));
    };
    const std::uint32_t steps = j.steps;
    std::uint32_t fastFrom = maxSkew + 1 < steps ? maxSkew + 1 : steps;
    std::uint32_t fastTo = n >= 1 && n - 1 > fastFrom ? n - 1 : fastFrom;
    if (j.leftOnly != 0) fastFrom = fastTo = steps;
    std::uint32_t t = 0;
    for (; t < fastFrom; ++t) edgeStep(t);
    for (; t < fastTo; ++t) {
        __m256i up, ur;
        neighbours(t, up, ur);
        code(t, _mm256_avg_epu8(_mm256_avg_epu8(up, ur), out1));
    }
    for (; t < steps; ++t) edgeStep(t);
}

}  // namespace

void CodeLumaLanesAvx2(const LaneBatch& batch) { CodeLanes256<false>(batch); }

void CodeChromaLanesAvx2(const LaneBatch& batch) { CodeLanes256<true>(batch); }

void GatherLanesAvx2(const std::uint16_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                     std::uint8_t* in) {
    lanes::Gather(rows, chroma, steps, in);
}

void ScatterLanesAvx2(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                      std::uint16_t* const rows[kLanes]) {
    lanes::Scatter(codes, chroma, steps, rows);
}

}  // namespace tv
