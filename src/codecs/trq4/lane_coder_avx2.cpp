// SPDX-License-Identifier: MIT
// The lane coder's entry points for AVX2. The coding kernels hold both registers of a
// batch in one 256-bit register (lanes 0-15 in its low half, 16-31 in its high half),
// so one instruction serves both; the tables sit in both halves, as the byte shuffle
// works within each half. The gather transposes both halves at once; the scatter and
// the packing are the SSSE3 ones, compiled for AVX2.
#include "codecs/trq4/lane_coder_simd.h"

namespace tv {
namespace {

using O = vec::Vec256;

inline __m256i Load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

inline __m256i Halves(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Lane masks of the lanes whose skew is k, k = 0..63 (none for 63: the skews are even),
// for luma and chroma: the lanes at the first column of their line at step k, or at the
// last at step n - 1 + k.
struct SkewMasks {
    std::uint8_t bytes[2][64][kLanes];
};
constexpr SkewMasks MakeSkewMasks() {
    SkewMasks m{};
    for (int chroma = 0; chroma < 2; ++chroma) {
        for (std::uint32_t k = 0; k < 64; ++k) {
            for (std::uint32_t i = 0; i < kLanes; ++i)
                m.bytes[chroma][k][i] = LaneSkew(chroma != 0, i) == k ? 0xFF : 0;
        }
    }
    return m;
}
constexpr SkewMasks kSkewMasks = MakeSkewMasks();

// One batch walked step by step, so that several batches can share a loop and overlap
// their chains. The neighbours above of a step are lane i - 1's reconstructions of the
// two steps before, or for lanes 0 and 16 the bytes 15 of each half of a head register:
// the lines above the batch (and, for luma, lane 15 of the step before), or the last
// lanes of a batch this one follows. The above of a step is the above-right of the step
// before, so one shifted pair of registers per step serves both.
template <bool Chroma>
struct Walker {
    using Q = lanes::Quantiser<O, !Chroma>;
    const Q& q;
    __m256i leftOnly;
    // Local copies: the stores below could otherwise alias the batch record.
    const std::uint8_t* in;
    std::uint8_t* codes;
    std::uint8_t* recon;
    const std::uint8_t* aboveA;
    const std::uint8_t* aboveB;
    std::uint32_t n, steps, fastFrom, fastTo;
    bool anyLeftOnly;
    __m256i out1 = _mm256_setzero_si256(), upNext = _mm256_setzero_si256();
    __m256i first = _mm256_setzero_si256();  // the codes of the step before, at odd steps

    Walker(const LaneBatch& j, const Q& quantiser)
        : q(quantiser),
          in(j.in),
          codes(j.codes),
          recon(j.recon),
          aboveA(j.aboveA),
          aboveB(j.aboveB),
          n(j.n),
          steps(j.steps) {
        std::uint8_t bytes[kLanes];
        lanes::LaneBytes(j.leftOnly, bytes);
        leftOnly = Load32(bytes);
        const std::uint32_t maxSkew = LaneSkew(Chroma, kLanes - 1);
        fastFrom = maxSkew + 1 < steps ? maxSkew + 1 : steps;
        fastTo = n >= 1 && n - 1 > fastFrom ? n - 1 : fastFrom;
        if (j.leftOnly != 0) fastFrom = fastTo = steps;
        anyLeftOnly = j.leftOnly != 0;
    }

    // The prediction at a step where some lane is at the first or the last column of its
    // line, or holds a line that predicts from the left only: the middle rule's three
    // terms replaced lane by lane (the mean of a term with itself is the term), the lanes
    // at their first and last columns found by their skews.
    inline __m256i Edge(std::uint32_t t, __m256i up, __m256i ur) const {
        const std::uint32_t last = t - (n - 1);
        const auto& masks = kSkewMasks.bytes[Chroma ? 1 : 0];
        const __m256i starts = Load32(masks[t < 64 ? t : 63]);
        const __m256i ends = Load32(masks[last < 64 ? last : 63]);
        return lanes::EdgeOf<O>(starts, ends, anyLeftOnly, leftOnly, up, ur, out1);
    }

    // The head of step t (t = -1 for the above of step 0) from the lines above the batch.
    inline __m256i OwnHead(std::ptrdiff_t t) const {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveA + t - 14));
        if (Chroma) {
            return Halves(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveB + t - 14)));
        }
        return Halves(a, _mm256_castsi256_si128(out1));
    }
    // The above of step 0, from the head of step -1.
    inline void Prime(__m256i head) { upNext = _mm256_alignr_epi8(out1, head, 15); }

    // Middle: t is known to be a middle step; Parity: t % 2 where known, else -1.
    template <bool Middle = false, int Parity = -1>
    inline void Step(std::uint32_t t, __m256i head) {
        const __m256i up = upNext;
        const __m256i ur = _mm256_alignr_epi8(out1, head, 15);
        const __m256i P = Middle || (t >= fastFrom && t < fastTo) ? lanes::Middle<O>(up, ur, out1)
                                                                  : Edge(t, up, ur);
        __m256i c;
        const __m256i v = q.Code(P, Load32(in + 32 * t), c);
        if (Parity < 0 ? t % 2 == 0 : Parity == 0) {
            first = c;
        } else {
            Store32(codes + 16 * (t - 1), q.Pair(first, c));
        }
        Store32(recon + 32 * t, v);
        out1 = v;
        upNext = ur;
    }
    template <bool Middle = false, int Parity = -1>
    inline void OwnStep(std::uint32_t t) {
        Step<Middle, Parity>(t, OwnHead(std::ptrdiff_t(t)));
    }
    // After the last step: the first code of a pair the steps left open.
    inline void Finish() const {
        if (steps % 2 != 0) Store32(codes + 16 * (steps - 1), first);
    }
};

template <bool Chroma>
void CodeLanes256(const LaneBatch& j) {
    const typename Walker<Chroma>::Q q(*j.q);
    Walker<Chroma> w(j, q);
    w.Prime(w.OwnHead(-1));
    for (std::uint32_t t = 0; t < w.steps; ++t) w.OwnStep(t);
    w.Finish();
}

// A following batch runs this many steps behind the one it follows, so that its first
// lane's line above (the last lane of the other) is two and one steps old.
constexpr std::uint32_t kLumaLag = 2 * kLanes, kChromaLag = kLanes;

}  // namespace

void CodeLumaLanesAvx2(const LaneBatch& batch) { CodeLanes256<false>(batch); }

void CodeChromaLanesAvx2(const LaneBatch& batch) { CodeLanes256<true>(batch); }

// The chroma batch rides along with the luma batch: its steps (a quarter as many) share
// the luma loop, and the two chains overlap.
void CodeBothLanesAvx2(const LaneBatch& luma, const LaneBatch& chroma) {
    const Walker<false>::Q lq(*luma.q);
    const Walker<true>::Q cq(*chroma.q);
    Walker<false> l(luma, lq);
    Walker<true> c(chroma, cq);
    l.Prime(l.OwnHead(-1));
    c.Prime(c.OwnHead(-1));
    std::uint32_t t = 0;
    for (; t < l.steps && t < c.steps; ++t) {
        l.OwnStep(t);
        c.OwnStep(t);
    }
    for (; t < l.steps; ++t) l.OwnStep(t);
    for (; t < c.steps; ++t) c.OwnStep(t);
    l.Finish();
    c.Finish();
}

// Two blocks of 32 lines in one loop: the second luma batch 64 steps behind the first,
// its lane 0 taking the first's lane 31 as the line above (and its lane 16 its own lane
// 15), the second chroma batch 32 steps behind the first, its lanes 0 and 16 taking the
// first's lanes 15 and 31. Within a step the four chains are independent, so the core
// runs them side by side instead of waiting on one.
void CodeFourLanesAvx2(const LaneBatch& lumaA, const LaneBatch& chromaA, const LaneBatch& lumaB,
                       const LaneBatch& chromaB) {
    const Walker<false>::Q lq(*lumaA.q);
    const Walker<true>::Q cq(*chromaA.q);
    Walker<false> la(lumaA, lq), lb(lumaB, lq);
    Walker<true> ca(chromaA, cq), cb(chromaB, cq);
    la.Prime(la.OwnHead(-1));
    ca.Prime(ca.OwnHead(-1));
    std::uint32_t total = la.steps > ca.steps ? la.steps : ca.steps;
    if (lb.steps + kLumaLag > total) total = lb.steps + kLumaLag;
    if (cb.steps + kChromaLag > total) total = cb.steps + kChromaLag;
    // The followers step first: they read the leaders' reconstructions of the step before
    // (t - lag wraps past steps before the follower starts).
    auto lumaSteps = [&](std::uint32_t t) {
        if (t - kLumaLag < lb.steps) {
            lb.Step(t - kLumaLag, _mm256_permute2x128_si256(la.out1, lb.out1, 0x21));
        } else if (t + 1 == kLumaLag) {
            lb.Prime(_mm256_permute2x128_si256(la.out1, lb.out1, 0x21));
        }
        if (t < la.steps) la.OwnStep(t);
    };
    // The chroma batches end long before the luma batches: the luma steps after them run
    // in a loop of their own, with the registers for luma alone.
    std::uint32_t chromaEnd = cb.steps + kChromaLag;
    if (chromaEnd < ca.steps) chromaEnd = ca.steps;
    std::uint32_t t = 0;
    for (; t < chromaEnd; ++t) {
        lumaSteps(t);
        if (t - kChromaLag < cb.steps) {
            cb.Step(t - kChromaLag, ca.out1);
        } else if (t + 1 == kChromaLag) {
            cb.Prime(ca.out1);
        }
        if (t < ca.steps) ca.OwnStep(t);
    }
    // Where both luma batches are at middle steps, pairs of steps without a test.
    auto at = [](std::uint32_t a, std::uint32_t b) { return a > b ? a : b; };
    const std::uint32_t from = at(at(t, la.fastFrom), at(lb.fastFrom + kLumaLag, kLumaLag));
    const std::uint32_t to = la.fastTo < lb.fastTo + kLumaLag ? la.fastTo : lb.fastTo + kLumaLag;
    if (from + 1 < to) {
        for (; t < from + from % 2; ++t) lumaSteps(t);
        for (; t + 2 <= to; t += 2) {
            lb.Step<true, 0>(t - kLumaLag, _mm256_permute2x128_si256(la.out1, lb.out1, 0x21));
            la.OwnStep<true, 0>(t);
            lb.Step<true, 1>(t + 1 - kLumaLag, _mm256_permute2x128_si256(la.out1, lb.out1, 0x21));
            la.OwnStep<true, 1>(t + 1);
        }
    }
    for (; t < total; ++t) lumaSteps(t);
    la.Finish();
    ca.Finish();
    lb.Finish();
    cb.Finish();
}

// Both halves of the lanes in one pass: lines i and 16 + i share a register, and the
// transpose of each 16-byte half gives whole 32-byte steps.
// Each lane's first byte (column -skew) is found once, in a local array: the stores of the
// steps could otherwise alias the row pointers, and each step recomputed the skews.
void GatherLanesAvx2(const std::uint8_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                     std::uint8_t* in) {
    const std::uint8_t* from[kLanes];
    for (std::uint32_t i = 0; i < kLanes; ++i) from[i] = rows[i] - lanes::Skew(chroma, i);
    auto at = [&](std::uint32_t i, std::uint32_t t) {
        return reinterpret_cast<const __m128i*>(from[i] + t);
    };
    for (std::uint32_t t = 0; t < steps; t += 16) {
        __m256i x[16], o[16];
        for (std::uint32_t i = 0; i < 16; ++i)
            x[i] = Halves(_mm_loadu_si128(at(i, t)), _mm_loadu_si128(at(16 + i, t)));
        lanes::TransposeBytes16<O>(x, o);
        for (std::uint32_t k = 0; k < 16; ++k) Store32(in + kLanes * (t + k), o[k]);
    }
}

// Both halves of each 16 pair steps in one pass of 256-bit transposes: lanes 0-15 come
// out in the low halves, lanes 16-31 in the high halves.
// Each lane's first pair (column pair -skew / 2) found once, as in the gather.
void ScatterLanesAvx2(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                      std::uint8_t* const rows[kLanes]) {
    std::uint8_t* to[kLanes];
    for (std::uint32_t i = 0; i < kLanes; ++i) to[i] = rows[i] - lanes::Skew(chroma, i) / 2;
    for (std::uint32_t t = 0; t < PairSteps(steps); t += 16) {
        __m256i x[16], o[16];
        for (std::uint32_t k = 0; k < 16; ++k) x[k] = Load32(codes + kLanes * (t + k));
        lanes::TransposeBytes16<O>(x, o);
        for (std::uint32_t i = 0; i < 16; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to[i] + t), _mm256_castsi256_si128(o[i]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to[16 + i] + t),
                             _mm256_extracti128_si256(o[i], 1));
        }
    }
}

void PackCodes32Avx2(const std::uint8_t* pairs, int b, std::uint8_t* out) {
    lanes::Pack32(pairs, b, out);
}

std::uint8_t* PackEvenCodesAvx2(const std::uint8_t* pairs, std::uint32_t W, int b, std::uint8_t* out) {
    return lanes::PackEvenInline(pairs, W, b, out);
}

std::uint8_t* PackOddCodesAvx2(const std::uint8_t* luma, const std::uint8_t* cb,
                               const std::uint8_t* cr, std::uint32_t W, int b, std::uint8_t* out) {
    return lanes::PackOddInline(luma, cb, cr, W, b, out);
}

}  // namespace tv
